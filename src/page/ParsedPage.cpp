// The parsed page: gumbo's tree copied node by node into a libxml2 document, then gumbo's freed.

#include "page/ParsedPage.h"

#include "page/ArticleExtraction.h"
#include "page/GumboSupport.h"
#include "page/MarkupScanner.h"
#include "text/CharacterReferences.h"

#include <gumbo.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace gleaner {
namespace {

// Text that is all below 0x80 reads the same in the code page and in UTF-8, so it is appended as
// it is; anything else goes through ToUtf8.
void AppendUtf8(std::string_view codePage, std::string& out) {
    if (std::all_of(codePage.begin(), codePage.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        out += codePage;
    else
        out += ToUtf8(codePage);
}

// The HTML white space characters: blank, tab, line feed, carriage return and form feed.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A run of text held back from gumbo; its index in Skeleton::runs is the number its placeholder
// carries.
struct Run {
    std::string_view source; // code-page text
    bool references;         // character references in it are read (not in script, style...)
};

// What gumbo parses: the page as UTF-8 with every run of text that is not all white space put in
// as a placeholder, and tags that would nest deeper than kMaxParsedDepth left out (with their end
// tags). Comments, doctypes and attribute values go in as written.
struct Skeleton {
    std::string utf8;
    std::vector<Run> runs;
};

// Builds the skeleton in one pass over the scanner's tokens. open holds the start tags that count
// towards depth, innermost last. dropped counts, per tag name, the start tags left out, so that
// the same number of end tags of that name are left out as well: a <div> dropped at the depth
// limit makes dropped["div"] 1, and the next </div> is skipped, bringing it back to 0.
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
            // Leading white space stays real: the parser drops a line break after <pre> and <textarea>.
            std::size_t lead = 0;
            while (lead < slice.size() && IsSpace(slice[lead]))
                ++lead;
            s.utf8.append(slice.substr(0, lead));
            if (lead < slice.size()) {
                detail::AppendPlaceholder(s.runs.size(), s.utf8);
                s.runs.push_back(
                    {slice.substr(lead), !token.rawText || token.name == "title" || token.name == "textarea"});
            }
            break;
        }
        case MarkupToken::Kind::StartTag:
            // Self-closing tags and tags for which NestsFreely holds never count towards depth;
            // once open holds kMaxParsedDepth names, each further counted start tag is dropped.
            if (!token.selfClosing && !detail::NestsFreely(token.name)) {
                if (open.size() >= static_cast<std::size_t>(kMaxParsedDepth)) {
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
            // An end tag closes the nearest open tag of its name and everything opened after it:
            // with open [html, body, div, p], </div> leaves [html, body]. An end tag with no match
            // is still passed on to gumbo.
            const auto it = std::find(open.rbegin(), open.rend(), token.name);
            if (it != open.rend())
                open.erase(std::next(it).base(), open.end());
            AppendUtf8(slice, s.utf8);
            break;
        }
        case MarkupToken::Kind::Comment:
            AppendUtf8(slice, s.utf8);
            break;
        }
    }
}

// A text node's content with its placeholders put back as UTF-8.
std::string ExpandText(std::string_view utf8, const std::vector<Run>& runs) {
    // done marks how far utf8 has been copied into out. A lead byte whose number is out of range
    // is kept as ordinary text.
    std::string out;
    std::size_t done = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) != detail::kPlaceholderLead) {
            ++i;
            continue;
        }
        const std::uint64_t run = detail::PlaceholderAt(utf8, i);
        if (run >= runs.size()) {
            ++i;
            continue;
        }
        out.append(utf8.substr(done, i - done));
        const Run& r = runs[run];
        // References are decoded only for runs marked for them, and then the run is converted from
        // the code page.
        AppendUtf8(r.references ? std::string_view(DecodeCharacterReferences(r.source)) : r.source, out);
        i += detail::kPlaceholderBytes;
        done = i;
    }
    // done stays 0 only when no placeholder was replaced, since each replacement moves it past the
    // placeholder.
    if (done == 0)
        return std::string(utf8);
    out.append(utf8.substr(done));
    return out;
}

// A known tag gives gumbo's normalized name. An unknown one takes the tag's original text, cut
// down to its name by gumbo_tag_from_original_text and lower-cased in ASCII. An empty original
// gives an empty name, which BuildDocument turns into "unknown".
std::string ElementName(const GumboElement& e) {
    if (e.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(e.tag);
    GumboStringPiece piece = e.original_tag;
    std::string name;
    if (piece.length == 0 || !piece.data)
        return name;
    gumbo_tag_from_original_text(&piece);
    for (std::size_t i = 0; i < piece.length; ++i) {
        const char c = piece.data[i];
        name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c);
    }
    return name;
}

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Appends child as parent's last child by setting the pointers directly; it needs parent->last to
// be set whenever parent->children is.
void Link(xmlNodePtr parent, xmlNodePtr child) {
    child->parent = parent;
    if (!parent->children) {
        parent->children = child;
    } else {
        parent->last->next = child;
        child->prev = parent->last;
    }
    parent->last = child;
}

// Walks gumbo's tree with an explicit stack rather than recursion. Each frame holds a gumbo node,
// the libxml2 node its children go into, and the index of its next child. A frame is popped once
// all of its children have been copied.
xmlDocPtr BuildDocument(const GumboNode* document, const std::vector<Run>& runs) {
    xmlDocPtr doc = xmlNewDoc(X("1.0"));
    doc->dict = xmlDictCreate();
    struct Frame {
        const GumboNode* node;
        xmlNodePtr into;
        unsigned next;
    };
    std::vector<Frame> stack;
    // xmlDoc starts with the same fields as xmlNode, so Link can hang top-level nodes on the
    // document.
    stack.push_back({document, reinterpret_cast<xmlNodePtr>(doc), 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        const GumboVector& children =
            f.node->type == GUMBO_NODE_DOCUMENT ? f.node->v.document.children : f.node->v.element.children;
        if (f.next == children.length) {
            stack.pop_back();
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(children.data[f.next++]);
        xmlNodePtr into = f.into;
        switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA: {
            // Text, white space and CDATA all become text nodes with their placeholders expanded;
            // the length is passed explicitly.
            const std::string text = ExpandText(child->v.text.text, runs);
            Link(into, xmlNewDocTextLen(doc, X(text.c_str()), static_cast<int>(text.size())));
            break;
        }
        case GUMBO_NODE_COMMENT:
            Link(into, xmlNewDocComment(doc, X(child->v.text.text)));
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement& e = child->v.element;
            std::string name = ElementName(e);
            if (name.empty())
                name = "unknown";
            xmlNodePtr node = xmlNewDocNode(doc, nullptr, X(name.c_str()), nullptr);
            for (unsigned i = 0; i < e.attributes.length; ++i) {
                const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
                // xmlNewProp takes the value as text; xmlNewDocProp would read "&..." in it again.
                xmlNewProp(node, X(a->name), X(a->value));
            }
            Link(into, node);
            // The new frame copies this element's children next, and popping it resumes the parent
            // at its next child, so nodes are linked in document order.
            stack.push_back({child, node, 0});
            break;
        }
        default:
            break;
        }
    }
    return doc;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Appends text with runs of white space as one blank; pending tells a blank is owed before more text.
void AppendCollapsed(const char* s, std::string& out, bool& pending) {
    // pending is set only when out already holds text, so leading white space gives no blank, and
    // trailing white space leaves a blank owed that is never written. pending carries across
    // calls: "  a \n b " gives "a b", the nodes "a " and "b" give "a b", and "a" and "b" give
    // "ab".
    for (; *s; ++s) {
        if (IsBlank(*s)) {
            pending = !out.empty();
            continue;
        }
        if (pending) {
            out.push_back(' ');
            pending = false;
        }
        out.push_back(*s);
    }
}

// Text directly inside these elements is written by AppendMarkup without escaping.
bool IsRawTextElement(const xmlChar* name) {
    static constexpr std::array<std::string_view, 8> kNames = {"script", "style",    "xmp",      "iframe",
                                                               "noembed", "noframes", "plaintext", "noscript"};
    return std::find(kNames.begin(), kNames.end(), std::string_view(C(name))) != kNames.end();
}

// & is always escaped. In text, < and > are escaped and quotes are kept; in attribute values,
// which are written between double quotes, only the quote is escaped.
void AppendEscaped(const char* s, bool attribute, std::string& out) {
    for (; *s; ++s) {
        switch (*s) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += attribute ? "<" : "&lt;";
            break;
        case '>':
            out += attribute ? ">" : "&gt;";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        default:
            out.push_back(*s);
        }
    }
}

// Every attribute is written with a double-quoted value taken from its first child's content.
void AppendStartTag(const xmlNode* e, std::string& out) {
    out += '<';
    out += C(e->name);
    for (const xmlAttr* a = e->properties; a; a = a->next) {
        out += ' ';
        out += C(a->name);
        out += "=\"";
        if (a->children && a->children->content)
            AppendEscaped(C(a->children->content), true, out);
        out += '"';
    }
    out += '>';
}

// The markup of node's children (with node itself when outer), walked without recursion.
void AppendMarkup(const xmlNode* node, bool outer, std::string& out) {
    // A node that is not an element gives just its escaped value: an attribute its value, any
    // other node its content, with no tags.
    if (node->type != XML_ELEMENT_NODE) {
        if (node->type == XML_ATTRIBUTE_NODE) {
            if (node->children && node->children->content)
                AppendEscaped(C(node->children->content), false, out);
        } else if (node->content) {
            AppendEscaped(C(node->content), false, out);
        }
        return;
    }
    if (outer)
        AppendStartTag(node, out);
    const xmlNode* n = node->children;
    while (n) {
        bool descend = false;
        switch (n->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (n->content) {
                // Text whose parent is script, style or another raw text element goes out as it
                // is.
                if (n->parent && n->parent->type == XML_ELEMENT_NODE && IsRawTextElement(n->parent->name))
                    out += C(n->content);
                else
                    AppendEscaped(C(n->content), false, out);
            }
            break;
        case XML_COMMENT_NODE:
            out += "<!--";
            if (n->content)
                out += C(n->content);
            out += "-->";
            break;
        case XML_ELEMENT_NODE:
            AppendStartTag(n, out);
            // A void element gets no end tag and is not descended into; any other element without
            // children is closed at once below.
            descend = !IsVoidElement(C(n->name));
            break;
        default:
            break;
        }
        if (descend && n->children) {
            n = n->children;
            continue;
        }
        if (descend) {
            out += "</";
            out += C(n->name);
            out += '>';
        }
        // Up until a next sibling, closing each element left.
        while (n && n != node && !n->next) {
            n = n->parent;
            if (n && n != node) {
                out += "</";
                out += C(n->name);
                out += '>';
            }
        }
        if (!n || n == node)
            break;
        n = n->next;
    }
    // A void element written as outer gets no end tag either.
    if (outer && !IsVoidElement(C(node->name))) {
        out += "</";
        out += C(node->name);
        out += '>';
    }
}

} // namespace

// xmlInitParser runs once per process, whichever page comes first. The text runs' views point into
// html, and gumbo's pieces point into skeleton.utf8, so both must live until BuildDocument
// returns. max_errors 0 keeps gumbo from recording parse errors.
ParsedPage::ParsedPage(std::string_view html) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    Skeleton skeleton;
    BuildSkeleton(html, skeleton);
    detail::TrackedHeap heap;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &detail::TrackedHeap::Allocate;
    options.deallocator = &detail::TrackedHeap::Free;
    options.userdata = &heap;
    options.max_errors = 0;
    const GumboOutput* output = gumbo_parse_with_options(&options, skeleton.utf8.data(), skeleton.utf8.size());
    // No gumbo_destroy_output: it recurses once a level; the heap frees every block instead.
    doc_ = BuildDocument(output->document, skeleton.runs);
    // Numbers the elements, so that putting nodes in document order compares two numbers.
    xmlXPathOrderDocElems(doc_);
}

ParsedPage::~ParsedPage() {
    if (doc_)
        xmlFreeDoc(doc_);
}

// An attribute gives its value, and any other node that is not an element or the document gives
// its content. An element or the document gives every text and CDATA descendant in document order,
// including the text of script and style but not comments, with white space collapsed and trimmed
// by AppendCollapsed.
Text ParsedPage::WholeText(const xmlNode* node) {
    std::string out;
    bool pending = false;
    if (node->type == XML_ATTRIBUTE_NODE) {
        for (const xmlNode* t = node->children; t; t = t->next)
            if (t->content)
                AppendCollapsed(C(t->content), out, pending);
        return FromUtf8(out);
    }
    if (node->type != XML_ELEMENT_NODE && node->type != XML_DOCUMENT_NODE) {
        if (node->content)
            AppendCollapsed(C(node->content), out, pending);
        return FromUtf8(out);
    }
    const xmlNode* n = node->children;
    while (n) {
        if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content)
            AppendCollapsed(C(n->content), out, pending);
        if (n->type == XML_ELEMENT_NODE && n->children) {
            n = n->children;
            continue;
        }
        while (n && n != node && !n->next)
            n = n->parent;
        if (!n || n == node)
            break;
        n = n->next;
    }
    return FromUtf8(out);
}

// Unlike WholeText, this keeps white space as libxml2 gives it; the buffer from xmlNodeGetContent
// is the caller's to free.
Text ParsedPage::StringValue(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    Text value = content ? FromUtf8(C(content)) : Text();
    xmlFree(content);
    return value;
}

Text ParsedPage::InnerHtml(const xmlNode* node) {
    std::string out;
    AppendMarkup(node, false, out);
    return FromUtf8(out);
}

Text ParsedPage::OuterHtml(const xmlNode* node) {
    std::string out;
    AppendMarkup(node, true, out);
    return FromUtf8(out);
}

PageSubject::PageSubject(const Text& text) : text_(text) {}

PageSubject::~PageSubject() = default;

// The article is extracted on the first call, using the current time and the parsed page, and
// reused after that.
const Article& PageSubject::AutoArticle() const {
    if (!article_)
        article_ = std::make_unique<Article>(ExtractArticle(Parsed(), std::time(nullptr)));
    return *article_;
}

// The page is parsed on the first call that needs it, and every later call shares that one parse.
const ParsedPage& PageSubject::Parsed() const {
    if (!parsed_)
        parsed_ = std::make_unique<ParsedPage>(text_);
    return *parsed_;
}

} // namespace gleaner
