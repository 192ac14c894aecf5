// The article body: one pre-order walk records every element with its parent and subtree end,
// one reverse walk sums text and link text upwards, paragraph-like blocks then score their
// ancestors; the best element with its kindred siblings is written out cleaned.

#include "page/ArticleBody.h"

#include "page/DomText.h"

#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace gleaner {
namespace {

using namespace detail;

// Bit flags that Add ORs into Element::flags. An element flagged kSkip is never descended into,
// never adds its totals to its parent, and is always dropped from the output.
enum : std::uint8_t {
    kBlock = 1,   // starts a new line of text
    kSkip = 2,    // never part of a body (scripts, navigation, hidden elements, form controls)
    kLinkTag = 4, // <a>
    kTitle = 8,   // <h1>: the article's title, not its body
    kPicture = 16,
    kBadName = 32, // a class or id word of boilerplate, whatever else it says
    kHinted = 64,  // itemprop="articleBody"
};

// One record per element, in pre-order, so the elements of a subtree occupy the indices from its
// own up to end. Text sums are weighted by Measure.
struct Element {
    const xmlNode* node;
    // Index in els_ of the parent element; -1 only for the body the walk starts from.
    int parent;
    int end = 0;   // one past the last element of its subtree
    int block = 0; // nearest block element, itself included
    std::uint8_t flags = 0;
    bool inLink = false;
    float text = 0;       // weighted characters below it
    float linkText = 0;   // of which inside links
    float inlineText = 0; // text whose nearest block is this element
    float inlineLink = 0;
    float punctuation = 0; // in the inline text
    // Points from qualifying paragraphs: its own and those of up to three generations below it,
    // scaled by kShare.
    float score = 0;
    // Sums inlineText of every qualifying paragraph at or below it. Each text node counts toward
    // exactly one nearest block, so nested paragraphs are not counted twice.
    float mass = 0;   // text of the paragraphs below it
    float weight = 0; // from its class, id and the page's hints
    int pictures = 0;
};

// A tag from this list marks an element kSkip in Add, so Collect leaves its children unread.
constexpr std::array<std::string_view, 29> kSkipTags = {
    "script", "style",  "noscript", "template", "iframe", "object", "embed",    "svg",   "canvas",  "nav",
    "aside",  "footer", "button",   "input",    "select", "option", "textarea", "head",  "link",    "meta",
    "dialog", "menu",   "audio",    "video",    "map",    "frame",  "frameset", "label", "datalist"};

constexpr std::array<std::string_view, 36> kBlockTags = {
    "p",          "div",    "section", "article", "main",       "td",    "th",    "li",      "ul",
    "ol",         "dl",     "dt",      "dd",      "blockquote", "pre",   "h1",    "h2",      "h3",
    "h4",         "h5",     "h6",      "table",   "tr",         "tbody", "thead", "tfoot",   "figure",
    "figcaption", "header", "center",  "form",    "address",    "body",  "hr",    "caption", "fieldset"};

// Linear search with an exact, case-sensitive match. Callers pass lowered class words but raw tag
// names.
template <std::size_t N> bool In(const std::array<std::string_view, N>& set, std::string_view name) {
    return std::find(set.begin(), set.end(), name) != set.end();
}

// Words of class and id values that mark boilerplate or content. Whole tokens (split at blanks,
// "-" and "_") for the short ones, anywhere for the long ones.
constexpr std::array<std::string_view, 27> kBadTokens = {
    "ad",   "ads",   "adv",    "nav",    "menu",   "foot",   "footer", "widget", "tags",
    "tag",  "popup", "dialog", "login",  "pager",  "banner", "promo",  "rank",   "meta",
    "info", "date",  "time",   "source", "author", "tools",  "print",  "editor", "dateline"};
constexpr std::array<std::string_view, 28> kBadParts = {
    "comment",    "sidebar",   "related",    "share",      "social",     "sponsor",    "advert",
    "breadcrumb", "recommend", "copyright",  "newsletter", "subscribe",  "pagination", "byline",
    "masthead",   "toolbar",   "disclaimer", "signup",     "cookie",     "outbrain",   "taboola",
    "popular",    "trending",  "mostread",   "most-read",  "author-bio", "donate",     "xgxw"};
constexpr std::array<std::string_view, 7> kGoodTokens = {"body", "main", "text", "post", "detail", "txt", "zw"};
constexpr std::array<std::string_view, 6> kGoodParts = {"article", "content", "entry", "story", "zhengwen", "artibody"};

// Returns -25, 0 or +25: a value with both a bad and a good word nets 0 but still sets badName.
// badName is only ever set, never cleared, so class and id can share one flag. Example:
// "sidebar-main" is bad by the part "sidebar" and good by the token "main", giving weight 0 with
// badName true.
float NameWeight(std::string_view value, bool& badName) {
    if (value.empty())
        return 0;
    const std::string lower = LowerCopy(value);
    float weight = 0;
    bool bad = false, good = false;
    for (std::string_view part : kBadParts)
        bad = bad || ContainsLower(lower, part);
    for (std::string_view part : kGoodParts)
        good = good || ContainsLower(lower, part);
    std::size_t start = 0;
    // Runs to i == size so the last token is checked too. Adjacent separators yield empty tokens,
    // which match no word.
    for (std::size_t i = 0; i <= lower.size(); ++i) {
        if (i < lower.size() && lower[i] != ' ' && lower[i] != '-' && lower[i] != '_')
            continue;
        const std::string_view token(lower.data() + start, i - start);
        bad = bad || In(kBadTokens, token);
        good = good || In(kGoodTokens, token);
        start = i + 1;
    }
    badName = badName || bad;
    if (bad)
        weight -= 25;
    if (good)
        weight += 25;
    return weight;
}

// Readers' comments under an article: a class or id word that starts with "comment" (comments,
// comment-list, commentsContainer) or names a comment service.
bool CommentSection(std::string_view value) {
    if (value.empty())
        return false;
    const std::string lower = LowerCopy(value);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= lower.size(); ++i) {
        if (i < lower.size() && lower[i] != ' ')
            continue;
        const std::string_view word(lower.data() + start, i - start);
        if (word.substr(0, 7) == "comment" || word.substr(0, 6) == "disqus" || word == "respond")
            return true;
        start = i + 1;
    }
    return false;
}

// The style value is stripped of blanks and lowered before the search, so "Display : None" is
// caught as "display:none".
bool Hidden(const xmlNode* e) {
    if (HasAttribute(e, "hidden"))
        return true;
    const std::string_view style = AttributeOf(e, "style");
    if (style.empty())
        return false;
    std::string compact;
    for (char c : style)
        if (!IsBlankByte(c))
            compact.push_back(LowerAscii(c));
    return ContainsLower(compact, "display:none") || ContainsLower(compact, "visibility:hidden");
}

// Weighted length of UTF-8 text (a CJK character says about as much as two letters) and its
// commas and full stops of the kind that separate clauses.
void Measure(std::string_view s, float& length, float& punctuation) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t step = 1;
        const char32_t c = DecodeAt(s, i, step);
        i += step;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0xA0 || c == 0x3000)
            continue;
        length += IsCjk(c) ? 2.0f : 1.0f;
        if (c == ',' || c == 0xFF0C || c == 0x3001 || c == 0x3002)
            punctuation += 1;
    }
}

// The constructor does the whole collection; Find then picks and writes out the body.
class BodyFinder {
public:
    explicit BodyFinder(const xmlNode* body) { Collect(body); }

    ArticleBody Find();

private:
    void Collect(const xmlNode* body);
    int Add(const xmlNode* node, int parent);
    // Score scaled by the share of text outside links, plus the name weight. Example: score 10,
    // text 200, linkText 50 gives 10 × 0.75 = 7.5, plus weight.
    float Final(int i) const {
        const Element& e = els_[i];
        const float density = e.text > 0 ? e.linkText / e.text : 0;
        return e.score * (1 - density) + e.weight;
    }
    float LinkDensity(int i) const { return els_[i].text > 0 ? els_[i].linkText / els_[i].text : 0; }
    bool Drop(int i, float total) const;
    void Emit(int root, float total, ArticleBody& out) const;
    ArticleBody Finish(ArticleBody& body, int container) const;

    std::vector<Element> els_;
};

// Must be called in pre-order: the parent's inLink and block are read from els_ before this
// element is appended.
int BodyFinder::Add(const xmlNode* node, int parent) {
    const int index = static_cast<int>(els_.size());
    Element e{node, parent};
    const std::string_view name = NameOf(node);
    if (In(kSkipTags, name) || Hidden(node))
        e.flags |= kSkip;
    if (In(kBlockTags, name))
        e.flags |= kBlock;
    if (name == "a")
        e.flags |= kLinkTag;
    if (name == "h1")
        e.flags |= kTitle;
    if (name == "img" || name == "picture")
        e.flags |= kPicture, e.pictures = 1;
    e.inLink = (e.flags & kLinkTag) || (parent >= 0 && els_[parent].inLink);
    // Parsed as (block || root) ? index : parent's block. Inline elements such as <span> therefore
    // send their text to the enclosing block.
    e.block = (e.flags & kBlock) || parent < 0 ? index : els_[parent].block;
    bool bad = false;
    // Class and id weigh separately and add up, so a good word in both gives +50.
    e.weight = NameWeight(AttributeOf(node, "class"), bad) + NameWeight(AttributeOf(node, "id"), bad);
    if (bad)
        e.flags |= kBadName;
    const std::string_view itemprop = AttributeOf(node, "itemprop");
    // Only these two spellings are recognised. A hinted <article> or <main> gets +60 but not the
    // extra +10.
    if (itemprop == "articleBody" || itemprop == "articlebody")
        e.weight += 60, e.flags |= kHinted;
    else if (name == "article" || name == "main")
        e.weight += 10;
    if (CommentSection(AttributeOf(node, "id")) || CommentSection(AttributeOf(node, "class")))
        e.flags |= kSkip;
    const std::string_view role = AttributeOf(node, "role");
    if (role == "navigation" || role == "complementary" || role == "contentinfo" || role == "banner")
        e.flags |= kSkip;
    els_.push_back(e);
    return index;
}

// Depth-first walk with an explicit stack. Each frame holds the next child node to read and the
// index of the element owning it.
void BodyFinder::Collect(const xmlNode* body) {
    struct Frame {
        const xmlNode* next;
        int owner;
    };
    std::vector<Frame> stack;
    const int root = Add(body, -1);
    stack.push_back({body->children, root});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (!f.next) {
            // A finished frame has added all its descendants, so the current size is one past its
            // subtree.
            els_[f.owner].end = static_cast<int>(els_.size());
            stack.pop_back();
            continue;
        }
        const xmlNode* n = f.next;
        const int owner = f.owner;
        // next and owner are taken and the frame is advanced before Add and push_back. A push may
        // reallocate the stack and leave f dangling.
        f.next = n->next;
        // Text counts toward its direct owner, to be summed upward later, and toward the owner's
        // nearest block as inline text. Text in a <span> inside a <p> thus becomes the <p>'s
        // inlineText.
        if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content) {
            float length = 0, punctuation = 0;
            Measure(reinterpret_cast<const char*>(n->content), length, punctuation);
            Element& o = els_[owner];
            o.text += length;
            if (o.inLink)
                o.linkText += length;
            Element& b = els_[o.block];
            b.inlineText += length;
            if (o.inLink)
                b.inlineLink += length;
            b.punctuation += punctuation;
        } else if (n->type == XML_ELEMENT_NODE) {
            const int index = Add(n, owner);
            // Skipped or childless elements end right after themselves, so a skipped subtree takes
            // a single slot.
            if (!(els_[index].flags & kSkip) && n->children)
                stack.push_back({n->children, index});
            else
                els_[index].end = index + 1;
        }
    }
    // Sums upwards: children come after their parents.
    for (int i = static_cast<int>(els_.size()) - 1; i > 0; --i) {
        // Children always have higher indices than their parents, so walking backwards passes each
        // finished total upward. The loop stops before index 0, which has no parent. Skipped
        // elements add nothing to their parent.
        const Element& e = els_[i];
        if (e.flags & kSkip)
            continue;
        Element& p = els_[e.parent];
        p.text += e.text;
        p.linkText += e.linkText;
        p.pictures += e.pictures;
    }
    // Paragraphs score themselves and three generations above them.
    static constexpr float kShare[] = {1.0f, 1.0f, 0.5f, 1.0f / 6};
    for (std::size_t i = 0; i < els_.size(); ++i) {
        const Element& e = els_[i];
        // A paragraph qualifies as a block that is neither skipped nor an <h1>, with at least 25
        // weighted characters of its own, of which links make up less than half.
        if (!(e.flags & kBlock) || (e.flags & (kSkip | kTitle)) || e.inlineText < 25 ||
            e.inlineLink * 2 >= e.inlineText)
            continue;
        // Example: inlineText 250 with 4 clause marks gives 1 + 4 + min(2.5, 3) = 7.5. The
        // paragraph and its parent each get 7.5, the grandparent 3.75, and the great-grandparent
        // 1.25.
        const float points = 1 + e.punctuation + std::min(e.inlineText / 100, 3.0f);
        // Walks to the root, since the root's parent is -1, so every ancestor's mass includes this
        // paragraph.
        for (int up = static_cast<int>(i); up >= 0; up = els_[up].parent)
            els_[up].mass += e.inlineText;
        int at = static_cast<int>(i);
        for (float share : kShare) {
            if (at < 0)
                break;
            els_[at].score += points * share;
            at = els_[at].parent;
        }
    }
}

bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
        if (text.find(w) != std::string_view::npos)
            return true;
    return false;
}

// A short line that is a label of the page around the article, not part of it.
bool BoilerplateLine(std::string_view text) {
    static constexpr std::array<std::string_view, 24> kLines = {"advertisement",
                                                                "advert",
                                                                "comments",
                                                                "read more",
                                                                "back to gallery",
                                                                "related articles",
                                                                "you may also like",
                                                                "more",
                                                                "subscribe",
                                                                "share",
                                                                "share this",
                                                                "related",
                                                                "广告",
                                                                "相关阅读",
                                                                "相关新闻",
                                                                "推荐阅读",
                                                                "延伸阅读",
                                                                "返回顶部",
                                                                "更多",
                                                                "分享到",
                                                                "扫一扫",
                                                                "打印本页",
                                                                "关闭窗口",
                                                                "点击查看"};
    std::string key;
    for (char c : TrimUtf8(text))
        if (c != ':' && c != '.' && c != '!' && c != '>')
            key.push_back(LowerAscii(c));
    for (std::string_view suffix : {"：", "…", " "})
        while (key.size() >= suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
            key.resize(key.size() - suffix.size());
    return In(kLines, key);
}

// Whether element i of a chosen body is boilerplate to leave out. total: the body's text.
bool BodyFinder::Drop(int i, float total) const {
    const Element& e = els_[i];
    if (e.flags & (kSkip | kTitle))
        return true;
    // An element without text survives only if it holds a picture or is a line break or rule.
    if (e.text == 0)
        return e.pictures == 0 && NameOf(e.node) != "br" && NameOf(e.node) != "hr";
    const float density = LinkDensity(i);
    // Example: with total 1000, a bad-named element with 250 characters is dropped and one with
    // 350 is kept.
    if ((e.flags & kBadName) && e.text < total * 0.3f)
        return true;
    const std::string_view name = NameOf(e.node);
    // An article inside an article: a related story's card.
    if (name == "article" && e.text < total * 0.5f)
        for (int up = e.parent; up >= 0; up = els_[up].parent)
            if (NameOf(els_[up].node) == "article")
                return true;
    if (name == "header" && e.text < total * 0.3f)
        return true;
    // Lists of links; a quotation (an embedded post) keeps its links.
    if ((e.flags & kBlock) && density > 0.5f && e.text < total * 0.5f && name != "blockquote")
        return true;
    if ((e.flags & kBlock) && e.text < 200) {
        const std::string text = TextOf(e.node, 600);
        if (ContainsAny(text, {"\xC2\xA9", "Copyright", "copyright", "版权所有", "All rights reserved", "未经授权",
                               "转载请注明"}))
            return true;
        if (e.text < 40 && BoilerplateLine(text))
            return true;
    }
    return false;
}

// Tags the cleaned body keeps (others give their content only) and the attributes they keep.
constexpr std::array<std::string_view, 38> kKeptTags = {
    "p",      "br",         "hr",  "h2",   "h3",     "h4",    "h5",    "h6",    "ul",  "ol",  "li",  "dl",      "dt",
    "dd",     "blockquote", "pre", "code", "table",  "thead", "tbody", "tfoot", "tr",  "td",  "th",  "caption", "img",
    "figure", "figcaption", "a",   "b",    "strong", "i",     "em",    "u",     "sub", "sup", "div", "section"};

// Bytes are copied unchanged apart from the escapes, so UTF-8 sequences pass through intact.
// Quotes are escaped only inside attribute values.
void AppendEscapedUtf8(std::string_view s, bool attribute, std::string& out) {
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            if (attribute) {
                out += "&quot;";
                break;
            }
            // Outside attributes a quote needs no escape and is written as-is.
            [[fallthrough]];
        default:
            out.push_back(c);
        }
    }
}

void AppendAttribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    AppendEscapedUtf8(value, true, out);
    out += '"';
}

// Only <a>, <img>, <td> and <th> keep any attributes; all other tags are written bare.
void AppendStart(const xmlNode* e, std::string_view name, std::string& out) {
    out += '<';
    out += name;
    if (name == "a") {
        const std::string_view href = AttributeOf(e, "href");
        // The first 11 characters are lowered before comparing, so "JavaScript:void(0)" links lose
        // their href.
        if (!href.empty() && LowerCopy(href.substr(0, 11)) != "javascript:")
            AppendAttribute(out, "href", href);
    } else if (name == "img") {
        std::string_view src = AttributeOf(e, "src");
        // Pictures loaded late keep their address elsewhere.
        for (std::string_view lazy : {"data-src", "data-original", "data-lazy-src", "data-actualsrc"}) {
            const std::string_view v = AttributeOf(e, lazy);
            if (!v.empty() && (src.empty() || src.substr(0, 5) == "data:")) {
                src = v;
                break;
            }
        }
        if (!src.empty())
            AppendAttribute(out, "src", src);
        // HasAttribute rather than a value test, so an empty alt is still written.
        for (std::string_view keep : {"alt", "title"})
            if (HasAttribute(e, keep))
                AppendAttribute(out, keep, AttributeOf(e, keep));
    } else if (name == "td" || name == "th") {
        for (std::string_view keep : {"colspan", "rowspan"})
            if (HasAttribute(e, keep))
                AppendAttribute(out, keep, AttributeOf(e, keep));
    }
    out += '>';
}

// These tags get no end tag and no frame, and their children are not walked.
bool VoidTag(std::string_view name) {
    return name == "br" || name == "hr" || name == "img";
}

// Walks the DOM and els_ in step. Element children of an element are at i+1, then at each previous
// child's end, in the same order Collect added them. This holds only because Collect gave every
// element child one record, skipped ones included.
void BodyFinder::Emit(int root, float total, ArticleBody& out) const {
    struct Frame {
        int element;
        const xmlNode* next;
        int nextElement; // index of the next element child
        bool kept;       // whether its tags are written
        bool quiet;      // a picture's caption: in the HTML beside its picture, not in the text
        std::string_view tag;
    };
    std::vector<Frame> stack;
    auto open = [&](int i) {
        const Element& e = els_[i];
        const std::string_view name = NameOf(e.node);
        // Quietness passes down, so everything under a caption stays out of the text but still
        // goes into the HTML.
        const bool quiet = (!stack.empty() && stack.back().quiet) || name == "figcaption" ||
                           ContainsLower(LowerCopy(AttributeOf(e.node, "class")), "caption");
        const bool kept = In(kKeptTags, name) || name == "picture";
        // A body taken from a table cell or a list item stands alone as a division.
        const bool part = name == "td" || name == "th" || name == "tr" || name == "tbody" || name == "li" ||
                          name == "dd" || name == "thead" || name == "tfoot";
        // Only the root is renamed. Example: a best <td> is written as <div>…</div>, with the
        // frame's tag making the end tag match.
        const std::string_view tag = i == root && part ? std::string_view("div") : name;
        if (e.flags & kBlock || name == "br")
            out.text += '\n';
        if (kept && name != "picture")
            AppendStart(e.node, tag, out.html);
        // A <picture> writes the first <img> among its direct element children: k jumps from
        // sibling to sibling by end. No frame is pushed, so its other content is left out.
        if (VoidTag(name) || name == "picture") {
            if (name == "picture") {
                // The first picture inside stands for all its sources.
                for (int k = i + 1; k < e.end; k = els_[k].end)
                    if (NameOf(els_[k].node) == "img") {
                        AppendStart(els_[k].node, "img", out.html);
                        break;
                    }
            }
            return;
        }
        // May reallocate the stack; the main loop re-reads stack.back() on each pass and never
        // touches the old f again.
        stack.push_back({i, e.node->children, i + 1, kept, quiet, tag});
    };
    open(root);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (!f.next) {
            const Element& e = els_[f.element];
            if (f.kept) {
                out.html += "</";
                out.html += f.tag;
                out.html += '>';
            }
            if (e.flags & kBlock)
                out.text += '\n';
            stack.pop_back();
            continue;
        }
        const xmlNode* n = f.next;
        f.next = n->next;
        // All text goes into the HTML, escaped, even under a caption; only non-quiet text goes
        // into the plain text.
        if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content) {
            const std::string_view s(reinterpret_cast<const char*>(n->content));
            AppendEscapedUtf8(s, false, out.html);
            if (f.quiet)
                continue;
            // pending carries whether a space is owed before this node. If it is still set after
            // something was appended, one trailing space is added.
            bool pending = !out.text.empty() && IsBlankByte(s.front());
            const std::size_t before = out.text.size();
            AppendCollapsedText(s, out.text, pending);
            if (pending && out.text.size() > before)
                out.text.push_back(' ');
        } else if (n->type == XML_ELEMENT_NODE) {
            // Advanced before the Drop check, so a dropped element's whole subtree is passed over.
            const int i = f.nextElement;
            f.nextElement = els_[i].end;
            if (!Drop(i, total))
                open(i); // f may dangle from here on
        }
    }
}

// Lines trimmed, blanks inside made single, empty lines dropped.
std::string TidyLines(const std::string& raw) {
    std::string out;
    std::size_t start = 0;
    while (start <= raw.size()) {
        std::size_t end = raw.find('\n', start);
        if (end == std::string::npos)
            end = raw.size();
        const std::string_view line = TrimUtf8(std::string_view(raw).substr(start, end - start));
        if (!line.empty()) {
            if (!out.empty())
                out += '\n';
            bool pending = false;
            AppendCollapsedText(line, out, pending);
        }
        start = end + 1;
    }
    return out;
}

// Picks the element with the highest Final among scored, unskipped ones. Ties keep the earlier
// element, which in pre-order is the outer one. No such element means an empty result.
ArticleBody BodyFinder::Find() {
    ArticleBody body;
    int best = -1;
    float bestScore = 0;
    for (int i = 0; i < static_cast<int>(els_.size()); ++i) {
        if (els_[i].score <= 0 || (els_[i].flags & kSkip))
            continue;
        const float s = Final(i);
        if (best < 0 || s > bestScore)
            best = i, bestScore = s;
    }
    if (best < 0)
        return body;
    // The page's own mark on its body wins when it holds a fair share of the paragraph text.
    int hinted = -1;
    for (int i = 0; i < static_cast<int>(els_.size()); ++i)
        if ((els_[i].flags & kHinted) && els_[i].mass > 0 && (hinted < 0 || els_[i].mass > els_[hinted].mass))
            hinted = i;
    // A hinted element wins with at least half the best element's mass. Example: best mass 800; a
    // hinted mass of 450 is used, 350 is not.
    if (hinted >= 0 && els_[hinted].mass * 2 >= els_[best].mass) {
        float total = els_[hinted].text - els_[hinted].linkText;
        Emit(hinted, total, body);
        return Finish(body, hinted);
    }
    // Bodies cut into parts (by pictures, ads, layout) sit in separate branches: climb while an
    // ancestor holds much more paragraph text without being mostly links.
    for (bool climbed = true; climbed;) {
        climbed = false;
        int up = els_[best].parent;
        // Checks up to five ancestors per round, never the root body at index 0. It stops at the
        // first one whose links exceed 35% of its text. Example: best mass 1000 and grandparent
        // mass 1300 moves best to the grandparent. Each climb moves strictly upward, so the rounds
        // end.
        for (int level = 0; level < 5 && up > 0; ++level, up = els_[up].parent) {
            if (LinkDensity(up) > 0.35f)
                break;
            if (els_[up].mass >= els_[best].mass * 1.25f) {
                best = up;
                climbed = true;
                break;
            }
        }
    }
    // Recomputed because the climb may have changed best.
    bestScore = Final(best);
    // The best element's siblings join it when they carry text of the same kind.
    std::vector<int> chosen;
    const int parent = els_[best].parent;
    if (parent < 0) {
        chosen.push_back(best);
    } else {
        // Example: bestScore 40 gives threshold 10, and 100 gives 20. The loop visits only the
        // parent's direct element children, jumping over subtrees by end.
        const float threshold = std::max(10.0f, bestScore * 0.2f);
        const std::string_view bestClass = AttributeOf(els_[best].node, "class");
        for (int i = parent + 1; i < els_[parent].end; i = els_[i].end) {
            const Element& s = els_[i];
            if (s.flags & (kSkip | kTitle))
                continue;
            bool join = i == best;
            // Negative weight, from a bad name not offset by a good one, keeps a sibling out. A
            // sibling sharing the best element's exact class string gets a bonus of 20% of
            // bestScore.
            if (!join && s.weight >= 0) {
                const float bonus =
                    !bestClass.empty() && AttributeOf(s.node, "class") == bestClass ? bestScore * 0.2f : 0;
                const float density = LinkDensity(i);
                join = (s.score > 0 && Final(i) + bonus >= threshold) ||
                       ((s.flags & kBlock) && s.inlineText >= 80 && density < 0.25f) ||
                       ((s.flags & kBlock) && s.inlineText >= 30 && density == 0 && s.punctuation > 0) ||
                       (s.pictures > 0 && s.text < 60 && s.linkText == 0);
            }
            if (join)
                chosen.push_back(i);
        }
    }
    // The non-link text of all joined parts; Drop measures each element against this.
    float total = 0;
    for (int i : chosen)
        total += els_[i].text - els_[i].linkText;
    for (int i : chosen)
        Emit(i, total, body);
    // One part is its own container; several share their parent as container.
    return Finish(body, chosen.size() == 1 ? chosen.front() : parent);
}

// Tidies the text and rejects it when its weighted length is under 100. Example: 40 CJK characters
// weigh 80 and are rejected; 50 weigh 100 and are kept.
ArticleBody BodyFinder::Finish(ArticleBody& body, int container) const {
    body.text = TidyLines(body.text);
    float length = 0, punctuation = 0;
    Measure(body.text, length, punctuation);
    // Less than a short paragraph is no article (a home page, a list of links).
    if (length < 100)
        return ArticleBody();
    body.container = els_[container].node;
    return std::move(body);
}

// Looks only among the direct children of the root element, so a <body> nested deeper is not
// found.
const xmlNode* BodyElement(const ParsedPage& page) {
    const xmlNode* root = xmlDocGetRootElement(page.Document());
    for (const xmlNode* n = root ? root->children : nullptr; n; n = n->next)
        if (IsElement(n) && NameOf(n) == "body")
            return n;
    return nullptr;
}

} // namespace

// A page without a <body> under its root element gives an empty ArticleBody.
ArticleBody FindArticleBody(const ParsedPage& page) {
    const xmlNode* body = BodyElement(page);
    if (!body)
        return {};
    return BodyFinder(body).Find();
}

} // namespace gleaner
