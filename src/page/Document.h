#pragma once
// The Document port: the page shown in the browser pane, as the element lookups need it.
// The WebEngine side runs one script per call in the page; the lookup rules stay in C++.

#include "text/Text.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace gleaner {

// The element collections the lookups walk: body.getElementsByTagName("input" / "button" / "a").
enum class ElementTag { Input, Button, Link };

// One candidate element's properties, read in one snapshot.
struct ElementSnapshot {
    int index = 0; // 0-based position in its tag's collection, in document order
    Text type, name, id, title, href /* resolved, full address */, innerText, className;
};

/// The document as the browser shows it now, scripts' changes included.
struct RenderedDocument {
    enum class Outcome {
        Read,     // html, location and base hold the document
        NoAnswer, // the page did not answer in time (busy, hung, or no browser)
        Gone,     // the bound document was replaced (the page went elsewhere) before it was read
    };
    Outcome outcome = Outcome::NoAnswer;
    Text html;              // document.documentElement.outerHTML
    Text location;          // its address after any redirects
    Text base;              // what its relative links resolve against (document.baseURI)
    Text charset;           // document.characterSet: what a link's query is encoded in
    bool truncated = false; // the HTML was longer than asked for and was cut there
};

/// What the page has done since it was bound, for telling when it has settled. The counts only
/// grow; what matters is whether they moved.
struct PageActivity {
    std::int64_t requests = 0;  // network requests the page started
    std::int64_t responses = 0; // resources the document finished loading
    std::int64_t pending = 0;   // data requests (XMLHttpRequest, fetch) started and not yet finished
    std::int64_t height = 0;    // the document's scroll height in pixels
};

/// The bound document. Every call answers within the adapter's time-out (1000 ms for the browser);
/// a document that is gone, loading elsewhere or hung answers empty / false.
class Document {
public:
    virtual ~Document() = default;
    /// The document's full address; empty when unknown.
    virtual Text Location() = 0;
    /// The candidates of one tag inside the body, in document order (empty without a body).
    virtual std::vector<ElementSnapshot> Elements(ElementTag tag) = 0;
    /// Writes the element's "value" property. False when the element is not there.
    virtual bool SetValue(ElementTag tag, int index, const Text& value) = 0;
    /// Writes the element's "target" property.
    virtual bool SetTarget(ElementTag tag, int index, const Text& target) = 0;
    /// Calls the element's click(); the navigation or submission it starts goes on in the browser.
    virtual bool Click(ElementTag tag, int index) = 0;
    /// Reads the document's markup, at most maxChars UTF-16 units of it. May take longer than the
    /// other calls (a large document), but is bounded too.
    virtual RenderedDocument Rendered(std::int64_t maxChars) = 0;
    /// Scrolls the document's window to the bottom. False when the document does not answer.
    virtual bool ScrollToBottom() = 0;
    /// The page's activity now; nullopt when the document does not answer or is gone.
    virtual std::optional<PageActivity> Activity() = 0;
};

} // namespace gleaner
