#pragma once
// The Document port over a QWebEnginePage: the document the page showed when it was bound. Each
// call runs one script in the page; once the page has moved on to another document (a navigation,
// a click elsewhere), the calls answer empty / false instead of acting on a page nobody looked at.

#include "browser/WebEngineScript.h"
#include "page/Document.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QWebEnginePage;

namespace gleaner {

/// The requests a page started, counted by the pane as the browser sends them (a page's scripts
/// cannot see or skip the count).
struct RequestCounts {
    std::atomic<std::int64_t> all{0};
    std::atomic<std::int64_t> data{0}; // XMLHttpRequest and fetch
};

class WebEngineDocument final : public Document {
public:
    /// Marks the document page shows now and returns it bound; null when the page is gone or does
    /// not answer within timeoutMs. Any thread. counts: the page's requests, for Activity.
    static std::shared_ptr<WebEngineDocument> Bind(const QPointer<QWebEnginePage>& page,
                                                   int timeoutMs = kDocumentCallTimeoutMs,
                                                   std::shared_ptr<const RequestCounts> counts = nullptr);

    Text Location() override;
    std::vector<ElementSnapshot> Elements(ElementTag tag) override;
    bool SetValue(ElementTag tag, int index, const Text& value) override;
    bool SetTarget(ElementTag tag, int index, const Text& target) override;
    bool Click(ElementTag tag, int index) override;
    RenderedDocument Rendered(std::int64_t maxChars) override;
    bool ScrollToBottom() override;
    std::optional<PageActivity> Activity() override;

    WebEngineDocument(QPointer<QWebEnginePage> page, double mark, int timeoutMs,
                      std::shared_ptr<const RequestCounts> counts = nullptr);

private:
    // What an action checks before it touches element `index`: the element the snapshot saw.
    struct Seen {
        QString type, name, id, href;
    };
    bool Act(ElementTag tag, int index, const char* action, const QString& value);

    QPointer<QWebEnginePage> page_;
    double mark_; // our mark on the bound document (a number, exact in JavaScript)
    int timeoutMs_;
    std::mutex mutex_;
    std::map<ElementTag, std::vector<Seen>> seen_;
    std::shared_ptr<const RequestCounts> counts_;
    std::optional<std::int64_t> dataBefore_; // data requests counted before Activity first looked
};

} // namespace gleaner
