// Item links of list pages and the next page's link, found without rules.

#include "page/ListLinks.h"

#include <gtest/gtest.h>

using namespace gleaner;

namespace {

using Strings = std::vector<std::string>;

// Checks link finding on list pages through two helpers. Each helper decodes a UTF-8 string with
// FromUtf8, parses it into a ParsedPage, and hands it to FindListLinks or NextPageLink. Each test
// feeds raw markup and compares the result with hrefs exactly as written in the markup. The cases
// therefore pin down which group of links wins, its order, the dropping of repeats and when the
// result is empty.
Strings Links(const std::string& html) {
    const Text text = FromUtf8(html);
    const ParsedPage page(text);
    return FindListLinks(page);
}

// An empty string from NextPageLink stands for no next page, as the last two cases expect.
std::string Next(const std::string& html) {
    const Text text = FromUtf8(html);
    const ParsedPage page(text);
    return NextPageLink(page);
}

TEST(ListLinks, TheRepeatedGroupOfArticleTitlesWins) {
    const std::string page =
        "<html><body><div class=\"nav\"><a href=\"/\">首页</a><a href=\"/gn/\">国内新闻频道首页</a>"
        "<a href=\"/gj/\">国际新闻频道首页</a></div>"
        "<div class=\"list\"><ul>"
        "<li class=\"item-1\"><a href=\"/n/101.html\">我市新建三座公园 市民休闲添去处</a><span>03-05</span></li>"
        "<li class=\"item-2\"><a href=\"/n/102.html\">春季招聘会本周六举行 岗位逾万个</a><span>03-04</span></li>"
        "<li class=\"item-3\"><a href=\"n/103.html\">地铁三号线南延段开始试运行</a><span>03-03</span></li>"
        "<li class=\"item-4\"><a href=\"/n/101.html\">我市新建三座公园 市民休闲添去处</a></li>"
        "</ul><div class=\"pages\"><a href=\"list_1.html\">1</a><a href=\"list_2.html\">2</a>"
        "<a href=\"list_2.html\">下一页</a></div></div>"
        "<div class=\"side\"><a href=\"/ad\">广告</a><a href=\"/ad2\">广告二</a></div>"
        "<div class=\"footer\"><a href=\"/about\">关于我们以及联系方式和网站地图</a>"
        "<a href=\"/law\">法律声明以及隐私政策和版权说明</a></div></body></html>";
    // The four-item list beats the nav, pager, side and footer groups. The fourth item repeats
    // 101.html and is dropped, the relative n/103.html is kept unresolved, and the order follows
    // the page.
    EXPECT_EQ(Links(page), (Strings{"/n/101.html", "/n/102.html", "n/103.html"}));
}

TEST(ListLinks, ShortTitlesStillBeatAMenuOfLabels) {
    const std::string page = "<html><body><div><a href=\"/a\">国内新闻</a><a href=\"/b\">国际新闻</a>"
                             "<a href=\"/c\">体育新闻</a><a href=\"/d\">财经新闻</a><a href=\"/e\">科技新闻</a>"
                             "<a href=\"/f\">娱乐新闻</a><a href=\"/g\">汽车新闻</a><a href=\"/h\">房产新闻</a></div>"
                             "<ul class=\"list\"><li><a href=\"/content/1_1.html\">标题1_1</a></li>"
                             "<li><a href=\"/content/1_2.html\">标题1_2</a></li>"
                             "<li><a href=\"/content/1_3.html\">标题1_3</a></li></ul></body></html>";
    // The menu has eight links against the list's three, yet the three links of the ul win, so the
    // larger group does not win on size alone.
    EXPECT_EQ(Links(page), (Strings{"/content/1_1.html", "/content/1_2.html", "/content/1_3.html"}));
}

TEST(ListLinks, PagesWithoutAListGiveNothing) {
    // Text only, an empty page, a list whose link texts are bare digits, and links to javascript:
    // or a fragment must all give an empty list. The page is streamed on failure to show which
    // case broke.
    for (const std::string& page :
         {std::string("<html><body><p>Just text, no links.</p></body></html>"), std::string(""),
          std::string(
              "<ul><li><a href=\"/1\">1</a></li><li><a href=\"/2\">2</a></li><li><a href=\"/3\">3</a></li></ul>"),
          std::string("<a href=\"javascript:void(0)\">A link that leads nowhere at all</a>"
                      "<a href=\"#top\">Another link that leads nowhere at all</a>")})
        EXPECT_EQ(Links(page), Strings{}) << page;
}

TEST(ListLinks, NextPageByRelWordsOrNumbers) {
    const struct {
        const char* page;
        const char* next;
    } cases[] = {
        {"<head><link rel=\"next\" href=\"/a/1_2.html\"></head><body>x</body>", "/a/1_2.html"},
        {"<body><div class=\"page\"><a href=\"1.html\">上一页</a><a href=\"3.html\">下一页</a></div></body>", "3.html"},
        {"<body><a href=\"?p=3\">Next</a></body>", "?p=3"},
        {"<body><div class=\"pages\"><a href=\"a_1.html\">1</a><span>2</span><a href=\"a_3.html\">3</a>"
         "<a href=\"a_4.html\">4</a></div></body>",
         "a_3.html"},
        // The last page: nothing follows.
        {"<body><div class=\"pages\"><a href=\"a_1.html\">1</a><span>2</span></div></body>", ""},
        {"<body><a href=\"javascript:next()\">下一页</a></body>", ""},
    };
    // Each case is wrapped in html tags. The cases cover a rel=next link in the head, a 下一页 label,
    // an English Next, and the number after the current page: the span 2 is followed by a_3.html.
    // When the current page is last, or the href is javascript:, nothing is returned.
    for (const auto& c : cases)
        EXPECT_EQ(Next(std::string("<html>") + c.page + "</html>"), c.next) << c.page;
}

} // namespace
