// The title: headings compared with what the page's metadata calls it, letters, digits and CJK
// characters only, so punctuation and blanks do not spoil a match.

#include "page/ArticleTitle.h"

#include "page/DomText.h"

#include <libxml/tree.h>

#include <array>
#include <cctype>

namespace gleaner {
namespace {

using namespace detail;

// Lowered letters, digits and other characters above U+2FFF (CJK): what two titles share.
std::string Key(std::string_view s) {
    // Example: "Hello, World!" gives "helloworld". ASCII letters and digits are lowered.
    // Characters from U+00C0 up to U+1FFF, and from U+3000 up, keep their UTF-8 bytes. Everything
    // else is dropped, such as ASCII punctuation, blanks, and marks between U+2000 and U+2FFF like
    // dashes.
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t step = 1;
        const char32_t c = DecodeAt(s, i, step);
        if ((c < 0x80 && std::isalnum(static_cast<int>(c))) || c >= 0x3000 || (c >= 0xC0 && c < 0x2000))
            out.append(c < 0x80 ? std::string(1, LowerAscii(static_cast<char>(c))) : std::string(s.substr(i, step)));
        i += step;
    }
    return out;
}

// Only direct children of head are searched. The property and name values are lowered before
// comparing, so key must be given in lower case. The first match wins; the result is empty when
// head is null or nothing matches.
std::string MetaContent(const xmlNode* head, std::string_view key) {
    for (const xmlNode* n = head ? head->children : nullptr; n; n = n->next) {
        if (!IsElement(n) || NameOf(n) != "meta")
            continue;
        if (LowerCopy(AttributeOf(n, "property")) == key || LowerCopy(AttributeOf(n, "name")) == key)
            return std::string(TrimUtf8(AttributeOf(n, "content")));
    }
    return {};
}

// Runs of white space are made single by AppendCollapsedText, then the result is trimmed at both
// ends.
std::string Collapsed(std::string_view s) {
    std::string out;
    bool pending = false;
    AppendCollapsedText(s, out, pending);
    return std::string(TrimUtf8(out));
}

// WithoutSiteName applies these one after another. The dashes and bars include their spaces, so
// hyphenated words stay whole, while "_" and the full-width bars split wherever they appear.
constexpr std::array<std::string_view, 10> kSeparators = {" | ", " - ",  " – ", " — ", "_",
                                                          "｜",  " :: ", " » ", "丨",  " · "};

} // namespace

std::string WithoutSiteName(const std::string& title) {
    // The longest part between separators; the first of equals, where the article comes first.
    std::vector<std::string_view> parts{title};
    // Each separator splits every part made by the separators before it, so mixed separators, as
    // in "A - B | C", end as three parts.
    for (std::string_view sep : kSeparators) {
        std::vector<std::string_view> next;
        for (std::string_view part : parts) {
            std::size_t start = 0, at;
            while ((at = part.find(sep, start)) != std::string_view::npos) {
                next.push_back(part.substr(start, at - start));
                start = at + sep.size();
            }
            next.push_back(part.substr(start));
        }
        parts = std::move(next);
    }
    std::string_view best;
    std::size_t bestKey = 0;
    // Parts are weighed by Key length, so punctuation and blanks do not count, and the strict >
    // keeps the first of equal parts. Example: "Rain falls_News_Site" splits into keys of 9, 4 and
    // 4 bytes, so "Rain falls" wins.
    for (std::string_view part : parts) {
        const std::size_t k = Key(part).size();
        if (k > bestKey)
            best = part, bestKey = k;
    }
    // When no part holds a letter, digit or CJK character, the title comes back untouched.
    return bestKey ? std::string(TrimUtf8(best)) : title;
}

ArticleTitle FindArticleTitle(const ParsedPage& page, const std::vector<JsonValue>& ld) {
    // Only direct children of the root element count as head and body. A missing one leaves its
    // pointer null, and the loops below then do nothing.
    const xmlNode* root = xmlDocGetRootElement(page.Document());
    const xmlNode *head = nullptr, *body = nullptr;
    for (const xmlNode* n = root ? root->children : nullptr; n; n = n->next) {
        if (NameOf(n) == "head")
            head = n;
        else if (NameOf(n) == "body")
            body = n;
    }
    std::string window;
    for (const xmlNode* n = head ? head->children : nullptr; n; n = n->next)
        if (IsElement(n) && NameOf(n) == "title") {
            window = Collapsed(TextOf(n, 2000));
            break;
        }
    // The metadata title is og:title, else the JSON-LD headline, else twitter:title.
    std::string meta = MetaContent(head, "og:title");
    if (meta.empty())
        meta = Collapsed(JsonLdText(ld, "headline"));
    if (meta.empty())
        meta = MetaContent(head, "twitter:title");
    const std::string windowKey = Key(window), metaKey = Key(meta);

    // Headings in document order: the first h1 .. h3 (h1 first) that the titles repeat.
    struct Heading {
        const xmlNode* node;
        std::string text;
        int level;
    };
    std::vector<Heading> headings;
    // A walk without recursion collects at most 60 non-empty h1 to h3 headings in document order.
    for (const xmlNode* n = body; n && headings.size() < 60;) {
        if (IsElement(n)) {
            const std::string_view name = NameOf(n);
            // The script, style, nav and footer subtrees are skipped whole: the walk climbs to the
            // next sibling instead of descending.
            if (name == "script" || name == "style" || name == "nav" || name == "footer") {
                while (n && n != body && !n->next)
                    n = n->parent;
                if (!n || n == body)
                    break;
                n = n->next;
                continue;
            }
            if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '3') {
                std::string t = Collapsed(TextOf(n, 1000));
                if (!t.empty())
                    headings.push_back({n, std::move(t), name[1] - '0'});
            }
        }
        // Any two-letter element beginning with h is not entered, so text nested inside a heading
        // is not collected a second time.
        if (IsElement(n) && n->children && !(NameOf(n).size() == 2 && NameOf(n)[0] == 'h')) {
            n = n->children;
            continue;
        }
        // The walk climbs until an ancestor has a next sibling; reaching body ends it.
        while (n && n != body && !n->next)
            n = n->parent;
        if (!n || n == body)
            break;
        n = n->next;
    }
    // Of the headings of one level the titles repeat, the one that covers most of them.
    for (int level = 1; level <= 3; ++level) {
        const Heading* best = nullptr;
        std::size_t bestSize = 0;
        for (const Heading& h : headings) {
            if (h.level != level)
                continue;
            const std::string k = Key(h.text);
            // Keys under 4 bytes are too short to trust. A heading must also be longer than the
            // best so far, so the first of equal length stays.
            if (k.size() < 4 || k.size() <= bestSize)
                continue;
            // A heading matches when the window title contains its key, or when its key and the
            // metadata key contain one another. Example: window "Rain falls_News" contains the key
            // of the h1 "Rain falls!".
            if ((!windowKey.empty() && windowKey.find(k) != std::string::npos) ||
                (!metaKey.empty() && (metaKey.find(k) != std::string::npos || k.find(metaKey) != std::string::npos)))
                best = &h, bestSize = k.size();
        }
        if (best)
            return {best->text, best->node};
    }
    // The element that shows a title: a heading, else the first short element whose whole text it is
    // (a table cell, a div with a class of its own).
    auto headingFor = [&](const std::string& text) -> const xmlNode* {
        const std::string k = Key(text);
        if (k.empty())
            return nullptr;
        for (const Heading& h : headings)
            if (Key(h.text) == k)
                return h.node;
        int budget = 20000; // elements looked at; the title is printed near the top
        // budget counts the elements visited; when it runs out, the search returns null.
        for (const xmlNode* n = body; n && --budget > 0;) {
            bool descend = IsElement(n) && NameOf(n) != "script" && NameOf(n) != "style";
            if (descend && NameOf(n) != "body" && NameOf(n) != "title") {
                // Text is read only up to twice the title's size plus 16 bytes, which keeps reads
                // of large elements short.
                const std::string t = TextOf(n, text.size() * 2 + 16);
                if (t.size() <= text.size() * 2 + 16 && Key(t) == k) {
                    // The innermost element with that text.
                    const xmlNode* inner = n;
                    // The search descends while some element child keys to the same text, so a
                    // wrapper div yields the heading or cell inside it.
                    for (bool deeper = true; deeper;) {
                        deeper = false;
                        for (const xmlNode* c = inner->children; c; c = c->next)
                            if (IsElement(c) && Key(TextOf(c, text.size() * 2 + 16)) == k) {
                                inner = c;
                                deeper = true;
                                break;
                            }
                    }
                    return inner;
                }
                // A descendant's text is no longer than this element's, and a key is never longer
                // than its text. A subtree with less text than the key therefore cannot hold the
                // title, so it is skipped.
                if (t.size() < k.size())
                    descend = false;
            }
            if (descend && n->children) {
                n = n->children;
                continue;
            }
            while (n && n != body && !n->next)
                n = n->parent;
            if (!n || n == body)
                break;
            n = n->next;
        }
        return nullptr;
    };
    // When no heading matched, a metadata title wins and is paired with the element that shows it,
    // if there is one.
    if (!meta.empty()) {
        return {meta, headingFor(meta)};
    }
    // A lone h1 is taken as the title. With several h1s or none, the window title without its site
    // part is used.
    int h1s = 0;
    for (const Heading& h : headings)
        h1s += h.level == 1;
    if (h1s == 1)
        for (const Heading& h : headings)
            if (h.level == 1)
                return {h.text, h.node};
    const std::string t = WithoutSiteName(window);
    return {t, headingFor(t)};
}

} // namespace gleaner
