// The rule tester against the loopback site: what it shows for working rules, and each problem in
// words. A real (empty) program folder shows that nothing is written.

#include "collect/RuleTester.h"

#include "fixtures/TestSite.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

using namespace gleaner;
using gleaner::test::SiteRequest;
using gleaner::test::SiteResponse;
using gleaner::test::TempDir;
using gleaner::test::TestSite;

namespace {

using Row = std::vector<std::string>;

// Turns each cell of a report table into UTF-8, so whole tables compare against plain string
// literals. Rows and cells keep the order the tester gave them.
std::vector<Row> Utf8Rows(const RuleTestTable& table) {
    std::vector<Row> rows;
    for (const auto& cells : table.rows) {
        Row row;
        for (const Text& cell : cells)
            row.push_back(ToUtf8(cell));
        rows.push_back(row);
    }
    return rows;
}

// Each test gets its own loopback site, an empty folder passed as the program folder, and rules
// keyed by tag. Tests change the map, then call Test() or TwoLevel(), which build the rules text
// from it each time.
class RuleTesterTest : public ::testing::Test {
protected:
    // Defaults: a list page address is the prefix, the page number and .html, for pages 1 to 3, so
    // the first list page asked for is /list_1.html. No content rule is set here, so each test
    // adds its own.
    RuleTesterTest() {
        rules["采集网址前面"] = site.Url("/list_");
        rules["采集网址结尾"] = ".html";
        rules["起始页"] = "1";
        rules["结束页"] = "3";
    }

    // The rules as the editor holds them: tagged keys, one a line.
    RuleTestReport Test(const std::function<bool()>& cancelled = {}) const {
        // The map orders keys by their bytes, so the lines come out sorted rather than in the
        // order the tests set them; each line ends with CRLF. The folder is passed so that tests
        // can check afterwards that nothing landed in it.
        std::string text;
        for (const auto& [key, value] : rules)
            text += "[" + key + "]" + value + "[/" + key + "]\r\n";
        return TestRules(FromUtf8(text), folder.Path(), cancelled);
    }
    // Switches on second-level pages. The list rule captures each item's href, and the content
    // rule captures two groups, the title and then the body.
    RuleTestReport TwoLevel() {
        rules["采集二级页面"] = "1";
        rules["二级页面规则"] = R"re(<li><a href="([^"]+)">)re";
        rules["内容页面规则"] = R"re(<h1 class="title">([^<]*)</h1>\s*<div class="body">([^<]*)</div>)re";
        return Test();
    }

    TestSite site;
    TempDir folder;
    std::map<std::string, std::string> rules;
};

TEST_F(RuleTesterTest, SingleLevelShowsTheContentRulesGroupsOnTheFirstListPage) {
    // Two groups on the list page, so each row holds the link's href and then its text.
    rules["内容页面规则"] = R"re(<li><a href="([^"]+)">([^<]+)</a>)re";
    const RuleTestReport report = Test();
    ASSERT_TRUE(report) << ToUtf8(report.problem);
    EXPECT_FALSE(report.twoLevel);
    EXPECT_EQ(ToUtf8(report.listPage.address), site.Url("/list_1.html"));
    EXPECT_EQ(report.listPage.charset, "GB18030"); // GBK pages decode as their superset
    EXPECT_EQ(report.listPage.table.columns, 2);
    EXPECT_EQ(Utf8Rows(report.listPage.table), (std::vector<Row>{{"/content/1_1.html", "标题1_1"},
                                                                 {"/content/1_2.html", "标题1_2"},
                                                                 {"/content/1_3.html", "标题1_3"}}));
    // At a single level the summary counts only list-page matches, and no content page is fetched,
    // so that page's address stays empty.
    EXPECT_EQ(ToUtf8(report.Summary()), "测试完成：列表页匹配3条");
    EXPECT_TRUE(report.contentPage.address.empty());
    // Only the first page was asked for, and nothing was written.
    ASSERT_EQ(site.Requests().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST_F(RuleTesterTest, TheRequestKeysGoWithTheTestSoALoggedInPageIsShown) {
    // A page only a logged-in phone may see.
    site.Handle("/member/list_1.html", [](const SiteRequest& r) {
        // Both headers must match exactly; a request missing either one, or sending a different
        // value, gets 403.
        if (r.Header("Cookie") != "sid=abc" || r.Header("User-Agent") != "Phone/2")
            return SiteResponse{403, {}, "login first"};
        return SiteResponse{200, {}, "<li>member news</li>"};
    });
    site.Handle("/robots.txt", [](const SiteRequest&) { return SiteResponse{200, {}, "User-agent: *\nDisallow: /member/\n"}; });
    rules["采集网址前面"] = site.Url("/member/list_");
    rules["内容页面规则"] = "<li>([^<]+)</li>";
    // No request keys are set yet, so the site's 403 comes back as the problem.
    EXPECT_EQ(ToUtf8(Test().problem), "列表页下载失败(HTTP 403)");

    // The header line and the cookie from the rules go out with the tester's request, which is
    // what the handler above needs.
    rules["请求头"] = "User-Agent: Phone/2";
    rules["Cookie"] = "sid=abc";
    const RuleTestReport report = Test();
    ASSERT_TRUE(report) << ToUtf8(report.problem);
    EXPECT_EQ(Utf8Rows(report.listPage.table), (std::vector<Row>{{"member news"}}));

    // robots.txt disallows /member/, so the list page is refused even though the request keys
    // would now let it through.
    rules["遵守robots"] = "1";
    EXPECT_EQ(ToUtf8(Test().problem), "列表页被robots.txt禁止");
    // With robots still switched on, the missing colon is the problem reported, so a malformed
    // header line is caught ahead of the robots check.
    rules["请求头"] = "User-Agent Phone/2";
    EXPECT_EQ(ToUtf8(Test().problem), "请求头第1行缺少冒号：User-Agent Phone/2");
}

TEST_F(RuleTesterTest, TwoLevelShowsTheItemsThenTheFirstContentPage) {
    // The first-page address replaces prefix, number and suffix for step one. The /utf8/ pages
    // come as UTF-8.
    rules["第一页网址"] = site.Url("/utf8/list_7.html");
    const RuleTestReport report = TwoLevel();
    ASSERT_TRUE(report) << ToUtf8(report.problem);
    EXPECT_TRUE(report.twoLevel);
    EXPECT_EQ(ToUtf8(report.listPage.address), site.Url("/utf8/list_7.html"));
    EXPECT_EQ(report.listPage.charset, "UTF-8");
    EXPECT_EQ(Utf8Rows(report.listPage.table),
              (std::vector<Row>{{"/utf8/content/7_1.html"}, {"/utf8/content/7_2.html"}, {"/utf8/content/7_3.html"}}));
    // The captured link, resolved against the list page.
    EXPECT_EQ(ToUtf8(report.contentPage.address), site.Url("/utf8/content/7_1.html"));
    // The first content page was fetched and its rule applied to it.
    EXPECT_TRUE(report.contentPage.taken);
    EXPECT_EQ(Utf8Rows(report.contentPage.table), (std::vector<Row>{{"标题7_1", "正文7_1：采集测试内容。"}}));
    EXPECT_EQ(ToUtf8(report.Summary()), "测试完成：列表页匹配3条，第一个内容页匹配1条");
    // Two requests: the list page and the first item's content page, and no other item.
    EXPECT_EQ(site.Requests().size(), 2u);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST_F(RuleTesterTest, ContentCellsAreShownAsTheRunWouldStoreThem) {
    site.Handle("/clean/list_1.html", [](const SiteRequest&) {
        return SiteResponse{
            200, {{"Content-Type", "text/html; charset=utf-8"}}, R"(<li><a href="/clean/a.html">x</a></li>)"};
    });
    site.Handle("/clean/a.html", [](const SiteRequest&) {
        return SiteResponse{200,
                            {{"Content-Type", "text/html; charset=utf-8"}},
                            "<h1>新&nbsp;<b>闻</b></h1><div><p>甲</p><script>x()</script><img src=\"p.png\"></div>"};
    });
    rules["采集网址前面"] = site.Url("/clean/list_");
    rules["采集二级页面"] = "1";
    rules["二级页面规则"] = R"re(href="([^"]+)")re";
    rules["内容页面规则"] = R"re(<h1>(.*?)</h1><div>(.*?)</div>)re";
    // With entity decoding, tag removal, cleaning level 2 and a replacement all switched on, the
    // content cells below show each effect. In the title, &nbsp; became a space and <b> was
    // dropped. In the body, the script went, <p> stayed, the picture address was made absolute
    // against /clean/a.html, and 甲 became 乙.
    rules["解码实体"] = "1";
    rules["去除标签"] = "1";
    rules["清理正文"] = "2";
    rules["替换内容"] = "甲=>乙";
    const RuleTestReport report = Test();
    ASSERT_TRUE(report) << ToUtf8(report.problem);
    // The list's group is an address, never cleaned; the content's cells are.
    EXPECT_EQ(Utf8Rows(report.listPage.table), (std::vector<Row>{{"/clean/a.html"}}));
    EXPECT_EQ(Utf8Rows(report.contentPage.table),
              (std::vector<Row>{{"新 闻", "<p>乙</p><img src=\"" + site.Url("/clean/p.png") + "\">"}}));
}

TEST_F(RuleTesterTest, EachProblemIsSaidInWords) {
    site.Handle("/missing-item/list_1.html", [](const SiteRequest&) {
        // The only item links to /nowhere.html, which this site does not serve, so the "item 404"
        // case fails on the content page.
        return SiteResponse{200, {}, R"(<li><a href="/nowhere.html">)"};
    });
    struct Case {
        const char* name;
        std::map<std::string, std::string> keys;
        std::string problem;
    };
    // Positions count characters from 1. "<a (b" has five, so the unclosed group is reported at
    // the sixth, one past the end. In "[z-a]" the reversed range is reported at the fourth
    // character, the a that closes it.
    const std::vector<Case> cases = {
        {"compile error", {{"内容页面规则", "<a (b"}}, "内容页面规则有误：missing closing parenthesis(第6个字符)"},
        {"list rule error",
         {{"采集二级页面", "1"}, {"二级页面规则", "[z-a]"}, {"内容页面规则", "(x)"}},
         "二级页面规则有误：range out of order in character class(第4个字符)"},
        {"empty rule", {{"内容页面规则", ""}}, "内容页面规则为空"},
        {"no first page", {{"采集网址前面", ""}, {"内容页面规则", "(x)"}}, "采集网址为空"},
        {"unknown charset",
         {{"网页编码", "no-such-charset"}, {"内容页面规则", "(x)"}},
         "网页编码不支持：no-such-charset"},
        {"404", {{"采集网址前面", site.Url("/gone/list_")}, {"内容页面规则", "(x)"}}, "列表页下载失败(HTTP 404)"},
        {"no match", {{"内容页面规则", "(nothing-like-this)"}}, "内容页面规则在列表页上没有匹配"},
        {"no item",
         {{"采集二级页面", "1"}, {"二级页面规则", "(nothing-like-this)"}, {"内容页面规则", "(x)"}},
         "二级页面规则在列表页上没有匹配"},
        {"item 404",
         {{"采集网址前面", site.Url("/missing-item/list_")},
          {"采集二级页面", "1"},
          {"二级页面规则", R"re(href="([^"]+)")re"},
          {"内容页面规则", "(x)"}},
         "内容页下载失败(HTTP 404)"},
        {"item without an address",
         {{"采集二级页面", "1"}, {"二级页面规则", R"re(<li>(x?))re"}, {"内容页面规则", "(x)"}},
         "第1条的第1组为空，没有内容页网址"},
        {"content no match",
         {{"采集二级页面", "1"}, {"二级页面规则", R"re(href="([^"]+)")re"}, {"内容页面规则", "(zzz)"}},
         "内容页面规则在内容页上没有匹配"},
    };
    // A copy of the constructor's rules, so each case starts from them and not from the keys the
    // previous case set.
    const auto defaults = rules;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rules = defaults;
        // Case keys override or add to the defaults. An empty value still writes its tag, as in
        // the "empty rule" case.
        for (const auto& [key, value] : c.keys)
            rules[key] = value;
        const RuleTestReport report = Test();
        // A failed report converts to false, and its Summary is the problem text alone.
        EXPECT_FALSE(report);
        EXPECT_EQ(ToUtf8(report.Summary()), c.problem);
    }
    // Eleven cases ran, several of which downloaded pages, and still nothing was written.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST_F(RuleTesterTest, AnUnreachableSiteFailsWithItsReasonAndRetriesOnceAtMost) {
    // The address is taken while the site still runs. After Stop nothing answers there, so every
    // try fails to connect.
    const std::string closed = site.Url("/");
    site.Stop();
    rules["采集网址前面"] = closed + "list_";
    // Ten retries are asked for; the time bound below shows the tester makes no more than one.
    rules["重试次数"] = "10";
    rules["内容页面规则"] = "(x)";
    const auto start = std::chrono::steady_clock::now();
    const RuleTestReport report = Test();
    EXPECT_EQ(ToUtf8(report.problem), "列表页下载失败(无法连接)");
    // One retry waits a second; ten would take far longer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(RuleTesterTest, ACancelEndsAPageThatNeverComes) {
    // As the test's name says, this raw address never brings a page, so only the cancel can end
    // the download.
    rules["第一页网址"] = site.RawUrl("/raw/never");
    rules["内容页面规则"] = "(x)";
    std::atomic<bool> cancel{false};
    // Sets the flag from another thread after 300 ms. The tester sees it through the callback
    // passed to Test.
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    const RuleTestReport report = Test([&cancel] { return cancel.load(); });
    // Joined before the checks, so the thread is done with the flag before the test returns.
    canceller.join();
    EXPECT_EQ(ToUtf8(report.problem), "列表页下载失败(已停止)");
}

TEST_F(RuleTesterTest, LargePagesAndRunawayRulesStayBounded) {
    // A rule that matches every character: the first rows are shown, the count is said.
    rules["第一页网址"] = site.Url("/bytes?n=5000");
    rules["内容页面规则"] = "(.)";
    RuleTestReport report = Test();
    ASSERT_TRUE(report) << ToUtf8(report.problem);
    EXPECT_EQ(report.listPage.table.matches, 5000);
    EXPECT_EQ(report.listPage.table.rows.size(), kTestShownRows);
    EXPECT_NE(std::find(report.notes.begin(), report.notes.end(), "共5000条，只显示前1000条"_t), report.notes.end());

    // 50 MiB: each long cell is shown by its start.
    rules["第一页网址"] = site.RawUrl("/raw/big?mib=50");
    // Each match takes 60000 characters. So 50 × 1048576 = 52428800 characters give 52428800 /
    // 60000 = 873 matches, and the last 48800 characters are too few for another.
    rules["内容页面规则"] = "(x{60000})";
    report = Test();
    ASSERT_TRUE(report) << ToUtf8(report.problem);
    EXPECT_EQ(report.listPage.table.matches, 50 * 1048576 / 60000);
    EXPECT_TRUE(report.listPage.table.cellsCut);
    // The first cell is cut to kTestShownCellBytes bytes and ends with an ellipsis.
    EXPECT_EQ(report.listPage.table.rows[0][0], std::string(kTestShownCellBytes, 'x') + "……"_t);

    // A runaway rule keeps what was found before the engine gave up, as a run does.
    site.Handle("/heavy", [](const SiteRequest&) {
        std::string body;
        for (int j = 1; j <= 20; ++j)
            body += "<a href=\"/c/" + std::to_string(j) + "\">x</a>\n";
        return SiteResponse{200, {}, body + "<a href=\"" + std::string(5000, 'a') + "\" >"};
    });
    rules["第一页网址"] = site.Url("/heavy");
    // The page holds twenty plain links, then an href of 5000 a's that ends in '" >', so the (a+)+
    // branch cannot close with '">' and backtracks until the engine gives up. The twenty matches
    // found before that are kept.
    rules["内容页面规则"] = R"re(<a href="((a+)+|/c/\d+)">)re";
    report = Test();
    ASSERT_TRUE(report) << ToUtf8(report.problem);
    EXPECT_EQ(report.listPage.table.matches, 20);
    // Two columns: the outer group and the nested (a+).
    EXPECT_EQ(report.listPage.table.columns, 2);
    ASSERT_FALSE(report.notes.empty());
    // The note begins with the number of rows taken; what follows the parenthesis is not checked.
    EXPECT_EQ(ToUtf8(report.notes.back()).rfind("内容页面规则过于复杂，只取到20条(", 0), 0u);
}

TEST_F(RuleTesterTest, ARuleWithoutGroupsShowsTheWholeMatch) {
    // The rule has no parentheses, so the table shows the whole match in one column. A note warns
    // that a run would leave the columns empty.
    rules["内容页面规则"] = R"re(<title>[^<]*</title>)re";
    const RuleTestReport report = Test();
    ASSERT_TRUE(report) << ToUtf8(report.problem);
    EXPECT_TRUE(report.listPage.table.wholeMatch);
    EXPECT_EQ(Utf8Rows(report.listPage.table), (std::vector<Row>{{"<title>列表1</title>"}}));
    EXPECT_EQ(ToUtf8(report.notes.back()), "规则没有括号分组：采集时各列为空，表中是整个匹配");
}

TEST_F(RuleTesterTest, FieldsShowEachColumnAndNameTheLinesThatGaveNothing) {
    // The highest column number named sets the width: 4 here, so there are four columns. Column 2
    // has no line, and column 4's css:table finds nothing in an item, so both stay empty.
    rules["字段规则"] = "1=css:a\n3=css:a::attr(href)\n4=css:table";
    rules["列表项规则"] = "css:ul.list li";
    RuleTestReport report = Test();
    ASSERT_TRUE(report) << ToUtf8(report.problem);
    EXPECT_EQ(report.listPage.table.columns, 4);
    EXPECT_EQ(Utf8Rows(report.listPage.table), (std::vector<Row>{{"标题1_1", "", "/content/1_1.html", ""},
                                                                 {"标题1_2", "", "/content/1_2.html", ""},
                                                                 {"标题1_3", "", "/content/1_3.html", ""}}));
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_EQ(ToUtf8(report.notes[0]), "字段规则第3行在列表页的第一项上没有取到内容");

    // Two levels: a css: list rule, then the first item's fields.
    rules.erase("列表项规则");
    rules["采集二级页面"] = "1";
    // css:ul.list a selects the anchors, and the list table shows their link addresses.
    rules["二级页面规则"] = "css:ul.list a";
    // The field lines are out of order, yet each fills the column it names: the xpath line fills
    // column 2 and the css line fills column 1.
    rules["字段规则"] = "2=xpath://div[@class='body']\n1=css:h1.title";
    report = Test();
    ASSERT_TRUE(report) << ToUtf8(report.problem);
    EXPECT_EQ(Utf8Rows(report.listPage.table),
              (std::vector<Row>{{"/content/1_1.html"}, {"/content/1_2.html"}, {"/content/1_3.html"}}));
    EXPECT_EQ(ToUtf8(report.contentPage.address), site.Url("/content/1_1.html"));
    EXPECT_EQ(Utf8Rows(report.contentPage.table), (std::vector<Row>{{"标题1_1", "正文1_1：采集测试内容。"}}));

    // At two levels, a field rule that takes nothing from the content page fails the whole test.
    rules["字段规则"] = "1=css:nothing";
    report = Test();
    EXPECT_EQ(ToUtf8(report.problem), "字段规则在内容页上没有取到内容");
    // The position counts within the selector after css:. "p[" has two characters, so the third is
    // the end, where an attribute name was expected.
    rules["字段规则"] = "1=css:p[";
    EXPECT_EQ(ToUtf8(Test().problem), "字段规则第1行有误：第3个字符：“[”后应是属性名，却是结尾");
}

} // namespace
