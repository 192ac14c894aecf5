// A small lenient JSON reader: enough for the page's JSON-LD, bounded so that no block can make it
// recurse deeply or run long.

#include "page/JsonLd.h"

#include "page/DomText.h"

#include <libxml/tree.h>

#include <cctype>

namespace gleaner {
namespace {

// Caps both the nesting the Reader accepts and the depth Find searches, so a deeply nested block
// fails to parse instead of recursing further.
constexpr int kMaxDepth = 64;

// A recursive-descent reader over one string: at_ is the next unread byte and only moves forward,
// so each Value call reads one value and leaves at_ just after it.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    // Fills v and returns false on anything it cannot read, possibly leaving v partly filled. Keys
    // must be quoted, and a trailing comma fails because no key or value follows it.
    bool Value(JsonValue& v, int depth) {
        Space();
        if (at_ >= s_.size() || depth > kMaxDepth)
            return false;
        const char c = s_[at_];
        if (c == '{') {
            v.kind = JsonValue::Kind::Object;
            ++at_;
            Space();
            if (Take('}'))
                return true;
            for (;;) {
                Space();
                std::string key;
                if (!String(key))
                    return false;
                Space();
                if (!Take(':'))
                    return false;
                JsonValue member;
                if (!Value(member, depth + 1))
                    return false;
                v.members.emplace_back(std::move(key), std::move(member));
                Space();
                if (Take(','))
                    continue;
                return Take('}');
            }
        }
        if (c == '[') {
            v.kind = JsonValue::Kind::Array;
            ++at_;
            Space();
            if (Take(']'))
                return true;
            for (;;) {
                JsonValue item;
                if (!Value(item, depth + 1))
                    return false;
                v.items.push_back(std::move(item));
                Space();
                if (Take(','))
                    continue;
                return Take(']');
            }
        }
        if (c == '"') {
            v.kind = JsonValue::Kind::Text;
            return String(v.text);
        }
        // Anything else is read as a bare word of letters, digits, '-', '+' and '.'. "null",
        // "true" and "false" are known by name, and a word starting with a digit or '-' is a
        // Number without checking its form, so "12px" counts as one. Any other word, or an empty
        // one, fails.
        const std::size_t start = at_;
        while (at_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[at_])) || s_[at_] == '-' ||
                                   s_[at_] == '+' || s_[at_] == '.'))
            ++at_;
        v.text = std::string(s_.substr(start, at_ - start));
        if (v.text == "null")
            v.kind = JsonValue::Kind::Null;
        else if (v.text == "true" || v.text == "false")
            v.kind = JsonValue::Kind::Truth;
        else if (!v.text.empty() && (std::isdigit(static_cast<unsigned char>(v.text[0])) || v.text[0] == '-'))
            v.kind = JsonValue::Kind::Number;
        else
            return false;
        return true;
    }

    // Allows blanks and semicolons after the value, so a block ending in ";" still parses;
    // anything else left over fails.
    bool AtEnd() {
        Space();
        while (at_ < s_.size() && s_[at_] == ';')
            ++at_, Space();
        return at_ == s_.size();
    }

private:
    // Only ASCII blanks are skipped; a comment in the block fails the parse.
    void Space() {
        while (at_ < s_.size() && detail::IsBlankByte(s_[at_]))
            ++at_;
    }
    bool Take(char c) {
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    static void AppendUtf8(char32_t c, std::string& out) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    // Reads exactly four hex digits; a short or bad run fails the whole string.
    bool Hex4(char32_t& c) {
        if (at_ + 4 > s_.size())
            return false;
        c = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = s_[at_++];
            c <<= 4;
            if (h >= '0' && h <= '9')
                c |= h - '0';
            else if (h >= 'a' && h <= 'f')
                c |= h - 'a' + 10;
            else if (h >= 'A' && h <= 'F')
                c |= h - 'A' + 10;
            else
                return false;
        }
        return true;
    }
    bool String(std::string& out) {
        if (!Take('"'))
            return false;
        while (at_ < s_.size()) {
            const char c = s_[at_++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (at_ >= s_.size())
                return false;
            const char e = s_[at_++];
            switch (e) {
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'b':
            case 'f':
                out.push_back(' ');
                break;
            case 'u': {
                char32_t c1 = 0;
                if (!Hex4(c1))
                    return false;
                if (c1 >= 0xD800 && c1 < 0xDC00 && at_ + 6 <= s_.size() && s_[at_] == '\\' && s_[at_ + 1] == 'u') {
                    at_ += 2;
                    char32_t c2 = 0;
                    if (!Hex4(c2))
                        return false;
                    c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                }
                // A surrogate left unpaired is written as U+FFFD.
                AppendUtf8(c1 >= 0xD800 && c1 < 0xE000 ? 0xFFFD : c1, out);
                break;
            }
            default:
                out.push_back(e);
            }
        }
        // Running out of input before the closing quote fails.
        return false;
    }

    std::string_view s_;
    std::size_t at_ = 0;
};

// Checks the object's own members first, then searches depth-first through members and items in
// order, so a key at an outer level wins over a nested one.
const JsonValue* Find(const JsonValue& v, std::string_view key, int depth) {
    if (depth > kMaxDepth)
        return nullptr;
    if (v.kind == JsonValue::Kind::Object) {
        if (const JsonValue* m = v.Member(key))
            return m;
        for (const auto& [name, member] : v.members)
            if (const JsonValue* found = Find(member, key, depth + 1))
                return found;
    } else if (v.kind == JsonValue::Kind::Array) {
        for (const JsonValue& item : v.items)
            if (const JsonValue* found = Find(item, key, depth + 1))
                return found;
    }
    return nullptr;
}

// Text and numbers give their text, an object its "name" member, and an array its first item with
// non-empty text; null, true and false give nothing. Example: [{"name": "X"}] gives X. Past depth
// 4 the result is empty.
std::string TextOfValue(const JsonValue& v, int depth) {
    if (depth > 4)
        return {};
    switch (v.kind) {
    case JsonValue::Kind::Text:
    case JsonValue::Kind::Number:
        return v.text;
    case JsonValue::Kind::Object:
        if (const JsonValue* name = v.Member("name"))
            return TextOfValue(*name, depth + 1);
        return {};
    case JsonValue::Kind::Array:
        for (const JsonValue& item : v.items) {
            std::string t = TextOfValue(item, depth + 1);
            if (!t.empty())
                return t;
        }
        return {};
    default:
        return {};
    }
}

} // namespace

// On duplicate keys the first one wins.
const JsonValue* JsonValue::Member(std::string_view key) const {
    for (const auto& [name, value] : members)
        if (name == key)
            return &value;
    return nullptr;
}

// The whole input must be one value; any trailing text other than blanks and semicolons makes the
// result false.
bool ParseJson(std::string_view json, JsonValue& value) {
    Reader reader(json);
    return reader.Value(value, 0) && reader.AtEnd();
}

std::vector<JsonValue> ReadJsonLd(const ParsedPage& page) {
    std::vector<JsonValue> blocks;
    // Walks the tree in document order without recursion, climbing through parents to the next
    // sibling; a null root gives no blocks.
    const xmlNode* n = xmlDocGetRootElement(page.Document());
    const xmlNode* root = n;
    while (n) {
        if (detail::IsElement(n) && detail::NameOf(n) == "script") {
            // The type is compared after ASCII lowering but without trimming. The script's text
            // children are joined, and a block that fails to parse is dropped.
            if (detail::LowerCopy(detail::AttributeOf(n, "type")) == "application/ld+json") {
                std::string json;
                for (const xmlNode* t = n->children; t; t = t->next)
                    if (t->content)
                        json += reinterpret_cast<const char*>(t->content);
                JsonValue v;
                if (ParseJson(json, v))
                    blocks.push_back(std::move(v));
            }
        } else if (detail::IsElement(n) && n->children) {
            n = n->children;
            continue;
        }
        while (n && n != root && !n->next)
            n = n->parent;
        if (!n || n == root)
            break;
        n = n->next;
    }
    return blocks;
}

std::string JsonLdText(const std::vector<JsonValue>& blocks, std::string_view key) {
    // Blocks are tried in order, and a block whose value is empty after trimming lets the next one
    // answer.
    for (const JsonValue& block : blocks)
        if (const JsonValue* v = Find(block, key, 0)) {
            std::string t(detail::TrimUtf8(TextOfValue(*v, 0)));
            if (!t.empty())
                return t;
        }
    return {};
}

} // namespace gleaner
