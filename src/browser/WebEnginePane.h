#pragma once
// The BrowserPane port over a QWebEngineView: the main window's "超文本浏览框1", or the hidden
// view of the headless program. Lives on the UI thread; the runs call it from their workers.

#include "page/BrowserPane.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <mutex>

class QWebEngineLoadingInfo;
class QWebEngineView;
class QWebEnginePage;
class QWebEngineUrlRequestInterceptor;

namespace gleaner {

struct RequestCounts;

class WebEnginePane final : public QObject, public BrowserPane {
public:
    /// Create on the UI thread. The view stays owned by its window; when it goes, the pane answers
    /// empty / false.
    explicit WebEnginePane(QWebEngineView* view, QObject* parent = nullptr);
    ~WebEnginePane() override;

    /// Queued to the UI thread; returns at once.
    void Navigate(const Text& address) override;
    /// The document the page shows now (null before the first page, or when the page does not answer
    /// within the document time-out).
    std::shared_ptr<Document> ShownDocument() override;
    /// True once no navigation is queued and the page has finished loading (also when it failed).
    bool WaitForLoad(int timeoutMs) override;
    /// document.characterSet of the page shown now; empty when unknown.
    Text DocumentCharset() override;
    /// From the main frame's last finished load: an HTTP status of 400 or more, or a network error.
    Text ShownLoadFailure() override;
    /// Kills the page's renderer process; queued to the UI thread.
    void EndUnresponsivePage() override;

    QWebEngineView* View() const;

private:
    void WatchPage(QWebEnginePage* page);
    void SetLoading(bool loading);
    void LoadingChanged(const QWebEngineLoadingInfo& info);
    void RendererEnded();

    // The longest a load waits for word that an ended renderer is gone.
    static constexpr int kEndWaitMs = 10000;

    QPointer<QWebEngineView> view_;
    QPointer<QWebEnginePage> page_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int queued_ = 0;             // navigations posted, not yet handed to the page
    bool loading_ = false;       // the page is loading
    Text loadFailure_;           // of the last finished load
    std::atomic<bool> hasPage_{false}; // something was ever loaded or asked for
    std::shared_ptr<RequestCounts> requests_; // what the page sends, for telling when it settles
    QPointer<QWebEngineUrlRequestInterceptor> counter_;
    // UI thread only: a renderer was ended and the browser has not yet said it is gone; the
    // latest load asked for meanwhile.
    bool ending_ = false;
    int endGeneration_ = 0;
    QUrl pendingLoad_;
};

} // namespace gleaner
