// The pane's calls from worker threads: navigation is posted to the UI thread, documents are bound
// by a script, and load state is mirrored from the page's signals so workers can wait on it.

#include "browser/WebEnginePane.h"

#include "browser/WebEngineDocument.h"
#include "browser/WebEngineScript.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <csignal>
#include <sys/types.h>

namespace gleaner {

namespace {

// Counts every request the page sends; changes nothing.
class RequestCounter final : public QWebEngineUrlRequestInterceptor {
public:
    RequestCounter(std::shared_ptr<RequestCounts> counts, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), counts_(std::move(counts)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        ++counts_->all;
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeXhr)
            ++counts_->data;
    }

private:
    std::shared_ptr<RequestCounts> counts_;
};

} // namespace

WebEnginePane::WebEnginePane(QWebEngineView* view, QObject* parent)
    : QObject(parent), view_(view), requests_(std::make_shared<RequestCounts>()) {
    if (view_) {
        WatchPage(view_->page());
        if (!view_->url().isEmpty())
            hasPage_ = true;
    }
}

WebEnginePane::~WebEnginePane() {
    if (page_ && counter_)
        page_->setUrlRequestInterceptor(nullptr);
}

QWebEngineView* WebEnginePane::View() const { return view_; }

void WebEnginePane::WatchPage(QWebEnginePage* page) {
    // The pane follows the page its view had when the pane was made.
    page_ = page;
    if (!page)
        return;
    counter_ = new RequestCounter(requests_, this);
    page->setUrlRequestInterceptor(counter_);
    // The page reports one start and one finish for a burst of navigations (a load requested while
    // another is going merges into it), so a plain flag follows it.
    connect(page, &QWebEnginePage::loadStarted, this, [this] { SetLoading(true); });
    connect(page, &QWebEnginePage::loadFinished, this, [this] { SetLoading(false); });
    // Emitted before loadFinished, so a worker woken by the finish reads this load's outcome.
    connect(page, &QWebEnginePage::loadingChanged, this, &WebEnginePane::LoadingChanged);
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        if (ending_)
            RendererEnded();
    });
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (!url.isEmpty())
            hasPage_ = true;
    });
}

void WebEnginePane::SetLoading(bool loading) {
    {
        std::lock_guard lock(mutex_);
        loading_ = loading;
    }
    changed_.notify_all();
}

namespace {

// A finished load's failure in the words of a download; empty for a load that went through, and
// for one the browser ended itself (replaced by a newer navigation) or could not classify.
Text LoadFailureOf(const QWebEngineLoadingInfo& info) {
    const int code = info.errorCode();
    switch (info.errorDomain()) {
    case QWebEngineLoadingInfo::HttpStatusCodeDomain:
        return code >= 400 ? "HTTP " + std::to_string(code) : Text();
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
        // The browser's network error numbers: -118 timed out, -102 refused, -104 failed, -109
        // address unreachable; the rest of the range are connections closed or reset.
        if (code == -118)
            return "连接超时"_t;
        return code == -102 || code == -104 || code == -109 ? "无法连接"_t : "连接中断"_t;
    case QWebEngineLoadingInfo::DnsErrorDomain:
        return "找不到主机"_t;
    case QWebEngineLoadingInfo::CertificateErrorDomain:
        return "证书无效"_t;
    case QWebEngineLoadingInfo::HttpErrorDomain:
        return info.status() == QWebEngineLoadingInfo::LoadFailedStatus ? "连接中断"_t : Text();
    default:
        return {};
    }
}

} // namespace

void WebEnginePane::LoadingChanged(const QWebEngineLoadingInfo& info) {
    std::lock_guard lock(mutex_);
    loadFailure_ = info.status() == QWebEngineLoadingInfo::LoadStartedStatus ? Text() : LoadFailureOf(info);
}

Text WebEnginePane::ShownLoadFailure() {
    std::lock_guard lock(mutex_);
    return loadFailure_;
}

void WebEnginePane::EndUnresponsivePage() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A renderer stuck in a script answers nothing, stopping included; ending it is what a
            // browser's "page unresponsive" prompt does.
            const qint64 pid = page_ ? page_->renderProcessPid() : 0;
            if (pid <= 0 || ending_)
                return;
            // Until the browser has seen the renderer go, a new load could be handed to the dying
            // process and be lost with it; loads wait for the end (or, should word of it never
            // come, for kEndWaitMs).
            ending_ = true;
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            QTimer::singleShot(kEndWaitMs, this, [this, generation = ++endGeneration_] {
                if (ending_ && generation == endGeneration_)
                    RendererEnded();
            });
        },
        Qt::QueuedConnection);
}

void WebEnginePane::RendererEnded() {
    ending_ = false;
    if (pendingLoad_.isEmpty() || !page_)
        return;
    const QUrl url = pendingLoad_;
    pendingLoad_.clear();
    page_->load(url);
}

void WebEnginePane::Navigate(const Text& address) {
    const QUrl url = QUrl::fromUserInput(ToQString(address));
    if (!url.isValid() || url.isEmpty())
        return;
    hasPage_ = true;
    {
        std::lock_guard lock(mutex_);
        ++queued_;
    }
    QMetaObject::invokeMethod(
        this,
        [this, url] {
            {
                std::lock_guard lock(mutex_);
                --queued_;
                // The page reports its start later; loading from here on.
                if (page_) {
                    loading_ = true;
                    loadFailure_.clear();
                }
            }
            if (page_ && ending_)
                pendingLoad_ = url; // loaded once the stuck renderer is gone
            else if (page_)
                page_->load(url);
            changed_.notify_all();
        },
        Qt::QueuedConnection);
}

std::shared_ptr<Document> WebEnginePane::ShownDocument() {
    if (!hasPage_)
        return nullptr; // nothing was ever loaded: no document to bind
    return WebEngineDocument::Bind(page_, kDocumentCallTimeoutMs, requests_);
}

bool WebEnginePane::WaitForLoad(int timeoutMs) {
    auto settled = [this] { return queued_ == 0 && !loading_; };
    if (detail::OnUiThread()) {
        // On the UI thread the signals arrive only while events are processed.
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (settled())
                    return true;
            }
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0)
                return false;
            QEventLoop loop;
            QTimer::singleShot(static_cast<int>(std::min<qint64>(left, 20)), &loop, &QEventLoop::quit);
            loop.exec();
        }
    }
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), settled);
}

Text WebEnginePane::DocumentCharset() {
    std::optional<QString> answer =
        RunPageScript(page_, ScriptWithArguments(QStringLiteral("return String(document.characterSet);"), {}));
    return answer ? FromQString(*answer) : Text();
}

} // namespace gleaner
