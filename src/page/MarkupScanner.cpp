/*
 * Splits HTML bytes into a flat stream of tokens, one per call of MarkupScanner::Next. Between
 * calls the scanner keeps only a byte position and, after the start tag of a raw-text element,
 * that element's name. The following call returns the element's whole content as one raw Text
 * token up to its matching end tag, so a '<' inside a script never starts markup. TagEnd finds
 * where a tag ends, stepping over quoted attribute values. Comments, doctypes, processing
 * instructions and malformed markup come out as Comment tokens. Tokens are byte ranges into the
 * viewed source, which must outlive the scanner.
 */
#include "page/MarkupScanner.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace gleaner {
namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool IsAsciiLetter(char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}

// The elements whose content Next passes as one raw Text token. plaintext has no end tag, so its
// content runs to the end of the input.
bool IsRawTextElement(std::string_view name) {
    static constexpr std::array<std::string_view, 9> kNames = {"script",   "style",    "xmp",   "iframe",   "noembed",
                                                               "noframes", "textarea", "title", "plaintext"};
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

// Where the raw text of element `name` ends: at "</name" followed by white space, '/' or '>'.
std::size_t RawTextEnd(std::string_view html, std::size_t from, std::string_view name) {
    // The loop needs room for "</", the name and one byte after it. An end tag whose name is the
    // input's last bytes is therefore not found, and the raw text runs to the end. Only the source
    // is lowered, since the name is already lower case: "</SCRIPT >" ends a script, "</scripts>"
    // does not.
    for (std::size_t p = from; p + 2 + name.size() < html.size();) {
        const void* hit = std::memchr(html.data() + p, '<', html.size() - p);
        if (!hit)
            break;
        p = static_cast<std::size_t>(static_cast<const char*>(hit) - html.data());
        if (p + 2 + name.size() >= html.size())
            break;
        bool same = html[p + 1] == '/';
        for (std::size_t k = 0; same && k < name.size(); ++k)
            same = Lower(html[p + 2 + k]) == name[k];
        if (same) {
            const char after = html[p + 2 + name.size()];
            if (IsSpace(after) || after == '/' || after == '>')
                return p;
        }
        ++p;
    }
    return html.size();
}

} // namespace

bool IsVoidElement(std::string_view name) {
    static constexpr std::array<std::string_view, 18> kNames = {
        "area", "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr",
        "img",  "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr"};
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

// From just after the tag name to the '>' that ends the tag, skipping quoted attribute values.
bool MarkupScanner::TagEnd(std::size_t from, std::size_t& end, bool& selfClosing) const {
    std::size_t p = from;
    while (p < html_.size()) {
        const char c = html_[p];
        if (c == '>') {
            selfClosing = p > from && html_[p - 1] == '/';
            end = p + 1;
            return true;
        }
        // A quoted value after '=' is skipped whole, so a '>' inside quotes does not end the tag.
        // An unclosed quote means the tag never ends. Unquoted values are scanned byte by byte.
        if (c == '=') {
            ++p;
            while (p < html_.size() && IsSpace(html_[p]))
                ++p;
            if (p < html_.size() && (html_[p] == '"' || html_[p] == '\'')) {
                const void* close = std::memchr(html_.data() + p + 1, html_[p], html_.size() - p - 1);
                if (!close)
                    return false;
                p = static_cast<std::size_t>(static_cast<const char*>(close) - html_.data()) + 1;
            }
            continue;
        }
        ++p;
    }
    return false;
}

bool MarkupScanner::Next(MarkupToken& token) {
    const std::size_t n = html_.size();
    if (pos_ >= n)
        return false;
    token.name.clear();
    token.selfClosing = false;
    token.rawText = false;
    token.begin = pos_;
    // Right after a raw-text start tag. For empty content, as in "<script></script>", rawEnd_ is
    // already cleared, so the recursive call returns the end tag instead.
    if (!rawEnd_.empty()) {
        token.kind = MarkupToken::Kind::Text;
        token.rawText = true;
        token.name = rawEnd_;
        token.end = rawEnd_ == "plaintext" ? n : RawTextEnd(html_, pos_, rawEnd_);
        rawEnd_.clear();
        pos_ = token.end;
        if (token.end > token.begin)
            return true;
        return Next(token);
    }
    // Text up to the next '<' that starts markup.
    std::size_t p = pos_;
    // A '<' starts markup only before a letter, '/', '!' or '?'; "a < b" and "<3" stay text.
    while (p < n) {
        const void* hit = std::memchr(html_.data() + p, '<', n - p);
        if (!hit) {
            p = n;
            break;
        }
        p = static_cast<std::size_t>(static_cast<const char*>(hit) - html_.data());
        const char next = p + 1 < n ? html_[p + 1] : '\0';
        if (IsAsciiLetter(next) || next == '/' || next == '!' || next == '?')
            break;
        ++p;
    }
    if (p > pos_) {
        token.kind = MarkupToken::Kind::Text;
        token.end = p;
        pos_ = p;
        return true;
    }
    // Markup at pos_.
    const char next = html_[p + 1];
    const auto toEnd = [&](std::size_t end) {
        token.end = end;
        pos_ = end;
        return true;
    };
    // A bogus comment runs from `from` through the next '>', or to the end when there is none.
    const auto bogusComment = [&](std::size_t from) {
        token.kind = MarkupToken::Kind::Comment;
        const void* close = std::memchr(html_.data() + from, '>', n - from);
        return toEnd(close ? static_cast<std::size_t>(static_cast<const char*>(close) - html_.data()) + 1 : n);
    };
    if (next == '!') {
        // "<!DOCTYPE html>" and "<![CDATA[" become bogus comments that end at the first '>'.
        if (html_.substr(p, 4) != "<!--")
            return bogusComment(p + 2);
        token.kind = MarkupToken::Kind::Comment;
        // "<!-->" and "<!--->" are whole comments; otherwise up to "-->" or "--!>", or the end.
        if (p + 4 < n && html_[p + 4] == '>')
            return toEnd(p + 5);
        if (p + 5 < n && html_[p + 4] == '-' && html_[p + 5] == '>')
            return toEnd(p + 6);
        for (std::size_t q = p + 4; q + 2 < n; ++q) {
            if (html_[q] != '-' || html_[q + 1] != '-')
                continue;
            if (html_[q + 2] == '>')
                return toEnd(q + 3);
            if (q + 3 < n && html_[q + 2] == '!' && html_[q + 3] == '>')
                return toEnd(q + 4);
        }
        return toEnd(n);
    }
    if (next == '?')
        return bogusComment(p + 2);
    std::size_t nameStart = p + 1;
    token.kind = MarkupToken::Kind::StartTag;
    if (next == '/') {
        nameStart = p + 2;
        if (nameStart >= n)
            return toEnd(n); // "</" at the end is text in a browser; nothing worth keeping
        if (html_[nameStart] == '>') {
            token.kind = MarkupToken::Kind::Comment; // "</>" is dropped
            return toEnd(nameStart + 1);
        }
        if (!IsAsciiLetter(html_[nameStart]))
            return bogusComment(nameStart);
        token.kind = MarkupToken::Kind::EndTag;
    }
    std::size_t q = nameStart;
    // The name runs up to white space, '/' or '>' and is lowered: "<DIV/>" gives "div", and TagEnd
    // then sees the '/'.
    while (q < n && !IsSpace(html_[q]) && html_[q] != '/' && html_[q] != '>') {
        token.name.push_back(Lower(html_[q]));
        ++q;
    }
    std::size_t end = n;
    bool selfClosing = false;
    if (!TagEnd(q, end, selfClosing)) {
        // A tag cut off by the end of the text is no tag at all, and nothing follows it.
        token.kind = MarkupToken::Kind::Comment;
        return toEnd(n);
    }
    token.selfClosing = selfClosing;
    // Only start tags switch to raw text, including a self-closing "<script/>".
    if (token.kind == MarkupToken::Kind::StartTag && IsRawTextElement(token.name))
        rawEnd_ = token.name;
    return toEnd(end);
}

} // namespace gleaner
