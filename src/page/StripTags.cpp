// Plain text out of markup, read token by token: a title or a short field needs no tree.

#include "page/HtmlCleaning.h"
#include "page/MarkupScanner.h"

#include <algorithm>
#include <array>

namespace gleaner {
namespace {

// Each start or end tag named here closes the current output line. The lookup is a linear, exact,
// case-sensitive comparison over the 40 names, so a name matches only if it is spelled exactly as
// the scanner gives it.
bool IsBlockElement(std::string_view name) {
    static constexpr std::array<std::string_view, 40> kNames = {
        "address", "article", "aside", "blockquote", "body",     "caption",    "center",  "dd",     "details", "dialog",
        "dir",     "div",     "dl",    "dt",         "fieldset", "figcaption", "figure",  "footer", "form",    "h1",
        "h2",      "h3",      "h4",    "h5",         "h6",       "header",     "hgroup",  "hr",     "li",      "main",
        "menu",    "nav",     "ol",    "p",          "pre",      "section",    "summary", "table",  "tr",      "ul"};
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

class PlainText {
public:
    // Whitespace between words becomes at most one space, and whitespace before the first word of
    // a line is dropped, because blank_ is set only once line_ holds text. For example, "  a \n
    // b" adds "a b".
    void AddText(std::string_view text) {
        for (std::size_t i = 0; i < text.size();) {
            if (IsSpace(text[i])) {
                blank_ = !line_.empty();
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < text.size() && !IsSpace(text[j]))
                ++j;
            if (blank_)
                line_.push_back(' ');
            blank_ = false;
            line_.append(text, i, j - i);
            i = j;
        }
    }
    // A table cell boundary only asks for a space. For "<td>a</td><td>b</td>", the first td finds
    // the line empty, so no space is added; after "a" the blank is set, and "a b" results.
    void AddBlank() { blank_ = !line_.empty(); }
    // The line is trimmed and appended after a CRLF. A line left empty is dropped, so runs of
    // block tags never produce empty output lines.
    void EndLine() {
        const Text line = Trim(line_);
        if (!line.empty()) {
            if (!out_.empty())
                out_ += "\r\n";
            out_ += line;
        }
        line_.clear();
        blank_ = false;
    }
    // The line still being built is flushed first, so text after the last block tag is not lost.
    Text Take() {
        EndLine();
        return std::move(out_);
    }

private:
    Text out_, line_;
    bool blank_ = false;
};

} // namespace

Text StripTags(std::string_view html) {
    PlainText text;
    MarkupScanner scanner(html);
    MarkupToken token;
    while (scanner.Next(token)) {
        switch (token.kind) {
        case MarkupToken::Kind::Text:
            // Raw text inside script or style is skipped. Raw text of any other element is kept as
            // visible text.
            if (!token.rawText || (token.name != "script" && token.name != "style"))
                text.AddText(html.substr(token.begin, token.end - token.begin));
            break;
        case MarkupToken::Kind::StartTag:
        case MarkupToken::Kind::EndTag:
            // Both the opening and the closing tag break the line. Text before and after a div
            // therefore never runs together.
            if (token.name == "br" || IsBlockElement(token.name))
                text.EndLine();
            else if (token.name == "td" || token.name == "th")
                text.AddBlank();
            break;
        // Comments add nothing to the text.
        case MarkupToken::Kind::Comment:
            break;
        }
    }
    return text.Take();
}

} // namespace gleaner
