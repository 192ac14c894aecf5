#pragma once
// Small helpers the article finders share over the parsed page's libxml2 tree, whose names and
// texts are UTF-8.

#include <libxml/tree.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace gleaner::detail {

inline std::string_view NameOf(const xmlNode* n) {
    return n && n->name ? std::string_view(reinterpret_cast<const char*>(n->name)) : std::string_view();
}

inline bool IsElement(const xmlNode* n) {
    return n && n->type == XML_ELEMENT_NODE;
}

/// The value of an element's attribute (ASCII name, as the parser lowered it), empty when absent.
inline std::string_view AttributeOf(const xmlNode* e, std::string_view name) {
    for (const xmlAttr* a = e->properties; a; a = a->next)
        if (NameOf(reinterpret_cast<const xmlNode*>(a)) == name)
            return a->children && a->children->content
                       ? std::string_view(reinterpret_cast<const char*>(a->children->content))
                       : std::string_view("", 0);
    return {};
}

inline bool HasAttribute(const xmlNode* e, std::string_view name) {
    for (const xmlAttr* a = e->properties; a; a = a->next)
        if (NameOf(reinterpret_cast<const xmlNode*>(a)) == name)
            return true;
    return false;
}

inline char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

inline std::string LowerCopy(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

inline bool ContainsLower(std::string_view haystackLower, std::string_view needle) {
    return haystackLower.find(needle) != std::string_view::npos;
}

inline bool IsBlankByte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

/// Appends UTF-8 text with runs of white space (and no-break spaces) made one blank.
inline void AppendCollapsedText(std::string_view s, std::string& out, bool& pendingBlank) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool nbsp =
            static_cast<unsigned char>(c) == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0;
        if (IsBlankByte(c) || nbsp) {
            if (nbsp)
                ++i;
            pendingBlank = !out.empty() && out.back() != '\n';
            continue;
        }
        if (pendingBlank) {
            out.push_back(' ');
            pendingBlank = false;
        }
        out.push_back(c);
    }
}

/// The element's text (UTF-8), white space collapsed, trimmed; stops growing past limit bytes.
inline std::string TextOf(const xmlNode* node, std::size_t limit = std::string::npos) {
    std::string out;
    bool pending = false;
    const xmlNode* n = node->children;
    while (n) {
        if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content) {
            AppendCollapsedText(reinterpret_cast<const char*>(n->content), out, pending);
            if (out.size() > limit)
                break;
        }
        if (n->type == XML_ELEMENT_NODE && n->children && NameOf(n) != "script" && NameOf(n) != "style") {
            n = n->children;
            continue;
        }
        while (n && n != node && !n->next)
            n = n->parent;
        if (!n || n == node)
            break;
        n = n->next;
    }
    return out;
}

/// Trims ASCII blanks and U+3000 (ideographic space) at both ends of UTF-8 text.
inline std::string_view TrimUtf8(std::string_view s) {
    for (;;) {
        if (!s.empty() && IsBlankByte(s.front()))
            s.remove_prefix(1);
        else if (s.substr(0, 3) == "\xE3\x80\x80" || s.substr(0, 2) == "\xC2\xA0")
            s.remove_prefix(s[0] == '\xE3' ? 3 : 2);
        else
            break;
    }
    for (;;) {
        if (!s.empty() && IsBlankByte(s.back()))
            s.remove_suffix(1);
        else if (s.size() >= 3 && s.substr(s.size() - 3) == "\xE3\x80\x80")
            s.remove_suffix(3);
        else if (s.size() >= 2 && s.substr(s.size() - 2) == "\xC2\xA0")
            s.remove_suffix(2);
        else
            break;
    }
    return s;
}

/// The code point at s[i] (UTF-8; a bad byte gives itself) and the step to the next one.
inline char32_t DecodeAt(std::string_view s, std::size_t i, std::size_t& step) {
    const auto b = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) {
        return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    if (b < 0x80) {
        step = 1;
        return b;
    }
    if (b >= 0xC2 && b < 0xE0 && cont(1)) {
        step = 2;
        return (char32_t(b & 0x1F) << 6) | (s[i + 1] & 0x3F);
    }
    if (b >= 0xE0 && b < 0xF0 && cont(1) && cont(2)) {
        step = 3;
        return (char32_t(b & 0x0F) << 12) | (char32_t(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    }
    if (b >= 0xF0 && b < 0xF5 && cont(1) && cont(2) && cont(3)) {
        step = 4;
        return (char32_t(b & 0x07) << 18) | (char32_t(s[i + 1] & 0x3F) << 12) | (char32_t(s[i + 2] & 0x3F) << 6) |
               (s[i + 3] & 0x3F);
    }
    step = 1;
    return b;
}

/// Han, kana and hangul: scripts written without blanks between words.
inline bool IsCjk(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FFFF);
}

} // namespace gleaner::detail
