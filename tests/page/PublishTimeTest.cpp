// Publish times: the printed forms, what is refused, and which of a page's dates is taken.

#include "page/PublishTime.h"

#include <gtest/gtest.h>

using namespace gleaner;

namespace {

constexpr std::time_t kNow = 1717200000; // 2024-06-01 00:00:00 UTC

TEST(PublishTime, PrintedFormsAreNormalised) {
    const struct {
        const char* text;
        const char* time;
    } cases[] = {
        {"2024-03-05 12:30", "2024-03-05 12:30:00"},
        {"2024年3月5日", "2024-03-05"},
        {"2024年03月05日 12时30分", "2024-03-05 12:30:00"},
        {"2024/3/5", "2024-03-05"},
        {"2024.03.05 07:08:09", "2024-03-05 07:08:09"},
        {"发布时间：2024-03-05 12:30:45 来源：某报", "2024-03-05 12:30:45"},
        {"2024-03-05T12:30:00+08:00", "2024-03-05 12:30:00"},
        {"March 5, 2024", "2024-03-05"},
        {"Updated Mar. 5th, 2024 at 3:04 pm", "2024-03-05 15:04:00"},
        {"5 March 2024", "2024-03-05"},
        {"2024-06-02", "2024-06-02"}, // tomorrow somewhere east of here
        // Refused: in the future, before 1990, no such day, part of a longer number, no date.
        {"2099-01-01", ""},
        {"2024-06-03", ""},
        {"1989-12-31", ""},
        {"2023-02-29", ""},
        {"2024-13-01", ""},
        {"120240305", ""},
        {"ID 12024-03-05", ""},
        {"no date here", ""},
        {"", ""},
        // The first date that can be one is taken.
        {"活动时间：2099-10-01 发布：2024-02-29", "2024-02-29"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseDateTime(c.text, kNow), c.time) << c.text;
}

std::string Find(const std::string& html) {
    const Text text = FromUtf8(html);
    const ParsedPage page(text);
    const auto ld = ReadJsonLd(page);
    return FindPublishTime(page, ld, nullptr, kNow);
}

TEST(PublishTime, MetadataComesFirstThenLabelledText) {
    const struct {
        const char* page;
        const char* time;
    } cases[] = {
        {"<head><meta name=\"pubdate\" content=\"2024-01-02 03:04\"></head><body><time>2023-01-01</time></body>",
         "2024-01-02 03:04:00"},
        {"<body><span itemprop=\"datePublished\" content=\"2022-05-06\">6 May</span><time>2021-01-01</time></body>",
         "2022-05-06"},
        {"<body><time datetime=\"2021-01-01T10:00\">1 Jan</time></body>", "2021-01-01 10:00:00"},
        // A future date in the metadata is no publish time: the label's date is taken.
        {"<head><meta property=\"article:published_time\" content=\"2031-01-01\"></head><body><p>活动截止：2030-12-31"
         "</p><p>发布时间：2024-04-01 10:00</p></body>",
         "2024-04-01 10:00:00"},
        {"<body><p>Nothing dated.</p></body>", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Find(std::string("<html>") + c.page + "</html>"), c.time) << c.page;
}

} // namespace
