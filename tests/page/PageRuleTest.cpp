// The rule kinds applied to pages: what each gives, scoped to an element, the refusals, and pages
// that must neither crash nor hang.

#include "page/PageRule.h"

#include <gtest/gtest.h>

using namespace gleaner;

namespace {

// Converts each extracted Text to UTF-8 so the expectations can be written as UTF-8 literals and
// compared as std::string; order is kept, and no input gives an empty vector.
std::vector<std::string> Utf8(const std::vector<Text>& values) {
    std::vector<std::string> out;
    for (const Text& v : values)
        out.push_back(ToUtf8(v));
    return out;
}

// Uses EXPECT_TRUE rather than ASSERT_TRUE, so a rule that fails to compile is reported with its
// text and problem message, and the test still goes on with the returned rule.
PageRule Compiled(const std::string& ruleUtf8) {
    PageRule rule;
    Text problem;
    EXPECT_TRUE(rule.Compile(FromUtf8(ruleUtf8), problem)) << ruleUtf8 << ": " << ToUtf8(problem);
    return rule;
}

using Values = std::vector<std::string>;

// Three posts with different shapes. p1 has a root-relative link, a nested <b> and padded,
// multi-line text. p2 has a relative link, an extra data-u attribute and escaped entities. p3 has
// no link at all.
const char* const kPage =
    "<html><head><title> 标题 一 </title></head><body>\n"
    "<div class=\"post\" id=\"p1\"><h2><a href=\"/a/1.html\">第一篇</a></h2>\n"
    "  <p class=\"body\">  正文\n  一 <b>粗</b>  尾  </p><span class=\"date\">2024-01-02</span></div>\n"
    "<div class=\"post\" id=\"p2\"><h2><a href=\"a/2.html\" data-u=\"/u2\">第二篇</a></h2>\n"
    "  <p class=\"body\">正文二 &amp; &lt;b&gt;</p></div>\n"
    "<div class=\"post\" id=\"p3\"><h2>没有链接</h2></div>\n"
    "</body></html>";

TEST(PageRule, EachKindTakesItsValues) {
    const Text page = FromUtf8(kPage);
    // Plain css text is trimmed and its whitespace collapsed (" 标题 一 " gives "标题 一"), while xpath
    // string() and between: keep the raw spaces. A selector group answers in document order, so
    // title comes before span.date. A rule without a prefix is a regular expression: with a
    // capture group the group is given ("/a/1.html"), without one the whole match is.
    const struct {
        const char* rule;
        Values values;
    } cases[] = {
        {"css:title", {"标题 一"}},
        {"css:p.body", {"正文 一 粗 尾", "正文二 & <b>"}},
        {"css:div.post p::text", {"正文\n  一", "尾", "正文二 & <b>"}},
        {"css:h2 a::attr(href)", {"/a/1.html", "a/2.html"}},
        {"css:h2 a::attr(data-u)", {"/u2"}},
        {"css:h2::attr(nothing)", {}},
        {"css:#p2 p::html", {"正文二 &amp; &lt;b&gt;"}},
        {"css:#p1 p::html", {"  正文\n  一 <b>粗</b>  尾  "}},
        {"css:span.date, title", {"标题 一", "2024-01-02"}},
        {"xpath://div[@class='post']/h2", {"第一篇", "第二篇", "没有链接"}},
        {"xpath://a/@href", {"/a/1.html", "a/2.html"}},
        {"xpath://p/text()", {"正文\n  一", "尾", "正文二 & <b>"}},
        {"xpath:count(//div)", {"3"}},
        {"xpath:string(//title)", {" 标题 一 "}},
        {"xpath://span[@class='none']/text()", {}},
        {"xpath://h2/a[1]::html", {"第一篇", "第二篇"}},
        {"xpath:boolean(//p)", {"true"}},
        {"between:<title>|</title>", {" 标题 一 "}},
        {"between:<TITLE>|</nothing>", {}},
        {"<h2><a href=\"([^\"]+)\"", {"/a/1.html", "a/2.html"}},
        {"<span class=\"date\">[0-9-]+", {"<span class=\"date\">2024-01-02"}},
    };
    for (const auto& c : cases) {
        // A new subject is built for each case, so each rule is evaluated against its own
        // PageSubject.
        const PageSubject subject(page);
        EXPECT_EQ(Utf8(Compiled(c.rule).Values(subject)), c.values) << c.rule;
    }
}

TEST(PageRule, AddressesComeFromLinksAndChosenAttributes) {
    const Text page = FromUtf8(kPage);
    const PageSubject subject(page);
    // A selected link gives its href as written, relative or not; no address is resolved against a
    // base.
    EXPECT_EQ(Utf8(Compiled("css:h2 a").Addresses(subject)), (Values{"/a/1.html", "a/2.html"}));
    // An element without href gives the first link inside it; one without any gives nothing.
    EXPECT_EQ(Utf8(Compiled("css:div.post").Addresses(subject)), (Values{"/a/1.html", "a/2.html"}));
    // Only the second link carries data-u, so only one address comes back.
    EXPECT_EQ(Utf8(Compiled("css:a::attr(data-u)").Addresses(subject)), (Values{"/u2"}));
    EXPECT_EQ(Utf8(Compiled("xpath://a/@href").Addresses(subject)), (Values{"/a/1.html", "a/2.html"}));
}

TEST(PageRule, FieldsInsideAnElementAreScopedToIt) {
    const Text page = FromUtf8(kPage);
    const PageSubject subject(page);
    // The three div.post elements become items, and every rule below is evaluated with one of them
    // as its scope.
    const auto items = Compiled("css:div.post").Elements(subject);
    ASSERT_EQ(items.size(), 3u);
    const struct {
        const char* rule;
        Values first, second;
    } cases[] = {
        {"css:h2", {"第一篇"}, {"第二篇"}},
        {"css:a::attr(href)", {"/a/1.html"}, {"a/2.html"}},
        {"xpath:.//p", {"正文 一 粗 尾"}, {"正文二 & <b>"}},
        {"xpath:@id", {"p1"}, {"p2"}},
        // Not relative: the whole page, as in XPath.
        {"xpath://title", {"标题 一"}, {"标题 一"}},
        {"between:<h2>|</h2>", {"<a href=\"/a/1.html\">第一篇</a>"}, {"<a href=\"a/2.html\" data-u=\"/u2\">第二篇</a>"}},
        {"id=\"(p\\d)\"", {"p1"}, {"p2"}},
    };
    for (const auto& c : cases) {
        const PageRule rule = Compiled(c.rule);
        EXPECT_EQ(Utf8(rule.Values(subject, items[0])), c.first) << c.rule;
        EXPECT_EQ(Utf8(rule.Values(subject, items[1])), c.second) << c.rule;
    }
    // The third argument caps the count of values; items[0] holds a single p anyway.
    EXPECT_EQ(Utf8(Compiled("css:p").Values(subject, items[0], 1)), (Values{"正文 一 粗 尾"}));
    // p3 has no paragraph, so the scoped rule finds nothing rather than falling back to the whole
    // page.
    EXPECT_TRUE(Compiled("css:p").Values(subject, items[2]).empty());
    // Only elements are items.
    EXPECT_TRUE(Compiled("css:a::attr(href)").Elements(subject).empty());
    // A regular expression matches text, not elements, so it yields no items.
    EXPECT_TRUE(Compiled("<div>").Elements(subject).empty());
}

TEST(PageRule, RulesThatCannotWorkAreRefusedWithAReason) {
    const struct {
        const char* rule;
        const char* says;
    } cases[] = {
        {"css:div[", "第5个字符"},         {"css:", "没有选择器"},
        {"css:p:hover-ish", "不认识的伪类"}, {"xpath://p[", "XPath有误"},
        {"xpath:nofunction(//p)", "XPath有误"}, {"xpath://x:p", "XPath有误"},
        {"xpath:$undefined", "XPath有误"},   {"xpath:", "没有表达式"},
        {"between:only-start", "开始标记|结束标记"}, {"between:|end", "开始标记|结束标记"},
        {"(unclosed", "个字符)"},
    };
    for (const auto& c : cases) {
        PageRule rule;
        Text problem;
        EXPECT_FALSE(rule.Compile(FromUtf8(c.rule), problem)) << c.rule;
        // Only a substring of the Chinese problem text is checked, such as a character position or
        // the expected form "开始标记|结束标记".
        EXPECT_NE(ToUtf8(problem).find(c.says), std::string::npos) << c.rule << ": " << ToUtf8(problem);
    }
    PageRule empty;
    Text problem;
    // An empty rule is accepted, and below it yields no values on a full page.
    EXPECT_TRUE(empty.Compile({}, problem));
    EXPECT_TRUE(empty.Values(PageSubject(FromUtf8(kPage))).empty());
}

TEST(PageRule, RawBytesOfThePageComeBackUnchanged) {
    // A byte that is no GB18030 character survives the trip through UTF-8 and libxml2.
    const Text page = "<p class=x>\x81 abc\xA1\xA1</p>";
    const PageSubject subject(page);
    // The bytes are compared raw, without ToUtf8, so any change to the stray 0x81 or the 0xA1 pair
    // would fail here.
    EXPECT_EQ(Compiled("css:p").Values(subject), (std::vector<Text>{"\x81 abc\xA1\xA1"}));
}

TEST(PageRule, HardPagesNeitherCrashNorHang) {
    // 10,000 nested elements: the text stays, the nesting is flattened.
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "<div><span>";
    deep += "<b id=x>deep</b>";
    for (int i = 0; i < 10000; ++i)
        deep += "</span></div>";
    {
        const Text page = deep;
        const PageSubject subject(page);
        // Each round opens two elements, a div and a span. A parse cut at kMaxParsedDepth levels
        // therefore keeps half that many divs.
        EXPECT_EQ(Compiled("css:div").Elements(subject).size(), static_cast<std::size_t>(kMaxParsedDepth / 2));
        // The innermost text still reaches the body's string after the cut.
        EXPECT_EQ(Utf8(Compiled("xpath:string(//body)").Values(subject)), (Values{"deep"}));
        EXPECT_EQ(Compiled("css:div::html").Values(subject, nullptr, 1).size(), 1u);
    }
    // No <html>, no tags at all, nothing.
    for (const char* bare : {"<p>bare</p>", "bare", ""}) {
        const Text page = bare;
        const PageSubject subject(page);
        // Even an empty page gives exactly one body value, the empty Text. A bare word or a lone
        // <p> gives "bare".
        EXPECT_EQ(Compiled("css:body").Values(subject), (std::vector<Text>{std::string_view(bare).find("bare") !=
                                                                                       std::string_view::npos
                                                                                   ? Text("bare")
                                                                                   : Text()}));
    }
    // 100,000 selected elements, and a page of 50 MiB.
    std::string many = "<ul>";
    // The li elements are never closed, so the parser must close each one itself before the next
    // begins.
    for (int i = 0; i < 100000; ++i)
        many += "<li><a href=\"/" + std::to_string(i) + "\">" + std::to_string(i) + "</a>";
    many += "</ul>";
    {
        const Text page = many;
        const PageSubject subject(page);
        const std::vector<Text> all = Compiled("css:li a::attr(href)").Values(subject);
        ASSERT_EQ(all.size(), 100000u);
        // The last value is "/99999", so all 100,000 results keep document order.
        EXPECT_EQ(all.back(), "/99999");
        // A null element with a cap of 1 searches the whole page and stops at the first li, whose
        // text is "0".
        EXPECT_EQ(Compiled("css:li").Values(subject, nullptr, 1), (std::vector<Text>{"0"}));
    }
    std::string big;
    const std::string paragraph = "<p>" + std::string(1000, 'x') + "</p>\n";
    // 50u << 20 is 52,428,800 bytes. Each paragraph is 1,008 bytes (1,000 x's, 3 + 4 bytes of
    // tags, one line feed), so the loop ends after 52,013 paragraphs.
    while (big.size() < (50u << 20))
        big += paragraph;
    big += "<p id=last>end</p>";
    const Text page = big;
    const PageSubject subject(page);
    // The id selector must still reach the single element placed after all that text.
    EXPECT_EQ(Utf8(Compiled("css:#last").Values(subject)), (Values{"end"}));
}

} // namespace

TEST(PageRule, AutoTakesThePartsOfThePagesArticle) {
    const Text page = FromUtf8(
        "<html><head><title>公园开放_新闻_某网</title></head><body><div class=\"nav\"><a href=\"/\">首页</a></div>"
        "<h1>公园开放</h1><div>发布时间：2024-03-05 08:00 来源：某报 作者：李四</div>"
        "<div class=\"content\"><p>城东公园今天开放，市民可以从东门和南门进入，园内设有步道、湿地和儿童游乐区。</p>"
        "<p>公园管理处提醒，开放初期人多，请市民错峰游园，注意安全，爱护花草树木。</p></div>"
        "<ul class=\"more\"><li><a href=\"/n/1.html\">城南公园改造工程即将启动</a></li>"
        "<li><a href=\"/n/2.html\">我市公园数量三年翻一番</a></li></ul>"
        "<div class=\"pages\"><a href=\"/p_2.html\">下一页</a></div></body></html>");
    // The page holds distractors: a nav link to "/", a "下一页" link and a dated byline. The cases
    // show auto:链接 takes only the two related-list links, and the byline's date gains seconds when
    // normalised.
    const PageSubject subject(page);
    const struct {
        const char* rule;
        Values values;
    } cases[] = {
        {"auto:标题", {"公园开放"}},
        {"auto:时间", {"2024-03-05 08:00:00"}},
        {"auto:作者", {"李四"}},
        {"auto:来源", {"某报"}},
        {"auto:正文文本",
         {"城东公园今天开放，市民可以从东门和南门进入，园内设有步道、湿地和儿童游乐区。\n"
          "公园管理处提醒，开放初期人多，请市民错峰游园，注意安全，爱护花草树木。"}},
        {"auto:正文",
         {"<div><p>城东公园今天开放，市民可以从东门和南门进入，园内设有步道、湿地和儿童游乐区。</p>"
          "<p>公园管理处提醒，开放初期人多，请市民错峰游园，注意安全，爱护花草树木。</p></div>"}},
        {"AUTO: 链接 ", {"/n/1.html", "/n/2.html"}},
        {"auto:下一页", {"/p_2.html"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8(Compiled(c.rule).Values(subject)), c.values) << c.rule;
        // The kind check covers the upper-case prefix and the padded name in "AUTO: 链接 ", so both
        // the prefix and the name are read leniently.
        EXPECT_EQ(KindOf(FromUtf8(c.rule)), RuleKind::Auto) << c.rule;
    }
    // A page without an article gives no body and no time.
    const Text none = FromUtf8("<html><body><p>Short.</p></body></html>");
    const PageSubject empty(none);
    // With one short paragraph there is no article, so the body and time rules return empty
    // vectors rather than guessing.
    EXPECT_EQ(Compiled("auto:正文").Values(empty), std::vector<Text>{});
    EXPECT_EQ(Compiled("auto:时间").Values(empty), std::vector<Text>{});

    PageRule rule;
    Text problem;
    // An auto name outside the known set is refused, and the message names the "auto:" form.
    EXPECT_FALSE(rule.Compile(FromUtf8("auto:正文内容"), problem));
    EXPECT_NE(ToUtf8(problem).find("auto:"), std::string::npos);
}
