// An article body through gumbo (an HTML5 parser, so broken markup ends up as a browser would
// build it), cleaned while it is written back out. gumbo has no serialiser and no depth limit: the
// tree is walked with an explicit stack, its memory is freed in one sweep instead of gumbo's
// recursive destroy, and nesting is capped before parsing because gumbo's scope checks make deep
// nesting cost far more than quadratic time.

#include "page/GumboSupport.h"
#include "page/HtmlCleaning.h"
#include "page/MarkupScanner.h"
#include "text/CharacterReferences.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <vector>

namespace gleaner {
namespace {

using detail::AppendPlaceholder;
using detail::kPlaceholderBytes;
using detail::kPlaceholderLead;
using detail::NestsFreely;
using detail::PlaceholderAt;
using detail::TrackedHeap;

// ---- what gumbo parses: the markup with every text run replaced by a placeholder ----
// gumbo reads text one character at a time, which makes a body of mostly Chinese prose slow. The
// tree depends only on whether a run holds anything but white space, so each such run goes in as
// three private-use characters that number it, and the writer puts the run back. The scan also
// drops comments and the content of script, style and iframe (all removed anyway), and caps the
// nesting: gumbo's scope checks make deep nesting cost far more than quadratic time.

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

void AppendUtf8(std::string_view codePage, std::string& out) {
    if (std::all_of(codePage.begin(), codePage.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        out += codePage;
    else
        out += ToUtf8(codePage);
}

struct Skeleton {
    std::string utf8;
    std::vector<std::string_view> runs; // slices of the code-page source, by placeholder number
};

void BuildSkeleton(std::string_view html, Skeleton& s) {
    s.utf8.reserve(html.size() / 2);
    MarkupScanner scanner(html);
    MarkupToken token;
    std::vector<std::string> open;
    std::map<std::string, int> dropped;
    while (scanner.Next(token)) {
        const std::string_view slice = html.substr(token.begin, token.end - token.begin);
        switch (token.kind) {
        case MarkupToken::Kind::Text: {
            if (token.rawText) {
                if (token.name != "script" && token.name != "style" && token.name != "iframe")
                    AppendUtf8(slice, s.utf8);
                break;
            }
            // Leading white space stays real: it is what the parser drops after <pre>.
            std::size_t lead = 0;
            while (lead < slice.size() && IsSpace(slice[lead]))
                ++lead;
            s.utf8.append(slice.substr(0, lead));
            if (lead < slice.size()) {
                AppendPlaceholder(s.runs.size(), s.utf8);
                s.runs.push_back(slice.substr(lead));
            }
            break;
        }
        case MarkupToken::Kind::StartTag:
            if (!token.selfClosing && !NestsFreely(token.name)) {
                if (open.size() >= static_cast<std::size_t>(kMaxBodyDepth)) {
                    ++dropped[token.name];
                    break;
                }
                open.push_back(token.name);
            }
            AppendUtf8(slice, s.utf8);
            break;
        case MarkupToken::Kind::EndTag: {
            auto d = dropped.find(token.name);
            if (d != dropped.end() && d->second > 0) {
                --d->second;
                break;
            }
            const auto it = std::find(open.rbegin(), open.rend(), token.name);
            if (it != open.rend())
                open.erase(std::next(it).base(), open.end());
            AppendUtf8(slice, s.utf8);
            break;
        }
        case MarkupToken::Kind::Comment:
            if (slice.substr(0, 4) != "<!--")
                AppendUtf8(slice, s.utf8);
            break;
        }
    }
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
    return tag == GUMBO_TAG_XMP || tag == GUMBO_TAG_NOEMBED || tag == GUMBO_TAG_NOFRAMES || tag == GUMBO_TAG_PLAINTEXT;
}

// Attributes that hold one address.
bool IsAddressAttribute(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kNames = {"href",   "src",        "poster",   "background",
                                                                "cite",   "longdesc",   "lowsrc",   "dynsrc",
                                                                "action", "formaction", "data-src", "data-original"};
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

// U+00A0 in the code page; its bytes can also straddle two four-byte characters.
constexpr std::string_view kNbsp = "\x81\x30\x84\x32";

class BodyWriter {
public:
    BodyWriter(const std::vector<std::string_view>& runs, std::string_view pageUrl, const AddressResolver& resolve,
               bool unwrapLinks)
        : runs_(runs), pageUrl_(pageUrl), resolve_(resolve), unwrapLinks_(unwrapLinks) {}

    /// The tree below root as code-page HTML.
    Text Write(const GumboNode* root) {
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
                if (parent.tag_namespace == GUMBO_NAMESPACE_HTML && IsRawTextParent(parent.tag))
                    out_ += FromUtf8(child->v.text.text);
                else if (parent.tag_namespace == GUMBO_NAMESPACE_HTML &&
                         (parent.tag == GUMBO_TAG_TEXTAREA || parent.tag == GUMBO_TAG_TITLE))
                    AppendEscaped(FromUtf8(child->v.text.text), false); // parsed from the source, no runs
                else
                    AppendText(child->v.text.text);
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
            if (!IsCleanName(attr))
                continue;
            if (attr.size() >= 2 && (attr[0] | 0x20) == 'o' && (attr[1] | 0x20) == 'n')
                continue;
            if (IsScriptAddress(a->value))
                continue;
            Text value = FromUtf8(a->value);
            if (resolve_ && !value.empty()) {
                if (IsAddressAttribute(attr)) {
                    std::string resolved = resolve_(pageUrl_, value);
                    if (!resolved.empty())
                        value = std::move(resolved);
                } else if (attr == "srcset") {
                    value = ResolveSrcset(value);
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
            const std::string resolved = resolve_(pageUrl_, Text(url));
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

    // A text node: placeholders become their runs, references in them decoded; anything else
    // (white space the skeleton kept) is taken as it is.
    void AppendText(std::string_view utf8) {
        std::size_t done = 0;
        for (std::size_t i = 0; i < utf8.size();) {
            if (static_cast<unsigned char>(utf8[i]) != kPlaceholderLead) {
                ++i;
                continue;
            }
            const std::uint64_t run = PlaceholderAt(utf8, i);
            if (run >= runs_.size()) {
                ++i;
                continue;
            }
            AppendEscaped(FromUtf8(utf8.substr(done, i - done)), false);
            AppendEscaped(DecodeCharacterReferences(runs_[run]), false);
            i += kPlaceholderBytes;
            done = i;
        }
        AppendEscaped(FromUtf8(utf8.substr(done)), false);
    }

    // Code-page text escaped for HTML. '&', '<', '>', '"' and zero never occur inside a multi-byte
    // character; U+00A0 goes as "&nbsp;" so the body stays within GBK.
    void AppendEscaped(std::string_view text, bool attribute) {
        const bool nbsp = memmem(text.data(), text.size(), kNbsp.data(), kNbsp.size()) != nullptr;
        std::size_t done = 0;
        for (std::size_t i = 0; i < text.size();) {
            const char c = text[i];
            const auto u = static_cast<unsigned char>(c);
            std::size_t len = 1;
            if (nbsp && u >= 0x81 && i + 1 < text.size())
                len = (text[i + 1] >= 0x30 && text[i + 1] <= 0x39 && i + 3 < text.size()) ? 4 : 2;
            const char* entity = nullptr;
            if (c == '&')
                entity = "&amp;";
            else if (c == '<')
                entity = "&lt;";
            else if (c == '>')
                entity = "&gt;";
            else if (c == '"' && attribute)
                entity = "&quot;";
            else if (c == '\0')
                entity = "";
            else if (len == 4 && text.substr(i, 4) == kNbsp)
                entity = "&nbsp;";
            if (entity) {
                out_.append(text, done, i - done);
                out_ += entity;
                done = i + len;
            }
            i += len;
        }
        out_.append(text, done, std::string_view::npos);
    }

    const std::vector<std::string_view>& runs_;
    std::string_view pageUrl_;
    const AddressResolver& resolve_;
    bool unwrapLinks_;
    std::string out_;
};

} // namespace

Text CleanBodyHtml(std::string_view html, std::string_view pageUrl, const AddressResolver& resolve, bool unwrapLinks) {
    Skeleton skeleton;
    BuildSkeleton(html, skeleton);

    TrackedHeap heap;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &TrackedHeap::Allocate;
    options.deallocator = &TrackedHeap::Free;
    options.userdata = &heap;
    options.max_errors = 0; // errors are not wanted, and broken pages would collect thousands
    options.fragment_context = GUMBO_TAG_BODY;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    const GumboOutput* output = gumbo_parse_with_options(&options, skeleton.utf8.data(), skeleton.utf8.size());
    // No gumbo_destroy_output: it recurses once a level; the heap frees every block instead.
    BodyWriter writer(skeleton.runs, pageUrl, resolve, unwrapLinks);
    return writer.Write(output->root);
}

} // namespace gleaner
