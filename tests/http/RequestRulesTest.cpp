#include "http/RequestRules.h"
#include "http/RobotsTxt.h"

#include <gtest/gtest.h>

#include <map>

namespace gleaner {
namespace {

using Keys = std::map<std::string, std::string>; // UTF-8 key -> UTF-8 value

Text Read(const Keys& keys, RequestRules& rules) {
    return ReadRequestRules(
        [&keys](std::string_view key) {
            const auto found = keys.find(ToUtf8(key));
            return found == keys.end() ? Text() : FromUtf8(found->second);
        },
        rules);
}

TEST(RequestRulesTest, MissingKeysAskForNothing) {
    RequestRules rules;
    EXPECT_EQ(Read({}, rules), "");
    EXPECT_TRUE(rules.Empty());
}

TEST(RequestRulesTest, GoodValuesAreReadAsWritten) {
    RequestRules rules;
    ASSERT_EQ(ToUtf8(Read({{"请求头", "User-Agent: Phone/1.0\r\n\r\n  referer :  http://r/x \nCookie: a=1\nX-Empty:"},
                           {"Cookie", " Cookie: b=2; Path=/; Domain=.Example.com; HttpOnly "},
                           {"代理服务器", "socks5://u:p@127.0.0.1:1080\n\n127.0.0.1:3128/\nhttps://[::1]:8443"},
                           {"每站间隔", "1500"},
                           {"遵守robots", "1"}},
                          rules)),
              "");
    const std::vector<std::pair<Text, Text>> headers{
        {"User-Agent", "Phone/1.0"}, {"referer", "http://r/x"}, {"X-Empty", ""}};
    EXPECT_EQ(rules.headers, headers);
    EXPECT_EQ(rules.cookie, "a=1; b=2");
    EXPECT_EQ(rules.cookieDomain, "example.com");
    EXPECT_EQ(rules.proxies,
              (std::vector<std::string>{"socks5://u:p@127.0.0.1:1080", "http://127.0.0.1:3128", "https://[::1]:8443"}));
    EXPECT_EQ(rules.hostIntervalMs, 1500);
    EXPECT_TRUE(rules.obeyRobots);

    EXPECT_EQ(Read({{"每站间隔", "-5"}}, rules), "");
    EXPECT_EQ(rules.hostIntervalMs, 0);
    EXPECT_EQ(Read({{"每站间隔", "99999999"}}, rules), "");
    EXPECT_EQ(rules.hostIntervalMs, kLongestHostIntervalMs);
}

TEST(RequestRulesTest, ValuesThatCannotBeSentSafelyAreRefusedWithTheReason) {
    struct Case {
        Keys keys;
        const char* problem;
    } cases[] = {
        {{{"请求头", "X-A: 1\nNo colon here"}}, "请求头第2行缺少冒号：No colon here"},
        {{{"请求头", "X-A: 1\rInjected: yes"}}, "请求头第1行含有换行等控制字符，不能发送"},
        {{{"请求头", "X-A: a\x01"}}, "请求头第1行含有换行等控制字符，不能发送"},
        {{{"请求头", "Bad Name: 1"}}, "请求头第1行的名称不对：Bad Name"},
        {{{"请求头", ": 1"}}, "请求头第1行的名称不对："},
        {{{"请求头", "content-length: 5"}}, "请求头第1行不能设置content-length"},
        {{{"请求头", "Transfer-Encoding: chunked"}}, "请求头第1行不能设置Transfer-Encoding"},
        {{{"请求头", "Cookie: a=1\rX: y"}}, "请求头第1行含有换行等控制字符，不能发送"},
        {{{"Cookie", "a=1\r\nX-Injected: 1"}}, "Cookie含有换行等控制字符，不能发送"},
        {{{"Cookie", "a=1; justaname"}}, "Cookie有误，应为 名称=值：justaname"},
        {{{"代理服务器", "ftp://127.0.0.1:21"}}, "代理服务器第1行有误(不支持的协议ftp)：ftp://127.0.0.1:21"},
        {{{"代理服务器", "http://127.0.0.1:99999"}}, "代理服务器第1行有误(端口不对)：http://127.0.0.1:99999"},
        {{{"代理服务器", "http://127.0.0.1:"}}, "代理服务器第1行有误(端口不对)：http://127.0.0.1:"},
        {{{"代理服务器", "\nhttp://bad host:80"}}, "代理服务器第2行有误：含有空格或控制字符"},
        {{{"代理服务器", "http://127.0.0.1:80/path"}},
         "代理服务器第1行有误(代理地址不能带路径)：http://127.0.0.1:80/path"},
        {{{"代理服务器", "http://@127.0.0.1:80"}}, "代理服务器第1行有误(用户名为空)：http://@127.0.0.1:80"},
        {{{"代理服务器", "socks5://"}}, "代理服务器第1行有误(主机名不对)：socks5://"},
    };
    for (const Case& c : cases) {
        RequestRules rules;
        EXPECT_EQ(ToUtf8(Read(c.keys, rules)), c.problem) << c.keys.begin()->second;
    }
}

TEST(RequestRulesTest, TheCookieGoesToTheListHostsOrItsOwnDomainWhenThatCoversThem) {
    RequestRules rules;
    rules.cookie = "a=1";
    std::vector<std::string> hosts;
    EXPECT_EQ(CookieHostsFor(rules, {"http://www.Site.cn/list_1.html", "http://www.site.cn/list_2.html"}, hosts), "");
    EXPECT_EQ(hosts, std::vector<std::string>{"www.site.cn"});

    rules.cookieDomain = "site.cn";
    EXPECT_EQ(CookieHostsFor(rules, {"http://www.site.cn/list_1.html"}, hosts), "");
    EXPECT_EQ(hosts, (std::vector<std::string>{"www.site.cn", ".site.cn"}));
    EXPECT_TRUE(HostInList("news.site.cn", hosts));
    EXPECT_TRUE(HostInList("site.cn", hosts));
    EXPECT_FALSE(HostInList("othersite.cn", hosts));
    EXPECT_FALSE(HostInList("site.cn.evil.com", hosts));

    rules.cookieDomain = "other.com";
    EXPECT_EQ(ToUtf8(CookieHostsFor(rules, {"http://www.site.cn/list_1.html"}, hosts)),
              "Cookie的域名other.com与采集网址的主机www.site.cn不符");
}

// The examples of the robots exclusion standard, and its matching rules.
TEST(RobotsTxtTest, StandardExamples) {
    const std::string example = "User-Agent: *\n"
                                "Disallow: *.gif$\n"
                                "Disallow: /example/\n"
                                "Allow: /publications/\n"
                                "\n"
                                "User-Agent: foobot\n"
                                "Disallow:/\n"
                                "Allow:/example/page.html\n"
                                "Allow:/example/allowed.gif\n"
                                "\n"
                                "User-Agent: barbot\n"
                                "User-Agent: bazbot\n"
                                "Disallow: /example/page.html\n"
                                "\n"
                                "User-Agent: quxbot\n"
                                "\n"
                                "EOF\n";
    struct Case {
        const char* agent;
        const char* path;
        bool allowed;
    } cases[] = {
        {"Mozilla/5.0 (compatible; FooBot/2.1)", "/example/page.html", true},
        {"Mozilla/5.0 (compatible; FooBot/2.1)", "/example/allowed.gif", true},
        {"Mozilla/5.0 (compatible; FooBot/2.1)", "/example/other.html", false},
        {"Mozilla/5.0 (compatible; FooBot/2.1)", "/", false},
        {"barbot", "/example/page.html", false},
        {"bazbot/1", "/example/page.html", false},
        {"bazbot/1", "/example/page.htm", true},
        {"quxbot", "/example/page.html", true}, // its group has no rule
        {"otherbot", "/a/b.gif", false},
        {"otherbot", "/a/b.gif?x=1", true}, // "$" ends the pattern
        {"otherbot", "/example/", false},
        {"otherbot", "/example", true},
        {"otherbot", "/publications/x", true},
        {"otherbot", "/robots.txt", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RobotsRules::Parse(example, c.agent).Allowed(c.path), c.allowed) << c.agent << " " << c.path;
}

TEST(RobotsTxtTest, TheLongestMatchDecidesAndAllowWinsATie) {
    const std::string body = "# comment line\r\n"
                             "user-agent: *   # trailing comment\r\n"
                             "Allow: /example/page/\r\n"
                             "Disallow: /example/page/disallowed.gif\r\n"
                             "Disallow: /tie\r\n"
                             "Allow: /tie\r\n"
                             "Disallow: /\r\n"
                             "Allow: /$\r\n"
                             "Disallow: /foo/bar/ツ\r\n"
                             "Allow: /a*b*c\r\n";
    const RobotsRules rules = RobotsRules::Parse(body, "any");
    struct Case {
        const char* path;
        bool allowed;
    } cases[] = {
        {"/example/page/", true},
        {"/example/page/x.html", true},
        {"/example/page/disallowed.gif", false},
        {"/tie", true},
        {"/", true},
        {"/other", false},
        {"/foo/bar/%E3%83%84", false},
        {"/foo/bar/%e3%83%84", false},
        {"/a-b-c-d", true},
        {"/a-c-b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rules.Allowed(c.path), c.allowed) << c.path;

    EXPECT_FALSE(RobotsRules::DisallowAll().Allowed("/a"));
    EXPECT_TRUE(RobotsRules::DisallowAll().Allowed("/robots.txt"));
    EXPECT_TRUE(RobotsRules::AllowAll().Allowed("/a"));
    // Rules before any user-agent line belong to no group.
    EXPECT_TRUE(RobotsRules::Parse("Disallow: /\n", "any").Allowed("/a"));
}

TEST(RobotsTxtTest, OnlyTheFirst500KiBAreRead) {
    std::string body = "User-agent: *\nDisallow: /early\n";
    body += "# " + std::string(kLargestRobotsTxt, 'x') + "\n";
    body += "Disallow: /late\n";
    const RobotsRules rules = RobotsRules::Parse(body, "any");
    EXPECT_FALSE(rules.Allowed("/early"));
    EXPECT_TRUE(rules.Allowed("/late"));
}

} // namespace
} // namespace gleaner
