// An article body through gumbo (an HTML5 parser, so broken markup ends up as a browser would
// build it), cleaned while it is written back out. gumbo has no serialiser and no depth limit: the
// tree is walked with an explicit stack, its memory is freed in one sweep instead of gumbo's
// recursive destroy, and nesting is capped before parsing because gumbo's scope checks make deep
// nesting cost far more than quadratic time.

#include "page/HtmlCleaning.h"
#include "page/MarkupScanner.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace gleaner {
namespace {

// ---- memory: every block gumbo asks for is linked in a list, so the whole tree goes at once ----

class TrackedHeap {
public:
    TrackedHeap() = default;
    TrackedHeap(const TrackedHeap&) = delete;
    TrackedHeap& operator=(const TrackedHeap&) = delete;
    ~TrackedHeap() {
        while (head_.next != &head_) {
            Block* b = head_.next;
            head_.next = b->next;
            std::free(b);
        }
    }
    static void* Allocate(void* self, std::size_t size) {
        auto* heap = static_cast<TrackedHeap*>(self);
        auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        if (!b)
            std::abort(); // gumbo does not check: fail here rather than write through a null pointer
        b->prev = &heap->head_;
        b->next = heap->head_.next;
        heap->head_.next->prev = b;
        heap->head_.next = b;
        return b + 1;
    }
    static void Free(void*, void* p) {
        if (!p)
            return;
        Block* b = static_cast<Block*>(p) - 1;
        b->prev->next = b->next;
        b->next->prev = b->prev;
        std::free(b);
    }

private:
    struct alignas(16) Block {
        Block* prev;
        Block* next;
    };
    Block head_{&head_, &head_};
};

// ---- the nesting cap, on the source before parsing ----

// Elements that close an open one of their kind (or are closed by a parent's end) rather than
// nest: they do not count towards the depth.
bool NestsFreely(std::string_view name) {
    static constexpr std::array<std::string_view, 22> kNames = {
        "p",     "li",    "dt",  "dd", "option", "optgroup", "tr",   "td",   "th",   "thead", "tbody",
        "tfoot", "colgroup", "caption", "rb", "rt", "rp",    "rtc", "html", "head", "body",  "a"};
    return IsVoidElement(name) || std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

// The source without the start tags (and their end tags) that would open more than kMaxBodyDepth
// elements; the text between them stays. Counted on the tags alone, so it errs towards depth.
bool CapNesting(std::string_view html, std::string& capped) {
    MarkupScanner scanner(html);
    MarkupToken token;
    std::vector<std::string> open;
    std::map<std::string, int> dropped;
    std::vector<std::pair<std::size_t, std::size_t>> cuts;
    while (scanner.Next(token)) {
        if (token.kind == MarkupToken::Kind::StartTag) {
            if (token.selfClosing || NestsFreely(token.name))
                continue;
            if (open.size() < static_cast<std::size_t>(kMaxBodyDepth)) {
                open.push_back(token.name);
            } else {
                ++dropped[token.name];
                cuts.emplace_back(token.begin, token.end);
            }
        } else if (token.kind == MarkupToken::Kind::EndTag) {
            auto d = dropped.find(token.name);
            if (d != dropped.end() && d->second > 0) {
                --d->second;
                cuts.emplace_back(token.begin, token.end);
                continue;
            }
            const auto it = std::find(open.rbegin(), open.rend(), token.name);
            if (it != open.rend())
                open.erase(std::next(it).base(), open.end());
        }
    }
    if (cuts.empty())
        return false;
    capped.clear();
    capped.reserve(html.size());
    std::size_t done = 0;
    for (const auto& [b, e] : cuts) {
        capped.append(html, done, b - done);
        done = e;
    }
    capped.append(html, done, std::string_view::npos);
    return true;
}

// ---- writing the tree back ----

bool IsRemovedWithContent(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
        return true;
    default:
        return false;
    }
}

bool IsRawTextParent(GumboTag tag) {
    return tag == GUMBO_TAG_XMP || tag == GUMBO_TAG_NOEMBED || tag == GUMBO_TAG_NOFRAMES ||
           tag == GUMBO_TAG_PLAINTEXT;
}

// Attributes that hold one address.
bool IsAddressAttribute(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kNames = {
        "href", "src",    "poster", "background", "cite",     "longdesc",
        "lowsrc", "dynsrc", "action", "formaction", "data-src", "data-original"};
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

bool IsNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == ':' || c == '.';
}

bool IsCleanName(std::string_view name) {
    return !name.empty() && !(name[0] >= '0' && name[0] <= '9') && name[0] != '-' && name[0] != '.' &&
           std::all_of(name.begin(), name.end(), IsNameByte);
}

// An address a browser would run as script: the scheme is read after dropping leading C0 controls
// and blanks and every tab and line break, ignoring case.
bool IsScriptAddress(std::string_view value) {
    std::string scheme;
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 && (scheme.empty() || c == '\t' || c == '\n' || c == '\r'))
            continue;
        if (c == ':')
            break;
        scheme.push_back(static_cast<char>(u >= 'A' && u <= 'Z' ? u | 0x20 : u));
        if (scheme.size() > 10)
            return false;
    }
    return scheme == "javascript" || scheme == "vbscript";
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

class BodyWriter {
public:
    BodyWriter(std::string_view pageUrl, const AddressResolver& resolve, bool unwrapLinks)
        : pageUrl_(pageUrl), resolve_(resolve), unwrapLinks_(unwrapLinks) {}

    std::string Write(const GumboNode* root) {
        struct Frame {
            const GumboNode* node;
            unsigned next;
            bool tags; // start tag written: write the end tag when done
        };
        std::vector<Frame> stack;
        stack.push_back({root, 0, false});
        while (!stack.empty()) {
            Frame& f = stack.back();
            const GumboVector& children = f.node->v.element.children;
            if (f.next == children.length) {
                if (f.tags)
                    out_ += "</" + TagName(f.node->v.element) + ">";
                stack.pop_back();
                continue;
            }
            const auto* child = static_cast<const GumboNode*>(children.data[f.next++]);
            const GumboElement& parent = f.node->v.element;
            switch (child->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                if (IsRawTextParent(parent.tag) && parent.tag_namespace == GUMBO_NAMESPACE_HTML)
                    out_ += child->v.text.text;
                else
                    AppendEscaped(child->v.text.text, false);
                break;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                const GumboElement& e = child->v.element;
                if (IsRemovedWithContent(e.tag))
                    break;
                const std::string name = TagName(e);
                const bool unwrap = name.empty() || (unwrapLinks_ && e.tag == GUMBO_TAG_A);
                if (!unwrap)
                    WriteStartTag(name, e);
                if (!unwrap && e.tag_namespace == GUMBO_NAMESPACE_HTML && IsVoidElement(name))
                    break;
                if (!unwrap && (e.tag == GUMBO_TAG_PRE || e.tag == GUMBO_TAG_TEXTAREA || e.tag == GUMBO_TAG_LISTING) &&
                    e.children.length > 0) {
                    // The parser drops a line break right after these start tags: keep one that was meant.
                    const auto* first = static_cast<const GumboNode*>(e.children.data[0]);
                    if ((first->type == GUMBO_NODE_TEXT || first->type == GUMBO_NODE_WHITESPACE) &&
                        first->v.text.text[0] == '\n')
                        out_ += '\n';
                }
                stack.push_back({child, 0, !unwrap});
                break;
            }
            default: // comments
                break;
            }
        }
        return std::move(out_);
    }

private:
    // The element's name as written in markup; empty when it has none a browser would read back
    // the same way (the element is then unwrapped).
    static std::string TagName(const GumboElement& e) {
        std::string name;
        if (e.tag != GUMBO_TAG_UNKNOWN) {
            name = gumbo_normalized_tagname(e.tag);
        } else {
            GumboStringPiece piece = e.original_tag;
            if (piece.length == 0 || !piece.data)
                return {};
            gumbo_tag_from_original_text(&piece);
            for (std::size_t i = 0; i < piece.length; ++i) {
                const char c = piece.data[i];
                name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c);
            }
        }
        if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
            GumboStringPiece piece{name.data(), name.size()};
            if (const char* svg = gumbo_normalize_svg_tagname(&piece))
                name = svg;
        }
        if (!IsCleanName(name) || !((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z'))
            return {};
        return name;
    }

    void WriteStartTag(const std::string& name, const GumboElement& e) {
        out_ += '<';
        out_ += name;
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
            std::string_view attr = a->name;
            std::string_view value = a->value;
            if (!IsCleanName(attr))
                continue;
            if (attr.size() >= 2 && (attr[0] | 0x20) == 'o' && (attr[1] | 0x20) == 'n')
                continue;
            if (IsScriptAddress(value))
                continue;
            std::string resolved;
            if (resolve_ && !value.empty()) {
                if (IsAddressAttribute(attr)) {
                    resolved = Resolve(value);
                    if (!resolved.empty())
                        value = resolved;
                } else if (attr == "srcset") {
                    resolved = ResolveSrcset(value);
                    value = resolved;
                }
            }
            out_ += ' ';
            switch (a->attr_namespace) {
            case GUMBO_ATTR_NAMESPACE_XLINK:
                out_ += "xlink:";
                break;
            case GUMBO_ATTR_NAMESPACE_XML:
                out_ += "xml:";
                break;
            case GUMBO_ATTR_NAMESPACE_XMLNS:
                if (attr != "xmlns")
                    out_ += "xmlns:";
                break;
            default:
                break;
            }
            out_ += attr;
            out_ += "=\"";
            AppendEscaped(value, true);
            out_ += '"';
        }
        out_ += '>';
    }

    std::string Resolve(std::string_view value) const { return resolve_(pageUrl_, FromUtf8(value)); }

    // "a.jpg 1x, /b.jpg 2x": each candidate's address resolved, its descriptors kept.
    std::string ResolveSrcset(std::string_view value) const {
        std::string out;
        std::size_t p = 0;
        while (p < value.size()) {
            while (p < value.size() && (IsSpace(value[p]) || value[p] == ','))
                ++p;
            if (p >= value.size())
                break;
            std::size_t e = p;
            while (e < value.size() && !IsSpace(value[e]))
                ++e;
            std::size_t urlEnd = e;
            while (urlEnd > p && value[urlEnd - 1] == ',')
                --urlEnd;
            std::string_view url = value.substr(p, urlEnd - p);
            std::string_view descriptor;
            if (urlEnd == e) { // descriptors up to the next comma outside parentheses
                std::size_t d = e;
                int depth = 0;
                while (d < value.size() && (value[d] != ',' || depth > 0)) {
                    depth += value[d] == '(' ? 1 : value[d] == ')' ? -1 : 0;
                    ++d;
                }
                descriptor = value.substr(e, d - e);
                e = d;
            }
            const std::string resolved = Resolve(url);
            if (!out.empty())
                out += ", ";
            out += resolved.empty() ? std::string(url) : resolved;
            const std::size_t first = descriptor.find_first_not_of(" \t\n\r\f");
            if (first != std::string_view::npos) {
                const std::size_t last = descriptor.find_last_not_of(" \t\n\r\f");
                out += ' ';
                out += descriptor.substr(first, last - first + 1);
            }
            p = e;
        }
        return out;
    }

    void AppendEscaped(std::string_view text, bool attribute) {
        std::size_t done = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            const char* entity = nullptr;
            std::size_t len = 1;
            if (c == '&')
                entity = "&amp;";
            else if (c == '<')
                entity = "&lt;";
            else if (c == '>')
                entity = "&gt;";
            else if (c == '"' && attribute)
                entity = "&quot;";
            else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
                entity = "&nbsp;";
                len = 2;
            }
            if (!entity)
                continue;
            out_.append(text, done, i - done);
            out_ += entity;
            done = i + len;
            i += len - 1;
        }
        out_.append(text, done, std::string_view::npos);
    }

    std::string_view pageUrl_;
    const AddressResolver& resolve_;
    bool unwrapLinks_;
    std::string out_;
};

} // namespace

Text CleanBodyHtml(std::string_view html, std::string_view pageUrl, const AddressResolver& resolve,
                   bool unwrapLinks) {
    std::string utf8 = ToUtf8(html);
    std::string capped;
    if (CapNesting(utf8, capped))
        utf8.swap(capped);

    TrackedHeap heap;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &TrackedHeap::Allocate;
    options.deallocator = &TrackedHeap::Free;
    options.userdata = &heap;
    options.max_errors = 0; // errors are not wanted, and broken pages would collect thousands
    options.fragment_context = GUMBO_TAG_BODY;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    const GumboOutput* output = gumbo_parse_with_options(&options, utf8.data(), utf8.size());
    // No gumbo_destroy_output: it recurses once a level; the heap frees every block instead.
    BodyWriter writer(pageUrl, resolve, unwrapLinks);
    return FromUtf8(writer.Write(output->root));
}

} // namespace gleaner
