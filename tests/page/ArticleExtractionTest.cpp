// Articles found without rules: each signal on a small page of its own, boilerplate left out, and
// pages that hold no article or are built to hurt (huge, deep, cut into many pieces).

#include "page/ArticleExtraction.h"
#include "page/ArticleBody.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

using namespace gleaner;

namespace {

// 2024-06-01 00:00:00 UTC: "now" for every test.
constexpr std::time_t kNow = 1717200000;

// Parses UTF-8 HTML into a ParsedPage and extracts with the same kNow for every test, so results
// do not depend on the real clock.
Article Extract(const std::string& htmlUtf8) {
    const Text text = FromUtf8(htmlUtf8);
    const ParsedPage page(text);
    return ExtractArticle(page, kNow);
}

// Converts Text back to UTF-8 for comparison with the literals.
std::string U(const Text& t) {
    return ToUtf8(t);
}

bool Has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// Without a newline, find gives npos and substr keeps the whole string.
std::string FirstLine(const std::string& s) {
    return s.substr(0, s.find('\n'));
}
// Without a newline, rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
std::string LastLine(const std::string& s) {
    return s.substr(s.rfind('\n') + 1);
}

// Four paragraphs with a lazily loaded picture between them (the real address in data-src, a data
// URI in src) and a share bar. The deep-page and huge-page tests reuse this text.
const std::string kEnglishParagraphs =
    "<p>The council voted on Tuesday to rebuild the old bridge, ending a debate that has run, with pauses, for "
    "more than a decade.</p>\n"
    "<p>Engineers said the work would take three years, and that a ferry would carry people across meanwhile.</p>\n"
    "<figure><img data-src=\"/img/bridge.jpg\" src=\"data:image/gif;base64,R0lGOD\" alt=\"The bridge\">"
    "<figcaption>The bridge in 1990.</figcaption></figure>\n"
    "<p>Residents, who had asked for a new crossing for years, welcomed the vote, though some worried about "
    "the cost.</p>\n"
    "<div class=\"share-bar\"><a href=\"/s/fb\">Share on Facebook</a> <a href=\"/s/tw\">Tweet</a></div>\n"
    "<p>The first stones will be laid in spring, the mayor said, once the river is low enough.</p>\n";

const std::string kEnglishPage =
    "<html><head><title>Council votes to rebuild the bridge | The Daily Example</title>"
    "<meta property=\"og:title\" content=\"Council votes to rebuild the bridge\">"
    "<meta property=\"article:published_time\" content=\"2024-03-05T12:30:00+08:00\">"
    "<meta name=\"author\" content=\"Jane Roe\"></head><body>\n"
    "<nav><ul><li><a href=\"/\">Home</a></li><li><a href=\"/news\">News</a></li>"
    "<li><a href=\"/sport\">Sport, results, tables and the rest of what is played in town</a></li></ul></nav>\n"
    "<div id=\"page\"><div class=\"main\"><h1>Council votes to rebuild the bridge</h1>\n"
    "<div class=\"meta\">By Jane Roe, <time datetime=\"2024-03-05\">5 March</time></div>\n"
    "<div class=\"article-body\">" +
    kEnglishParagraphs +
    "<p class=\"copyright\">Copyright 2024 The Daily Example. All rights reserved.</p></div>\n"
    "<div class=\"related\"><h3>Related</h3><ul><li><a href=\"/a/1\">Bridge closed after storm damage</a></li>"
    "<li><a href=\"/a/2\">Ferry service to be expanded, council says</a></li></ul></div>\n"
    "<div id=\"comments\"><div class=\"comment\"><p>I have waited for this bridge for years, and I am glad, "
    "really glad, that the council finally agreed to it. Well done, everyone, and thanks.</p></div>"
    "<div class=\"comment\"><p>Too expensive, in my opinion, and the ferry will be slow, crowded and late, as "
    "it always is, every single day of the week.</p></div></div></div>\n"
    "<aside><p>Most read: a story, another story, and a third one that everybody, it seems, wants to read "
    "today.</p></aside></div>\n"
    "<footer><p>About us, contact, terms, privacy, and everything else that a footer says, with commas, to look "
    "long.</p></footer></body></html>";

TEST(ArticleExtraction, EnglishPageGivesItsPartsWithoutTheBoilerplate) {
    const Article a = Extract(kEnglishPage);
    EXPECT_EQ(U(a.title), "Council votes to rebuild the bridge");
    // "+08:00" is dropped and the clock time is kept as written: 12:30, not the UTC 04:30.
    EXPECT_EQ(U(a.publishTime), "2024-03-05 12:30:00");
    EXPECT_EQ(U(a.author), "Jane Roe");
    const std::string body = U(a.bodyText);
    EXPECT_EQ(FirstLine(body), "The council voted on Tuesday to rebuild the old bridge, ending a debate that has "
                               "run, with pauses, for more than a decade.");
    EXPECT_EQ(LastLine(body), "The first stones will be laid in spring, the mayor said, once the river is low enough.");
    // "Council votes" checks that the heading stays out of the body. "Ferry service" comes only
    // from the related links, because the body says "a ferry" in lower case.
    for (const char* boilerplate : {"Share on", "Tweet", "Copyright", "Related", "Ferry service", "waited for",
                                    "Most read", "About us", "Home", "Council votes"})
        EXPECT_FALSE(Has(body, boilerplate)) << boilerplate << " in\n" << body;
    // A caption stays with its picture in the HTML; the text is the article's own.
    EXPECT_FALSE(Has(body, "The bridge in 1990."));
    const std::string html = U(a.bodyHtml);
    // The picture stays, with the address it loads late from.
    EXPECT_TRUE(Has(html, "<img src=\"/img/bridge.jpg\" alt=\"The bridge\"><figcaption>The bridge in 1990.")) << html;
    EXPECT_TRUE(Has(html, "<p>Residents, who had asked")) << html;
    // No class attribute survives anywhere, and the share bar is gone as a whole.
    EXPECT_FALSE(Has(html, "class=")) << html;
    EXPECT_FALSE(Has(html, "share")) << html;
}

// The body is text separated by br, with full-width indentation and an ad div inside it. The info
// line carries the date, source, author and a read count.
const std::string kChinesePage =
    "<html><head><meta charset=\"utf-8\"><title>我市新建三座公园 市民休闲添去处_新闻中心_某某网</title></head><body>"
    "<div class=\"top\"><a href=\"/\">首页</a> | <a href=\"/news/\">新闻</a> | <a href=\"/ty/\">体育</a></div>"
    "<div class=\"wrap\"><div class=\"left\"><h1 class=\"title\">我市新建三座公园 市民休闲添去处</h1>"
    "<div class=\"info\">2024年03月05日 08:15 &nbsp; 来源：某某日报 &nbsp; 作者：张三 &nbsp; 阅读：1024</div>"
    "<div class=\"content\" id=\"zoom\">"
    "　　本报讯 今年，我市在城东、城南和城西各新建一座公园，总面积达到一百二十公顷，预计五月全部开放。<br>"
    "　　据市园林局介绍，三座公园均设有步道、儿童游乐区和健身设施，其中城东公园还保留了原有的湿地。<br>"
    "<img src=\"/uploads/park.jpg\"><br><div>广告</div>"
    "　　市民李女士说，家门口有了公园，以后散步、带孩子玩都方便多了，希望能早日开放。"
    "</div><div class=\"editor\">责任编辑：王五</div>"
    "<div class=\"share\">分享到：<a href=\"#\">微博</a><a href=\"#\">微信</a></div>"
    "<div class=\"xgxw\"><h4>相关新闻</h4><ul><li><a href=\"/n/1.html\">城北公园改造工程即将启动</a></li>"
    "<li><a href=\"/n/2.html\">我市公园数量三年翻一番</a></li></ul></div></div>"
    "<div class=\"right\"><ul><li><a href=\"/n/3.html\">热点：今年春季旅游市场持续升温</a></li></ul></div></div>"
    "<div class=\"foot\">版权所有 某某网 未经授权禁止转载</div></body></html>";

TEST(ArticleExtraction, ChinesePageGivesItsPartsFromTheLinesByTheTitle) {
    const Article a = Extract(kChinesePage);
    EXPECT_EQ(U(a.title), "我市新建三座公园 市民休闲添去处");
    // "2024年03月05日 08:15" becomes "2024-03-05 08:15:00": zero-padded, with seconds added.
    EXPECT_EQ(U(a.publishTime), "2024-03-05 08:15:00");
    EXPECT_EQ(U(a.source), "某某日报");
    EXPECT_EQ(U(a.author), "张三");
    const std::string body = U(a.bodyText);
    // The leading full-width spaces are gone from the first line.
    EXPECT_EQ(FirstLine(body),
              "本报讯 今年，我市在城东、城南和城西各新建一座公园，总面积达到一百二十公顷，预计五月全部开放。");
    EXPECT_EQ(LastLine(body), "市民李女士说，家门口有了公园，以后散步、带孩子玩都方便多了，希望能早日开放。");
    // "来源" shows the info line is left out; "广告" shows the div inside the content is dropped.
    for (const char* boilerplate : {"分享到", "相关新闻", "城北公园", "热点", "版权所有", "首页", "来源", "广告"})
        EXPECT_FALSE(Has(body, boilerplate)) << boilerplate << " in\n" << body;
    EXPECT_TRUE(Has(U(a.bodyHtml), "<img src=\"/uploads/park.jpg\">"));
}

// An older site laid out in tables: no heading element, the body a table cell with line breaks.
const std::string kTablePage =
    "<html><head><meta charset=\"utf-8\"><title>关于开展2024年春季植树活动的通知 - 某某市人民政府</title></head>\n"
    "<body><table width=\"100%\"><tr><td><a href=\"/\">网站首页</a> <a href=\"/zwgk/\">政务公开</a> <a "
    "href=\"/bsfw/\">办事服务</a></td></tr></table>\n"
    "<table width=\"1000\" align=\"center\"><tr><td width=\"200\" valign=\"top\"><ul><li><a "
    "href=\"/a\">通知公告</a></li><li><a href=\"/b\">政策文件</a></li></ul></td>\n"
    "<td valign=\"top\"><table width=\"100%\"><tr><td align=\"center\" "
    "class=\"bt\">关于开展2024年春季植树活动的通知</td></tr>\n"
    "<tr><td align=\"center\">发布日期：2024-03-01　　来源：市林业局　　浏览次数：<span>328</span></td></tr>\n"
    "<tr><td "
    "class=\"nr\">各区县人民政府，市政府各部门：<br>"
    "　　为进一步推进国土绿化，改善城市生态环境，经市政府同意，决定于三月开展全市春季植树活动。现将有关事项通知如下：<"
    "br>　　一、活动时间：2024年3月9日至3月31日。<br>"
    "　　二、活动地点：各区县自行确定，原则上选择城市周边荒山、河道两岸等区域。<br>"
    "　　三、有关要求：各单位要高度重视，精心组织，确保活动安全有序，植树成活率达到百分之九十以上。<br><p "
    "align=\"right\">某某市人民政府办公室<br>2024年2月28日</p></td></tr>\n"
    "<tr><td align=\"right\">【<a href=\"javascript:window.print()\">打印本页</a>】【<a "
    "href=\"javascript:window.close()\">关闭窗口</a>】</td></tr></table></td></tr></table>\n"
    "<table><tr><td "
    "align=\"center\">主办：某某市人民政府办公室　版权所有　备案号：某ICP备12345678号</td></tr></table></body></"
    "html>\n";

// The title comes from the cell with class bt, and the body from the cell with class nr.
TEST(ArticleExtraction, TableLayoutGivesTheCellAndTheLinesByTheTitleCell) {
    const Article a = Extract(kTablePage);
    EXPECT_EQ(U(a.title), "关于开展2024年春季植树活动的通知");
    // Only a date appears on the page, so no time is added, unlike the "08:15:00" case above.
    EXPECT_EQ(U(a.publishTime), "2024-03-01");
    EXPECT_EQ(U(a.source), "市林业局");
    const std::string body = U(a.bodyText);
    EXPECT_EQ(FirstLine(body), "各区县人民政府，市政府各部门：");
    // The signature date inside the right-aligned paragraph still counts as body, so the body runs
    // to the end of the cell.
    EXPECT_EQ(LastLine(body), "2024年2月28日");
    for (const char* boilerplate : {"打印", "关闭", "版权所有", "政务公开", "浏览次数"})
        EXPECT_FALSE(Has(body, boilerplate)) << boilerplate << " in\n" << body;
    // The body HTML is wrapped in a div, although its source was a td.
    EXPECT_EQ(U(a.bodyHtml).substr(0, 5), "<div>");
}

TEST(ArticleExtraction, ThePagesOwnHintsWinOverLongerText) {
    // JSON-LD names the headline, time and author; itemprop marks the body, though a longer block of
    // text sits beside it.
    const std::string page =
        "<html><head><title>Home page of the site</title><script type=\"application/ld+json\">"
        "{\"@context\":\"https://schema.org\",\"@graph\":[{\"@type\":\"WebSite\",\"name\":\"Site\"},"
        "{\"@type\":\"NewsArticle\",\"headline\":\"Quiet \\u00e9t\\u00e9 ahead\",\"datePublished\":"
        "\"2023-07-01T09:05:07Z\",\"author\":[{\"@type\":\"Person\",\"name\":\"Ann Lee\"}]}]}</script></head><body>"
        "<div><div itemprop=\"articleBody\"><p>Forecasters expect, for once, a quiet summer, with little rain "
        "and mild heat.</p><p>Farmers, however, are worried about the wells, which are low.</p></div>"
        "<div class=\"promo\"><p>Subscribe now, and save, because our offers, as everyone knows, are the best, "
        "the cheapest, the finest, the most generous, and the only ones that count, in town and beyond.</p>"
        "<p>Offers end soon, so hurry, hurry, hurry, before they are gone, gone, gone, and never, ever, back."
        "</p></div></div></body></html>";
    const Article a = Extract(page);
    EXPECT_EQ(U(a.title), "Quiet été ahead");
    EXPECT_EQ(U(a.publishTime), "2023-07-01 09:05:07");
    EXPECT_EQ(U(a.author), "Ann Lee");
    // Exactly the two itemprop paragraphs, joined by one newline; nothing from the longer promo
    // block.
    EXPECT_EQ(U(a.bodyText), "Forecasters expect, for once, a quiet summer, with little rain and mild heat.\n"
                             "Farmers, however, are worried about the wells, which are low.");
}

TEST(ArticleExtraction, TitleIsTheHeadingTheWindowTitleRepeats) {
    const struct {
        const char* head;
        const char* body;
        const char* title;
    } cases[] = {
        // An h1 that names the site loses to the one the window title repeats.
        {"<title>Storm hits the coast - Example News</title>", "<h1>Example News</h1><h1>Storm hits the coast</h1>",
         "Storm hits the coast"},
        // No heading: the window title without its site part.
        {"<title>大雨今晚抵达本市_天气_某某网</title>", "<p>x</p>", "大雨今晚抵达本市"},
        // og:title when no heading agrees.
        {"<title>Some Site</title><meta property=\"og:title\" content=\"What og says\">", "<h2>Latest</h2>",
         "What og says"},
        // A lone h1 when nothing else says.
        {"", "<h1>Only heading</h1>", "Only heading"},
    };
    for (const auto& c : cases) {
        // Each case is wrapped in a minimal html/head/body page.
        const Article a = Extract(std::string("<html><head>") + c.head + "</head><body>" + c.body + "</body></html>");
        EXPECT_EQ(U(a.title), c.title) << c.head << c.body;
    }
}

// The cases cover a full-width colon and space, "记者" marking the author while "编辑" does not, the
// "文/" prefix, English "By", and a line that names neither author nor source.
TEST(ArticleExtraction, BylinesAsPagesPrintThem) {
    const struct {
        const char* line;
        const char* author;
        const char* source;
    } cases[] = {
        {"来源：新华社　作者：李四", "李四", "新华社"},
        {"2024-01-02 来源: 人民网 | 记者 王五 编辑：赵六", "王五", "人民网"},
        {"文/陈七 发布时间：2024-01-02", "陈七", ""},
        {"By Mary Major", "Mary Major", ""},
        {"Posted in News", "", ""},
    };
    for (const auto& c : cases) {
        // Each byline sits in a div between a short h1 and a one-sentence paragraph.
        const Article a = Extract(std::string("<html><body><h1>标题在这里啊</h1><div>") + c.line +
                                  "</div><p>正文。</p></body></html>");
        EXPECT_EQ(U(a.author), c.author) << c.line;
        EXPECT_EQ(U(a.source), c.source) << c.line;
    }
}

TEST(ArticleExtraction, PagesWithoutAnArticleGiveAnEmptyBody) {
    // A home page of 40 link headlines: a lot of text, but all of it links.
    std::string home = "<html><head><title>Example</title></head><body><h1>Example</h1><ul>";
    for (int i = 0; i < 40; ++i)
        home += "<li><a href=\"/a/" + std::to_string(i) + "\">A headline of a story, number " + std::to_string(i) +
                ", with some words</a></li>";
    home += "</ul></body></html>";
    // Besides the link list: an empty body, an empty string, one paragraph too short, and stray
    // bytes with bare markup characters. All must give empty text and empty HTML.
    for (const std::string& page : {home, std::string("<html><body></body></html>"), std::string(""),
                                    std::string("<p>Short.</p>"), std::string("\xff\xfe<<<>>>&&&")}) {
        const Article a = Extract(page);
        EXPECT_EQ(a.bodyText, "") << page.substr(0, 80);
        EXPECT_EQ(a.bodyHtml, "");
    }
}

// Forty parts, each followed by an ad link, inside one story div.
TEST(ArticleExtraction, BodyCutByFortyAdsIsJoinedWithoutThem) {
    std::string page = "<html><body><h1>Long read</h1><div class=\"story\">";
    for (int i = 1; i <= 40; ++i) {
        page += "<div class=\"part\"><p>Part " + std::to_string(i) +
                " of the story goes on, sentence after sentence, clause after clause, as long reads do.</p></div>";
        page += "<div class=\"ad\"><a href=\"/buy/" + std::to_string(i) + "\">Buy one, get one free!</a></div>";
    }
    page += "</div><div class=\"footer\"><a href=\"/\">Home</a></div></body></html>";
    const Article a = Extract(page);
    const std::string body = U(a.bodyText);
    // The trailing space keeps "Part 1" from matching "Part 10" to "Part 19".
    EXPECT_EQ(FirstLine(body).substr(0, 7), "Part 1 ");
    EXPECT_EQ(LastLine(body).substr(0, 8), "Part 40 ");
    // Forty lines joined by 39 newlines, so every part is present and none is doubled.
    EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 39);
    EXPECT_FALSE(Has(body, "Buy one"));
}

TEST(ArticleExtraction, DeepAndHugePagesEndWithTheirBody) {
    // 10,000 nested elements around the article.
    std::string deep = "<html><body>";
    // Ten thousand levels of div; the paragraphs at the bottom must still be found.
    for (int i = 0; i < 10000; ++i)
        deep += "<div>";
    deep += kEnglishParagraphs;
    for (int i = 0; i < 10000; ++i)
        deep += "</div>";
    deep += "</body></html>";
    Article a = Extract(deep);
    EXPECT_TRUE(Has(U(a.bodyText), "The first stones will be laid in spring"));

    // About 50 MiB, most of it the data of an inline script and a long comment.
    std::string huge = "<html><body><div class=\"post\">" + kEnglishParagraphs + "</div><script>var d = [";
    // Script data up to 30 MiB, then an HTML comment up to 50 MiB. The comment's paragraphs read
    // like prose with commas, yet being commented out they must not be taken as the body.
    while (huge.size() < (30u << 20))
        huge += "\"0123456789abcdef\",";
    huge += "];</script><!--";
    while (huge.size() < (50u << 20))
        huge += "<p>commented out, with commas, </p>";
    huge += "--></body></html>";
    a = Extract(huge);
    // The first 40 characters of the council paragraph show that the real post div won.
    EXPECT_EQ(FirstLine(U(a.bodyText)).substr(0, 40), "The council voted on Tuesday to rebuild ");
}

} // namespace
