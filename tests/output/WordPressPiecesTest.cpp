// The WordPress target's pieces that need no site: reading a date-time cell, finding a body's
// pictures, knowing a picture by its first bytes, the settings' columns.

#include "output/PublishSettings.h"
#include "output/WordPressClient.h"
#include "output/WordPressTarget.h"

#include <gtest/gtest.h>

namespace gleaner {
namespace {

TEST(WordPressDate, ReadsTheUsualWaysOfWritingADateTime) {
    const std::pair<const char*, const char*> cases[] = {
        {"2014-3-9 8:5", "2014-03-09T08:05:00"},
        {" 2014/03/09 08:05:10 ", "2014-03-09T08:05:10"},
        {"2014年3月9日 8:05", "2014-03-09T08:05:00"},
        {"2014年3月9日8时5分", "2014-03-09T08:05:00"},
        {"2014-03-09T08:05", "2014-03-09T08:05:00"},
        {"2014-03-09", "2014-03-09T00:00:00"},
        {"2014年3月9日", "2014-03-09T00:00:00"},
        // Nothing a date: no date is sent, WordPress takes the time of the post.
        {"", ""}, {"昨天", ""}, {"2014-13-01", ""}, {"2014-02-30", ""}, {"2015-2-29", ""}, {"2016-2-29", "2016-02-29T00:00:00"}, {"14-3-9", ""},
        {"2014-3-9 25:00", ""}, {"2014-3-9 8:61", ""}, {"2014-3-9 8:5 下午", ""},
    };
    for (const auto& [cell, date] : cases)
        EXPECT_EQ(WordPressDate(FromUtf8(cell)), date) << cell;
}

TEST(FindPictureSources, EverySrcOfAnImgTagWithWhereItStands) {
    const std::string html = "<p>a</p><img src=\"http://h/1.png\" alt=\"<img src=x>\">"
                             "<IMG\nalt=b SRC='http://h/2.gif?a=1&amp;b=2'/><img data-src=\"no\" src=http://h/3.jpg>"
                             "<image src=\"http://h/no.png\"><imgx src=\"no\"><img alt=\"no src\">";
    const std::vector<PictureSource> found = FindPictureSources(html);
    ASSERT_EQ(found.size(), 3u);
    const char* addresses[] = {"http://h/1.png", "http://h/2.gif?a=1&b=2", "http://h/3.jpg"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(found[i].address, addresses[i]);
        // The span is the value as written, so replacing it keeps the rest of the tag.
        const std::string written = html.substr(found[i].at, found[i].size);
        EXPECT_EQ(PlainTermName(written), addresses[i]);
    }
}

TEST(PictureType, KnowsThePicturesWordPressTakesByTheirFirstBytes) {
    const std::pair<std::string, const char*> cases[] = {
        {"\xFF\xD8\xFF\xE0rest", "image/jpeg"},
        {std::string("\x89PNG\r\n\x1A\n\0\0", 10), "image/png"},
        {"GIF89a...", "image/gif"},
        {"GIF87a...", "image/gif"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
        {"BM" + std::string(40, '\0'), "image/bmp"},
        {"<html>404</html>", ""},
        {"", ""},
        {"GIF", ""},
        {"RIFF\x10", ""}, // shorter than the kind's mark
    };
    for (const auto& [bytes, type] : cases)
        EXPECT_EQ(PictureType(bytes), type) << bytes;
}

TEST(ArticleColumns, DedeCmsKeepsTitleAndBodyWordPressReadsItsKeys) {
    PublishSettings s;
    s.titleColumn = "3";
    s.tagColumn = "5";
    const ArticleColumns dede = ArticleColumnsOf(s);
    EXPECT_EQ(std::make_tuple(dede.title, dede.body, dede.time, dede.tags), std::make_tuple(1, 2, 0, 0));
    for (const char* target : {"WordPress", " wordpress "}) {
        s.target = target;
        EXPECT_EQ(TargetOf(s), PublishTargetKind::WordPress) << target;
    }
    s.bodyColumn = " 4 ";
    s.timeColumn = "abc"; // unreadable: the default
    const ArticleColumns wp = ArticleColumnsOf(s);
    EXPECT_EQ(std::make_tuple(wp.title, wp.body, wp.time, wp.tags), std::make_tuple(3, 4, 0, 5));
    s.target = "DedeCMS";
    EXPECT_EQ(TargetOf(s), PublishTargetKind::DedeCms);
}

} // namespace
} // namespace gleaner
