// Publish times: metadata first (JSON-LD, article:published_time and its kin, itemprop, <time>),
// then labelled dates (发布时间：…) and the first date after the title, then labelled dates anywhere.

#include "page/PublishTime.h"

#include "page/DomText.h"

#include <libxml/tree.h>

#include <array>
#include <cstdio>
#include <regex>

namespace gleaner {
namespace {

using namespace detail;

struct Found {
    int year = 0, month = 0, day = 0, hour = -1, minute = 0, second = 0;
};

// Gregorian rule: 2000 is a leap year, 1900 and 2100 are not.
bool LeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Checks only ranges. hour -1 (no time of day) passes because only hour > 23 is refused. The date
// is packed as YYYYMMDD and compared with the UTC date of now plus one day. Example: now at
// 2024-03-05 UTC gives latest 20240306, so 2024-03-06 is kept and 2024-03-07 is refused.
bool Valid(const Found& f, std::time_t now) {
    // February is given 29 days here; the leap-year check below refuses 29 February in other
    // years.
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (f.year < 1990 || f.month < 1 || f.month > 12 || f.day < 1 || f.day > kDays[f.month - 1])
        return false;
    if (f.month == 2 && f.day == 29 && !LeapYear(f.year))
        return false;
    // A second of 60 is let through for a leap second.
    if (f.hour > 23 || f.minute > 59 || f.second > 60)
        return false;
    // Up to the day after today: the page's zone may be ahead of ours.
    const std::time_t limit = now + 24 * 3600;
    std::tm t{};
    gmtime_r(&limit, &t);
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections.
    const long latest = (t.tm_year + 1900L) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday;
    return f.year * 10000L + f.month * 100 + f.day <= latest;
}

// hour -1 selects the date-only form. Example: {2024, 3, 5, -1} gives "2024-03-05"; with hour 9
// and minute 30 it gives "2024-03-05 09:30:00". The regexes take at most four year digits, so 32
// bytes are enough.
std::string Format(const Found& f) {
    char buffer[32];
    if (f.hour < 0)
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", f.year, f.month, f.day);
    else
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                      f.second);
    return buffer;
}

// Compares only the first three letters, case-blind: "September" and "Sept." both give 9. An
// unknown name gives 0, which Valid refuses.
int MonthOf(std::string name) {
    static constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                            "jul", "aug", "sep", "oct", "nov", "dec"};
    name = LowerCopy(name.substr(0, 3));
    for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (name == kMonths[i])
            return static_cast<int>(i) + 1;
    return 0;
}

// -1 for a group that took no part in the match.
int Number(const std::ssub_match& m) {
    return m.matched ? std::stoi(m.str()) : -1;
}

// h is the hour group's index; minute and second follow it. ampm is the am/pm group's index, with
// 0 meaning there is none. Example: "3:15 pm" gives hour 15; "12:05 am" gives hour 0. The minute
// group is required whenever the hour matched, so minute never stays -1.
void TimeOfDay(const std::smatch& m, std::size_t h, Found& f, std::size_t ampm = 0) {
    if (!m[h].matched)
        return;
    f.hour = Number(m[h]);
    f.minute = Number(m[h + 1]);
    f.second = m[h + 2].matched ? Number(m[h + 2]) : 0;
    if (ampm && m[ampm].matched) {
        const char c = LowerAscii(m[ampm].str()[0]);
        if (c == 'p' && f.hour < 12)
            f.hour += 12;
        else if (c == 'a' && f.hour == 12)
            f.hour = 0;
    }
}

// The whole time is optional, so a bare date still matches. It always adds three groups (hour,
// minute, optional second), which become groups 4 to 6 after a date's three. Both ASCII and
// full-width colons and the CJK hour/minute characters are accepted.
const std::string kTime =
    R"((?:\s*(?:T|at|,)?\s*(\d{1,2})\s*(?::|：|时|點|点)\s*(\d{1,2})(?:\s*(?::|：|分)\s*(\d{1,2}))?)?)";
const std::string kMonthName = R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]*\.?)";

// Year first, e.g. "2024年3月5日 12:30" gives 2024, 3, 5 and 12:30; "2024.3.5" works as well.
const std::regex& NumericDate() {
    static const std::regex r(R"((\d{4})\s*(?:-|/|\.|年)\s*(\d{1,2})\s*(?:-|/|\.|月)\s*(\d{1,2})(?:\s*日)?)" + kTime,
                              std::regex::optimize);
    return r;
}
// Groups: 1 month name, 2 day, 3 year, 4–6 time, 7 am/pm, e.g. "March 5th, 2024 at 9:30 pm".
const std::regex& MonthFirst() {
    static const std::regex r(kMonthName + R"(\s+(\d{1,2})(?:st|nd|rd|th)?,?\s+(\d{4}))" + kTime +
                                  R"(\s*([ap]\.?m\.?)?)",
                              std::regex::icase | std::regex::optimize);
    return r;
}
// Same groups as MonthFirst but with the day first: "5 March 2024".
const std::regex& DayFirst() {
    static const std::regex r(R"((\d{1,2})(?:st|nd|rd|th)?\s+)" + kMonthName + R"(,?\s+(\d{4}))" + kTime +
                                  R"(\s*([ap]\.?m\.?)?)",
                              std::regex::icase | std::regex::optimize);
    return r;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The earliest valid date of text, formatted; pos (when given) receives where it starts.
std::string EarliestDate(std::string_view text, std::time_t now, std::size_t* pos = nullptr) {
    // Dates stand early in the texts looked at; a bound keeps the matcher's work small.
    const std::string s(text.substr(0, 4096));
    // bestAt is npos until a date is found. Each later regex then only looks for a date that
    // starts earlier.
    std::string best;
    std::size_t bestAt = std::string::npos;
    auto consider = [&](const std::regex& r, auto read) {
        for (auto it = std::sregex_iterator(s.begin(), s.end(), r); it != std::sregex_iterator(); ++it) {
            const std::smatch& m = *it;
            const auto at = static_cast<std::size_t>(m.position(0));
            // Matches come in order of position, so nothing after this one can start earlier than
            // the best.
            if (at >= bestAt)
                break;
            // Part of a longer number is no date.
            if (at > 0 && IsDigit(s[at - 1]))
                continue;
            const std::size_t end = at + static_cast<std::size_t>(m.length(0));
            // Example: "2024-03-0512" is refused here, because the match ends before the digit
            // '1'.
            if (end < s.size() && IsDigit(s[end]))
                continue;
            Found f;
            read(m, f);
            // Only the first valid match of each regex counts; an invalid one (e.g. a month of 13)
            // lets the search go on.
            if (Valid(f, now)) {
                best = Format(f);
                bestAt = at;
                break;
            }
        }
    };
    consider(NumericDate(), [](const std::smatch& m, Found& f) {
        f.year = Number(m[1]), f.month = Number(m[2]), f.day = Number(m[3]);
        TimeOfDay(m, 4, f);
    });
    // A numeric date at offset 0 cannot be beaten, so the month-name searches are skipped.
    if (bestAt != 0) {
        consider(MonthFirst(), [](const std::smatch& m, Found& f) {
            f.month = MonthOf(m[1].str()), f.day = Number(m[2]), f.year = Number(m[3]);
            TimeOfDay(m, 4, f, 7);
        });
        consider(DayFirst(), [](const std::smatch& m, Found& f) {
            f.day = Number(m[1]), f.month = MonthOf(m[2].str()), f.year = Number(m[3]);
            TimeOfDay(m, 4, f, 7);
        });
    }
    if (pos)
        *pos = bestAt;
    return best;
}

// Walks the document in order from node (excluded) on.
const xmlNode* NextInOrder(const xmlNode* n, bool descend) {
    // Pre-order step. With descend false, the node's own subtree is skipped. The walk climbs
    // parents until one has a next sibling, so it continues past the starting subtree to the
    // document's end and then returns null.
    if (descend && IsElement(n) && n->children)
        return n->children;
    while (n && !n->next)
        n = n->parent;
    return n ? n->next : nullptr;
}

bool SkippedForText(const xmlNode* n) {
    const std::string_view name = NameOf(n);
    return name == "script" || name == "style" || name == "noscript" || name == "template";
}

// Each colon label is listed with both the full-width and the ASCII colon.
constexpr std::array<std::string_view, 12> kLabels = {"发布时间", "发表时间", "发布日期",  "时间：",
                                                      "时间:",    "日期：",   "日期:",     "发表于",
                                                      "发布于",   "更新时间", "Published", "Posted"};

// The date that follows a label such as 发布时间： in text, searched from the first label on.
std::string LabelledDate(std::string_view text, std::time_t now) {
    // first is the earliest position of any label in text.
    std::size_t first = std::string_view::npos;
    for (std::string_view label : kLabels)
        first = std::min(first, text.find(label));
    while (first != std::string_view::npos) {
        std::size_t at = std::string_view::npos;
        // Each label's date is looked for only in the 120 bytes starting at the label; a date
        // anywhere in that window counts.
        const std::string date = EarliestDate(text.substr(first, 120), now, &at);
        if (!date.empty())
            return date;
        std::size_t next = std::string_view::npos;
        for (std::string_view label : kLabels) {
            // Searching from first + 1 finds the next label, which may be a later occurrence of
            // the same one.
            const std::size_t p = text.find(label, first + 1);
            next = std::min(next, p);
        }
        first = next;
    }
    return {};
}

} // namespace

std::string NormaliseDateTime(std::string_view utf8, std::time_t now) {
    return EarliestDate(utf8, now);
}

namespace {

// The text from node first (included) on in document order.
std::string TextFrom(const xmlNode* first, std::size_t limit) {
    // pending is shared across text nodes so that AppendCollapsedText can join their white space.
    // limit is checked only between nodes, so the output can exceed it by one node's text.
    std::string out;
    bool pending = false;
    for (const xmlNode* n = first; n && out.size() < limit;) {
        if (IsElement(n)) {
            if (SkippedForText(n)) {
                n = NextInOrder(n, false);
                continue;
            }
            const std::string_view name = NameOf(n);
            if (name == "br" || name == "p" || name == "div" || name == "li" || name == "h1" || name == "h2" ||
                name == "td" || name == "tr" || name == "span" || name == "time") {
                // Block tags start a new line; span, time and td add two blanks. Nothing is added
                // at the start or after a newline.
                if (!out.empty() && out.back() != '\n')
                    out += (name == "span" || name == "time" || name == "td") ? "  " : "\n";
                pending = false;
            }
        } else if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content) {
            AppendCollapsedText(reinterpret_cast<const char*>(n->content), out, pending);
        }
        n = NextInOrder(n, true);
    }
    return out;
}

} // namespace

std::string TextAfter(const xmlNode* from, std::size_t limit) {
    // Starts after from's whole subtree, so the title's own text is left out.
    return TextFrom(NextInOrder(from, false), limit);
}

std::string FindPublishTime(const ParsedPage& page, const std::vector<JsonValue>& ld, const xmlNode* title,
                            std::time_t now) {
    // JSON-LD comes first: datePublished, then dateCreated.
    for (std::string_view key : {"datePublished", "dateCreated"}) {
        const std::string date = NormaliseDateTime(JsonLdText(ld, key), now);
        if (!date.empty())
            return date;
    }
    static constexpr std::array<std::string_view, 18> kMetaNames = {"article:published_time",
                                                                    "og:published_time",
                                                                    "datepublished",
                                                                    "pubdate",
                                                                    "publishdate",
                                                                    "publish_date",
                                                                    "publication_date",
                                                                    "publish-date",
                                                                    "article.published",
                                                                    "sailthru.date",
                                                                    "parsely-pub-date",
                                                                    "dc.date.issued",
                                                                    "dcterms.created",
                                                                    "dc.date",
                                                                    "date",
                                                                    "og:release_date",
                                                                    "article:published",
                                                                    "weibo: article:create_at"};
    // Metadata, <time> and itemprop elements in one walk, kept by the rank of what names them.
    std::string best;
    // Meta names rank 0..17, itemprop elements rank 18, and 20 means nothing found yet. Only
    // better ranks are tried, so the first of equal rank stays. Example: og:published_time (rank
    // 1) is later replaced by article:published_time (rank 0), but not the reverse.
    std::size_t bestRank = kMetaNames.size() + 2;
    std::string firstTime, titleTime;
    const xmlNode* root = xmlDocGetRootElement(page.Document());
    // Without a title every node counts as after it, so the first dated <time> also becomes
    // titleTime.
    bool afterTitle = title == nullptr;
    for (const xmlNode* n = root; n; n = NextInOrder(n, true)) {
        if (n == title)
            afterTitle = true;
        if (!IsElement(n) || SkippedForText(n))
            continue;
        const std::string_view name = NameOf(n);
        if (name == "meta") {
            // The key comes from property, then name, then itemprop.
            std::string key = LowerCopy(AttributeOf(n, "property"));
            if (key.empty())
                key = LowerCopy(AttributeOf(n, "name"));
            if (key.empty())
                key = LowerCopy(AttributeOf(n, "itemprop"));
            for (std::size_t rank = 0; rank < kMetaNames.size() && rank < bestRank; ++rank)
                if (key == kMetaNames[rank]) {
                    const std::string date = NormaliseDateTime(AttributeOf(n, "content"), now);
                    if (!date.empty())
                        best = date, bestRank = rank;
                }
        } else if (AttributeOf(n, "itemprop") == "datePublished" && bestRank > kMetaNames.size()) {
            std::string date = NormaliseDateTime(AttributeOf(n, "datetime"), now);
            if (date.empty())
                date = NormaliseDateTime(AttributeOf(n, "content"), now);
            if (date.empty())
                date = NormaliseDateTime(TextOf(n, 200), now);
            if (!date.empty())
                best = date, bestRank = kMetaNames.size();
        } else if (name == "time" && (firstTime.empty() || (titleTime.empty() && afterTitle))) {
            std::string date = NormaliseDateTime(AttributeOf(n, "datetime"), now);
            if (date.empty())
                date = NormaliseDateTime(TextOf(n, 200), now);
            if (!date.empty()) {
                if (firstTime.empty())
                    firstTime = date;
                if (afterTitle && titleTime.empty())
                    titleTime = date;
            }
        }
    }
    // Fallback order: metadata, the <time> after the title, dated text after the title, the first
    // <time>, labels in the body.
    if (!best.empty())
        return best;
    if (!titleTime.empty())
        return titleTime;
    // The dated text by the title: a labelled date first, else the first date.
    if (title) {
        const std::string near = TextAfter(title, 1500);
        std::string date = LabelledDate(near, now);
        if (date.empty())
            date = NormaliseDateTime(near, now);
        if (!date.empty())
            return date;
    }
    if (!firstTime.empty())
        return firstTime;
    const xmlNode* body = nullptr;
    // If several children are named body, the last one wins.
    for (const xmlNode* n = root ? root->children : nullptr; n; n = n->next)
        if (NameOf(n) == "body")
            body = n;
    if (!body || !body->children)
        return {};
    // No title to go by: a labelled date anywhere early in the page.
    const std::string text = TextFrom(body->children, 200000);
    return LabelledDate(text, now);
}

} // namespace gleaner
