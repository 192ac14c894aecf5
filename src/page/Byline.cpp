// Author and source: the page's metadata first, then the labels printed by the title.

#include "page/Byline.h"

#include "page/DomText.h"

#include <libxml/tree.h>

#include <array>

namespace gleaner {
namespace {

using namespace detail;

// A value that contains a slash, or starts with "http" or "//", is taken as an address rather than
// a name.
bool LooksLikeAddress(std::string_view s) {
    return s.substr(0, 4) == "http" || s.substr(0, 2) == "//" || s.find('/') != std::string_view::npos;
}

std::string Collapsed(std::string_view s) {
    std::string out;
    bool pending = false;
    AppendCollapsedText(s, out, pending);
    return std::string(TrimUtf8(out));
}

// "By Jane Doe and John Roe" -> "Jane Doe and John Roe".
std::string WithoutBy(std::string s) {
    // Only a leading "by " or "by:", in any case, is cut, so a name like "Byron" stays whole.
    const std::string lower = LowerCopy(s.substr(0, 3));
    if (lower == "by " || lower == "by:")
        s = std::string(TrimUtf8(std::string_view(s).substr(3)));
    return s;
}

// Each of these ends a labelled value: a double space, a line end, bars, brackets, the start of
// another label, or Chinese or ASCII clause punctuation.
const std::vector<std::string_view> kStops = {
    "  ",   "\n",   "|",        "丨",   "｜",   "【",   "[",    "(",    "（", "发布", "时间", "日期", "来源",
    "作者", "编辑", "责任编辑", "记者", "浏览", "阅读", "点击", "字号", "，", "。",   "；",   ";"};

} // namespace

std::string LabelledValue(std::string_view text, const std::vector<std::string_view>& labels) {
    // The label found earliest in the text wins, not the first label in the list. At equal
    // positions the earlier-listed label is kept, because p < at is strict.
    std::size_t at = std::string_view::npos, labelSize = 0;
    for (std::string_view label : labels) {
        const std::size_t p = text.find(label);
        if (p < at)
            at = p, labelSize = label.size();
    }
    if (at == std::string_view::npos)
        return {};
    std::string_view rest = text.substr(at + labelSize);
    // The colon and blanks after the label.
    for (;;) {
        // This strips any run of the two three-byte sequences, ASCII colons, spaces and slashes,
        // in any order.
        if (rest.substr(0, 3) == "：" || rest.substr(0, 3) == "\xE3\x80\x80")
            rest.remove_prefix(3);
        else if (!rest.empty() && (rest[0] == ':' || rest[0] == ' ' || rest[0] == '/'))
            rest.remove_prefix(1);
        else
            break;
    }
    // The value ends at 60 bytes or at the first stop, whichever comes sooner. Example: "作者：张三
    // 来源：X" leaves "张三 来源：X" after the label; the space at byte 6 is the stop, so the value is
    // "张三".
    std::size_t end = std::min<std::size_t>(rest.size(), 60);
    for (std::string_view stop : kStops) {
        const std::size_t p = rest.find(stop);
        if (p < end)
            end = p;
    }
    // Whole characters only.
    while (end > 0 && end < rest.size() && (static_cast<unsigned char>(rest[end]) & 0xC0) == 0x80)
        --end;
    std::string value(TrimUtf8(rest.substr(0, end)));
    while (!value.empty() && (value.back() == ':' || value.back() == ','))
        value.pop_back();
    return value;
}

Byline FindByline(const ParsedPage& page, const std::vector<JsonValue>& ld, std::string_view nearTitle) {
    Byline b;
    // The JSON-LD author is tried first, and an address found there is discarded.
    b.author = Collapsed(JsonLdText(ld, "author"));
    if (LooksLikeAddress(b.author))
        b.author.clear();
    std::string metaAuthor, metaSource, itemAuthor, relAuthor;
    const xmlNode* root = xmlDocGetRootElement(page.Document());
    // One walk covers the whole document with script and style subtrees skipped. Each of the three
    // kinds below keeps the first value it finds.
    for (const xmlNode* n = root; n;) {
        bool descend = IsElement(n);
        if (IsElement(n)) {
            const std::string_view name = NameOf(n);
            if (name == "script" || name == "style") {
                descend = false;
            } else if (name == "meta") {
                // The name attribute is read before property, so a meta tag with both is keyed by
                // name.
                std::string key = LowerCopy(AttributeOf(n, "name"));
                if (key.empty())
                    key = LowerCopy(AttributeOf(n, "property"));
                const std::string content = Collapsed(AttributeOf(n, "content"));
                if ((key == "author" || key == "article:author" || key == "dc.creator" || key == "byl") &&
                    metaAuthor.empty() && !LooksLikeAddress(content))
                    metaAuthor = WithoutBy(content);
                else if ((key == "source" || key == "og:source" || key == "article:source") && metaSource.empty())
                    metaSource = content;
            } else if (itemAuthor.empty() && AttributeOf(n, "itemprop") == "author") {
                const std::string_view content = AttributeOf(n, "content");
                // The author comes from the content attribute when present, else from up to 200 of
                // the element's text. More than 120 bytes is taken as more than a name, and the
                // value is dropped.
                itemAuthor = WithoutBy(Collapsed(content.empty() ? std::string_view(TextOf(n, 200)) : content));
                if (itemAuthor.size() > 120)
                    itemAuthor.clear();
            } else if (relAuthor.empty() && name == "a" && AttributeOf(n, "rel") == "author") {
                relAuthor = Collapsed(TextOf(n, 200));
            }
        }
        if (descend && n->children) {
            n = n->children;
            continue;
        }
        while (n && n != root && !n->next)
            n = n->parent;
        if (!n || n == root)
            break;
        n = n->next;
    }
    // After JSON-LD, the priority is the author meta tag, then itemprop, then rel="author".
    for (const std::string* candidate : {&metaAuthor, &itemAuthor, &relAuthor})
        if (b.author.empty())
            b.author = *candidate;
    if (b.author.empty())
        b.author =
            LabelledValue(nearTitle, {"作者：", "作者:", "作者 ", "文／", "文/", "记者：", "记者:", "记者 ", "撰文："});
    if (b.author.empty()) {
        // "By Jane Doe" at the start of a line.
        std::size_t start = 0;
        // Only lines of 4 to 79 bytes that start with "by " in any case are tried, and the first
        // one that yields a name wins.
        while (start < nearTitle.size() && b.author.empty()) {
            std::size_t end = nearTitle.find('\n', start);
            if (end == std::string_view::npos)
                end = nearTitle.size();
            const std::string_view line = TrimUtf8(nearTitle.substr(start, end - start));
            if (line.size() > 3 && line.size() < 80 && LowerCopy(line.substr(0, 3)) == "by ")
                b.author = LabelledValue(line, {"By ", "by ", "BY "});
            start = end + 1;
        }
    }
    // Unlike the author, the source prefers the label printed near the title over the meta tag.
    b.source = LabelledValue(nearTitle, {"来源：", "来源:", "来源 ", "出处：", "稿源：", "Source:"});
    if (b.source.empty())
        b.source = metaSource;
    return b;
}

} // namespace gleaner
