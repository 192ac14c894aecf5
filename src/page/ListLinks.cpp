// Item links grouped by the shape of their place in the page, in one walk over the document.

#include "page/ListLinks.h"

#include "page/DomText.h"

#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <unordered_map>

namespace gleaner {
namespace {

using namespace detail;

// Decides which elements FindListLinks skips along with their whole subtree. These are page
// furniture by tag name, any element whose lower-cased class or id contains one of the listed
// words, or a landmark role. Matching is by substring, so "pagination" is caught by "pag",
// "friendlinks" by "friend", and "header-title" by "header".
bool Boilerplate(const xmlNode* e) {
    const std::string_view name = NameOf(e);
    if (name == "nav" || name == "footer" || name == "header" || name == "aside" || name == "script" ||
        name == "style" || name == "noscript" || name == "select" || name == "form")
        return true;
    for (std::string_view attribute : {"class", "id"}) {
        const std::string lower = LowerCopy(AttributeOf(e, attribute));
        for (std::string_view word : {"nav", "menu", "footer", "breadcrumb", "pag", "copyright", "crumb", "toolbar",
                                      "header", "topbar", "friend", "links"})
            if (ContainsLower(lower, word))
                return true;
    }
    const std::string_view role = AttributeOf(e, "role");
    return role == "navigation" || role == "contentinfo" || role == "banner";
}

// A tag with its class, digits left out: item-1 and item-2 are the same kind of element.
void AppendShape(const xmlNode* e, std::string& out) {
    // One level of the shape key, with a '<' closing each level. For example, <div
    // class="item-12"> appends "div.item-<", so item-1 and item-2 give the same key.
    out += NameOf(e);
    const std::string_view cls = AttributeOf(e, "class");
    if (!cls.empty()) {
        out += '.';
        for (char c : cls)
            if (!(c >= '0' && c <= '9'))
                out += c;
    }
    out += '<';
}

// Counts each decoded character except spaces, and counts a CJK character twice. For example, "新闻
// ab" weighs 2+2+1+1 = 6, so a short Chinese title weighs as much as a Latin one with twice the
// letters.
float Weighted(std::string_view s) {
    float length = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t step = 1;
        const char32_t c = DecodeAt(s, i, step);
        i += step;
        if (c != ' ')
            length += IsCjk(c) ? 2.0f : 1.0f;
    }
    return length;
}

// Rejects an empty or fragment-only address and the javascript:, mailto: and tel: schemes in any
// case. Only the first 11 bytes are lowered, which is the length of "javascript:", the longest
// prefix tested.
bool UsableHref(std::string_view href) {
    href = TrimUtf8(href);
    if (href.empty() || href[0] == '#')
        return false;
    const std::string lower = LowerCopy(href.substr(0, 11));
    return lower.rfind("javascript:", 0) != 0 && lower.rfind("mailto:", 0) != 0 && lower.rfind("tel:", 0) != 0;
}

constexpr std::array<std::string_view, 14> kPagingWords = {
    "下一页", "上一页", "下页", "上页", "首页", "尾页", "末页", "更多", "more", "next", "prev", "previous", "»", "«"};

// True when the lower-cased text equals a paging word, or is under 16 bytes and contains one. So
// "more >>" counts, while a long title that happens to contain "next" does not. A text of only
// digits and spaces also counts, and so does the empty text, because std::all_of is true on it.
bool PagingOrLabel(const std::string& text) {
    const std::string lower = LowerCopy(text);
    for (std::string_view w : kPagingWords)
        if (lower == w || (lower.size() < 16 && ContainsLower(lower, w)))
            return true;
    return std::all_of(lower.begin(), lower.end(), [](char c) { return (c >= '0' && c <= '9') || c == ' '; });
}

// hrefs keeps document order and duplicates. length sums each link's capped weight. first is the
// order index of the group's first link and breaks score ties.
struct Group {
    std::vector<std::string> hrefs;
    float length = 0;
    int first = 0;
};

// Steps to the next node in document order; descend false skips node's subtree.
const xmlNode* Next(const xmlNode* n, const xmlNode* root, bool descend) {
    // Text and other non-element nodes are never descended into. The climb stops at root, so
    // nothing outside root's subtree is returned.
    if (descend && IsElement(n) && n->children)
        return n->children;
    while (n && n != root && !n->next)
        n = n->parent;
    return !n || n == root ? nullptr : n->next;
}

const xmlNode* Body(const ParsedPage& page) {
    // Only direct children of the root element are searched. A page with no such body yields no
    // list links.
    const xmlNode* root = xmlDocGetRootElement(page.Document());
    for (const xmlNode* n = root ? root->children : nullptr; n; n = n->next)
        if (NameOf(n) == "body")
            return n;
    return nullptr;
}

} // namespace

std::vector<std::string> FindListLinks(const ParsedPage& page) {
    const xmlNode* body = Body(page);
    if (!body)
        return {};
    std::unordered_map<std::string, Group> groups;
    // Counts every <a> reached, usable or not, so Group::first reflects position in the page.
    int order = 0;
    for (const xmlNode* n = body->children; n;) {
        if (!IsElement(n)) {
            n = Next(n, body, false);
            continue;
        }
        if (Boilerplate(n)) {
            n = Next(n, body, false);
            continue;
        }
        // Non-link elements are entered; a link itself is left with descend false at the end of
        // the loop, so links nested in a link are never seen.
        if (NameOf(n) != "a") {
            n = Next(n, body, true);
            continue;
        }
        const std::string_view href = AttributeOf(n, "href");
        // At most 400 bytes of link text, trimmed; a link without text falls back to its title
        // attribute.
        std::string text(TrimUtf8(TextOf(n, 400)));
        if (text.empty())
            text = std::string(TrimUtf8(AttributeOf(n, "title")));
        if (UsableHref(href) && !PagingOrLabel(text)) {
            std::string shape;
            int depth = 0;
            // At most five levels from the link up, stopping below body. For example,
            // "a<li.item<ul.news<div.list-<" for a link three levels below such a div.
            for (const xmlNode* up = n; up && up != body && depth < 5; up = up->parent, ++depth)
                AppendShape(up, shape);
            Group& g = groups[shape];
            if (g.hrefs.empty())
                g.first = order;
            g.hrefs.emplace_back(TrimUtf8(href));
            // Each text's weight is capped at 80, so one long text cannot carry a group.
            g.length += std::min(Weighted(text), 80.0f);
        }
        ++order;
        n = Next(n, body, false);
    }
    const Group* best = nullptr;
    float bestScore = 0;
    for (const auto& [shape, g] : groups) {
        const float mean = g.length / static_cast<float>(g.hrefs.size());
        // A list, not one link; of titles rather than labels: short texts count for less.
        if (g.hrefs.size() < 2 || mean < 6)
            continue;
        // Articles have numbered addresses (ids, dates) far more often than sections and menus.
        const auto numbered = std::count_if(g.hrefs.begin(), g.hrefs.end(), [](const std::string& h) {
            return std::any_of(h.begin(), h.end(), [](char c) { return c >= '0' && c <= '9'; });
        });
        // Score = total weight × min(mean/20, 1) × (0.2 + 0.8 × share of hrefs containing a
        // digit). For example, 10 links weighing 200 in all (mean 20) with 8 numbered give 200 × 1
        // × 0.84 = 168. Equal scores go to the group met first, so the result does not depend on
        // the map's order.
        const float score = g.length * std::min(mean / 20, 1.0f) *
                            (0.2f + 0.8f * static_cast<float>(numbered) / static_cast<float>(g.hrefs.size()));
        if (!best || score > bestScore || (score == bestScore && g.first < best->first))
            best = &g, bestScore = score;
    }
    std::vector<std::string> out;
    if (!best)
        return out;
    // Keeps the first occurrence of each address; the search is linear per address.
    for (const std::string& href : best->hrefs)
        if (std::find(out.begin(), out.end(), href) == out.end())
            out.push_back(href);
    return out;
}

std::string NextPageLink(const ParsedPage& page) {
    const xmlNode* root = xmlDocGetRootElement(page.Document());
    std::string byText, byRel;
    const xmlNode* current = nullptr; // the page number that is no link
    std::vector<const xmlNode*> numbered;
    // One walk over the whole document, head included, so a <link rel="next"> in the head is
    // found.
    for (const xmlNode* n = root; n; n = Next(n, root, true)) {
        if (!IsElement(n))
            continue;
        const std::string_view name = NameOf(n);
        if ((name == "link" || name == "a") && LowerCopy(AttributeOf(n, "rel")) == "next" &&
            UsableHref(AttributeOf(n, "href")) && byRel.empty())
            byRel = TrimUtf8(AttributeOf(n, "href"));
        if (name == "a" && UsableHref(AttributeOf(n, "href"))) {
            const std::string text = LowerCopy(TrimUtf8(TextOf(n, 100)));
            if (byText.empty() && (text == "下一页" || text == "下页" || text == "下一頁" || text == "next" ||
                                   text == "next page" || text == "next »" || text == "»" || text == "›" ||
                                   text == "下一页>" || text == "下一页 >" || text == "下一页»" || text == "[下一页]"))
                byText = TrimUtf8(AttributeOf(n, "href"));
            // Links whose text is one to five digits are candidates for the page after the current
            // one.
            if (!text.empty() && text.size() < 6 &&
                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
                numbered.push_back(n);
        } else if ((name == "span" || name == "b" || name == "strong" || name == "em" || name == "li") && !current) {
            const std::string text(TrimUtf8(TextOf(n, 20)));
            const std::string cls = LowerCopy(AttributeOf(n, "class"));
            // The current page is the first span, b, strong, em or li whose text is one to four
            // digits and whose first child is not a link. An li needs a class containing "active"
            // or "current".
            if (!text.empty() && text.size() < 5 &&
                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                (name != "li" || ContainsLower(cls, "active") || ContainsLower(cls, "current")) && n->children &&
                !(IsElement(n->children) && NameOf(n->children) == "a"))
                current = n;
        }
    }
    if (!byRel.empty())
        return byRel;
    if (!byText.empty())
        return byText;
    if (current) {
        // Both texts are short runs of digits, so std::stoi cannot fail here. A link counts only
        // if it sits near the current mark: same parent, its grandparent is the mark's parent (<li
        // class="active">3</li><li><a>4</a></li>), or its parent is the mark's grandparent.
        const int want = std::stoi(std::string(TrimUtf8(TextOf(current, 20)))) + 1;
        for (const xmlNode* a : numbered)
            if (std::stoi(std::string(TrimUtf8(TextOf(a, 20)))) == want && a->parent &&
                (a->parent == current->parent || a->parent->parent == current->parent ||
                 a->parent == current->parent->parent))
                return std::string(TrimUtf8(AttributeOf(a, "href")));
    }
    return {};
}

} // namespace gleaner
