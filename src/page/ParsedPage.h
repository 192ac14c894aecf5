#pragma once
// ParsedPage: a page's text parsed as a browser parses HTML (gumbo) into a libxml2 document, so
// that XPath 1.0 runs in libxml2's own engine. Built from decoded code-page text; every text
// handed out is code-page text again (the lossless conversion both ways, so raw bytes survive).
// Nesting deeper than kMaxParsedDepth levels is flattened before parsing (the text stays, the
// deeper tags go): gumbo's scope checks make deep nesting cost far more than quadratic time.

#include "text/Text.h"

#include <memory>
#include <string_view>

struct _xmlDoc;
struct _xmlNode;

namespace gleaner {

constexpr int kMaxParsedDepth = 512;

struct Article;

class ParsedPage {
public:
    explicit ParsedPage(std::string_view html);
    ~ParsedPage();
    ParsedPage(const ParsedPage&) = delete;
    ParsedPage& operator=(const ParsedPage&) = delete;

    /// The document: html, head and body are always there, whatever the page lacks.
    _xmlDoc* Document() const { return doc_; }

    /// Every text below node (an element's descendants; an attribute's or text node's value), runs
    /// of white space made one blank, trimmed.
    static Text WholeText(const _xmlNode* node);
    /// The node's value as XPath's string() gives it, untouched.
    static Text StringValue(const _xmlNode* node);
    /// The markup of an element's content (an attribute or text node: its value, escaped).
    static Text InnerHtml(const _xmlNode* node);
    /// The element's own markup with its content.
    static Text OuterHtml(const _xmlNode* node);

private:
    _xmlDoc* doc_ = nullptr;
};

/// A page's text and, once some rule needs it, its parsed document: one parse per page step
/// however many rules use it.
class PageSubject {
public:
    explicit PageSubject(const Text& text);
    ~PageSubject();
    const Text& PageText() const { return text_; }
    const ParsedPage& Parsed() const;
    /// The article found without rules, found once however many auto: rules ask.
    const Article& AutoArticle() const;

private:
    const Text& text_;
    mutable std::unique_ptr<ParsedPage> parsed_;
    mutable std::unique_ptr<Article> article_;
};

} // namespace gleaner
