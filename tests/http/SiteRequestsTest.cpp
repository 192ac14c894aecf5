// A run's own request lines, cookie line, proxies and robots.txt, as loopback servers see them.

#include "http/SiteRequests.h"

#include "fixtures/TestProxy.h"
#include "fixtures/TestSite.h"
#include "http/CookieStore.h"
#include "http/CurlHandle.h"
#include "http/HttpFetch.h"
#include "http/HttpRequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace gleaner {
namespace {

using test::RawRequest;
using test::SiteRequest;
using test::SiteResponse;
using test::TestProxy;
using test::TestSite;

class SiteRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitCurl();
        ProcessCookieStore().Clear();
        HttpLimits quick;
        quick.connectTimeoutMs = 3000;
        quick.stallMs = 2000;
        quick.retryDelayMs = 10;
        SetHttpLimits(quick);
    }
    void TearDown() override {
        SetHttpLimits(HttpLimits{});
        ProcessCookieStore().Clear();
    }

    static FetchOptions With(const std::shared_ptr<SiteRequests>& site, int retries = 0) {
        FetchOptions options;
        options.site = site;
        options.retries = retries;
        return options;
    }
    int CountOf(const std::string& path) const {
        const auto all = site.Requests();
        return static_cast<int>(
            std::count_if(all.begin(), all.end(), [&](const SiteRequest& r) { return r.path == path; }));
    }

    TestSite site;
};

TEST_F(SiteRequestsTest, HeaderLinesAndTheCookieLineAsTheServerSeesThem) {
    CookieRecord stored;
    stored.domain = "127.0.0.1";
    stored.name = "st";
    stored.value = "1";
    ASSERT_TRUE(ProcessCookieStore().SetCookie(stored));

    RequestRules rules;
    rules.headers = {{"User-Agent", "Phone/1.0"},
                     {"referer", "http://r/"},
                     {"X-Token", "abc"},
                     {"Accept-Language", "en"},
                     {"X-Empty", ""}};
    rules.cookie = "sid=9; lang=cn";
    const auto requests = std::make_shared<SiteRequests>(rules, std::vector<std::string>{"127.0.0.1"});

    const std::string url = site.RawUrl("/h?q=1");
    ASSERT_TRUE(FetchPage(url, With(requests)));
    auto raw = site.RawRequests();
    ASSERT_EQ(raw.size(), 1u);
    // Lines of the same name are replaced where they stand, new ones follow; the store's cookies
    // and the run's share the one Cookie line.
    EXPECT_EQ(raw[0].head, "GET /h?q=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(site.RawPort()) +
                               "\r\nUser-Agent: Phone/1.0\r\nCookie: st=1; sid=9; lang=cn\r\n"
                               "referer: http://r/\r\nAccept: */*\r\nAccept-Language: en\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\nX-Token: abc\r\nX-Empty:\r\n\r\n");

    // Another host (localhost is one by name) gets the run's lines but not its cookie line, neither
    // asked for directly nor reached by a redirect.
    site.ClearRequests();
    ASSERT_TRUE(FetchPage("http://localhost:" + std::to_string(site.RawPort()) + "/other", With(requests)));
    site.HandleRaw("/hop", [this](const RawRequest&) {
        return "HTTP/1.1 302 Found\r\nLocation: http://localhost:" + std::to_string(site.RawPort()) +
               "/landed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    });
    ASSERT_TRUE(FetchPage(site.RawUrl("/hop"), With(requests)));
    raw = site.RawRequests();
    ASSERT_EQ(raw.size(), 3u);
    EXPECT_EQ(raw[0].path, "/other");
    EXPECT_EQ(raw[0].head.find("Cookie:"), std::string::npos) << raw[0].head;
    EXPECT_NE(raw[0].head.find("X-Token: abc\r\n"), std::string::npos);
    EXPECT_NE(raw[1].head.find("Cookie: st=1; sid=9; lang=cn\r\n"), std::string::npos);
    EXPECT_EQ(raw[2].path, "/landed");
    EXPECT_EQ(raw[2].head.find("sid=9"), std::string::npos) << raw[2].head;

    // Followed hop by hop, a redirect loop still ends.
    const FetchResult loop = FetchPage(site.Url("/loop302"), With(requests));
    EXPECT_EQ(ToUtf8(loop.failure), "连接中断");
    EXPECT_EQ(CountOf("/loop302"), GetHttpLimits().maxFollowedRedirects + 1);
}

TEST_F(SiteRequestsTest, ProxiesAreTakenInTurnAndOneThatFailsTwiceRests) {
    TestProxy dead(TestProxy::Kind::Dead);
    TestProxy http(TestProxy::Kind::Http);
    TestProxy socks(TestProxy::Kind::Socks5, "user", "pa55");
    RequestRules rules;
    rules.proxies = {dead.Url(), http.Url(), socks.Url()};
    const auto requests = std::make_shared<SiteRequests>(rules, std::vector<std::string>{});

    for (int page = 1; page <= 6; ++page) {
        const FetchResult r = FetchPage(site.Url("/list_" + std::to_string(page) + ".html"), With(requests));
        ASSERT_TRUE(r) << page << ": " << ToUtf8(r.failure);
        EXPECT_EQ(r.body, TestSite::ListPageHtml(page, site.ItemCount(), false));
    }
    EXPECT_EQ(dead.Connections(), 2); // failed twice in a row, then left out
    const std::string port = std::to_string(site.Port());
    EXPECT_EQ(http.Targets(), (std::vector<std::string>{"GET http://127.0.0.1:" + port + "/list_1.html",
                                                        "GET http://127.0.0.1:" + port + "/list_3.html",
                                                        "GET http://127.0.0.1:" + port + "/list_5.html"}));
    // The tunnel through the SOCKS proxy is a kept-open connection to the site: pages 2, 4 and 6
    // may share one.
    const auto tunnels = socks.Targets();
    ASSERT_FALSE(tunnels.empty());
    for (const std::string& t : tunnels)
        EXPECT_EQ(t, "SOCKS 127.0.0.1:" + port);
    EXPECT_EQ(site.Requests().size(), 6u);

    // An https address goes through the HTTP proxy's tunnel.
    RequestRules tunnel;
    tunnel.proxies = {http.Url()};
    FetchPage("https://127.0.0.1:" + port + "/secure",
              With(std::make_shared<SiteRequests>(tunnel, std::vector<std::string>{})));
    EXPECT_EQ(http.Targets().back(), "CONNECT 127.0.0.1:" + port);
}

TEST_F(SiteRequestsTest, EveryProxyDownFailsThePageWithoutEndlessTries) {
    TestProxy dead1(TestProxy::Kind::Dead);
    TestProxy dead2(TestProxy::Kind::Dead);
    TestProxy wrongPassword(TestProxy::Kind::Socks5, "user", "secret");
    RequestRules rules;
    rules.proxies = {dead1.Url(), dead2.Url(), "socks5://user:guess@127.0.0.1:" + std::to_string(wrongPassword.Port())};
    const auto requests = std::make_shared<SiteRequests>(rules, std::vector<std::string>{});
    const FetchResult r = FetchPage(site.Url("/list_1.html"), With(requests, 2));
    EXPECT_EQ(ToUtf8(r.failure), "代理不可用");
    EXPECT_EQ(dead1.Connections(), 2);
    EXPECT_EQ(dead2.Connections(), 2);
    EXPECT_EQ(wrongPassword.Connections(), 2);
    EXPECT_TRUE(wrongPassword.Targets().empty());
    EXPECT_TRUE(site.Requests().empty());
    // Resting, they are not tried again for the next page.
    EXPECT_EQ(ToUtf8(FetchPage(site.Url("/list_2.html"), With(requests)).failure), "代理不可用");
    EXPECT_EQ(dead1.Connections() + dead2.Connections() + wrongPassword.Connections(), 6);

    // Rested long enough, they are tried again.
    const auto brief = std::make_shared<SiteRequests>(rules, std::vector<std::string>{}, 0);
    FetchPage(site.Url("/list_1.html"), With(brief));
    FetchPage(site.Url("/list_1.html"), With(brief));
    EXPECT_EQ(dead1.Connections(), 6);
}

TEST_F(SiteRequestsTest, WaitingForTheHostsTurnDoesNotUseUpAPagesTime) {
    HttpLimits limits = GetHttpLimits();
    limits.pageTimeoutMs = 300;
    SetHttpLimits(limits);
    RequestRules rules;
    rules.hostIntervalMs = 200;
    const auto requests = std::make_shared<SiteRequests>(rules, std::vector<std::string>{});
    // Five downloads at once: the last one waits for four turns, longer than a page may take.
    std::vector<std::thread> threads;
    std::vector<FetchResult> results(5);
    for (int i = 0; i < 5; ++i)
        threads.emplace_back(
            [&, i] { results[i] = FetchPage(site.Url("/list_" + std::to_string(i + 1) + ".html"), With(requests)); });
    for (std::thread& t : threads)
        t.join();
    for (const FetchResult& r : results)
        EXPECT_TRUE(r) << ToUtf8(r.failure);
    EXPECT_EQ(site.Requests().size(), 5u);
}

TEST_F(SiteRequestsTest, RobotsTxtIsReadOnceAndDisallowedPagesAreNotFetched) {
    site.Handle("/robots.txt", [](const SiteRequest&) {
        return SiteResponse{200,
                            {{"Content-Type", "text/plain"}},
                            "User-agent: *\nDisallow: /list_2\n\nUser-agent: phonebot\nDisallow: /list_3\n"};
    });
    RequestRules rules;
    rules.obeyRobots = true;
    const auto requests = std::make_shared<SiteRequests>(rules, std::vector<std::string>{});
    EXPECT_TRUE(FetchPage(site.Url("/list_1.html"), With(requests)));
    const FetchResult denied = FetchPage(site.Url("/list_2.html"), With(requests));
    EXPECT_TRUE(denied.robotsDenied);
    EXPECT_FALSE(denied);
    EXPECT_TRUE(FetchPage(site.Url("/list_3.html"), With(requests)));
    EXPECT_EQ(CountOf("/robots.txt"), 1);
    EXPECT_EQ(CountOf("/list_2.html"), 0);

    // The agent's own group, found by its token in the agent string.
    rules.headers = {{"User-Agent", "Mozilla/5.0 (PhoneBot/3)"}};
    const auto phone = std::make_shared<SiteRequests>(rules, std::vector<std::string>{});
    EXPECT_TRUE(FetchPage(site.Url("/list_2.html"), With(phone)));
    EXPECT_TRUE(FetchPage(site.Url("/list_3.html"), With(phone)).robotsDenied);
    const auto all = site.Requests();
    EXPECT_EQ(all.back().path, "/list_2.html");
    EXPECT_EQ(all.back().Header("User-Agent"), "Mozilla/5.0 (PhoneBot/3)");
}

TEST_F(SiteRequestsTest, RobotsTxtThatIsMissingBrokenOrHuge) {
    struct Case {
        const char* what;
        SiteResponse robots;
        bool allowed;
    } cases[] = {
        {"404: no rules", {404, {}, "none"}, true},
        {"403: still no rules", {403, {}, "forbidden"}, true},
        {"500: the site may be down, nothing is fetched", {500, {}, "oops"}, false},
        {"503", {503, {}, "busy"}, false},
        {"10 MiB: the rule past 500 KiB is not read",
         {200, {}, "User-agent: *\nDisallow: /early\n#" + std::string(10 << 20, 'x') + "\nDisallow: /\n"},
         true},
    };
    for (const Case& c : cases) {
        site.Handle("/robots.txt", [&c](const SiteRequest&) { return c.robots; });
        RequestRules rules;
        rules.obeyRobots = true;
        const auto requests = std::make_shared<SiteRequests>(rules, std::vector<std::string>{});
        const FetchResult r = FetchPage(site.Url("/list_1.html"), With(requests));
        EXPECT_EQ(bool(r), c.allowed) << c.what;
        EXPECT_EQ(r.robotsDenied, !c.allowed) << c.what;
    }
    RequestRules rules;
    rules.obeyRobots = true;
    const auto requests = std::make_shared<SiteRequests>(rules, std::vector<std::string>{});
    EXPECT_TRUE(FetchPage(site.Url("/early"), With(requests)).robotsDenied);

    // No answer at all counts as a server error.
    site.Stop();
    EXPECT_TRUE(
        FetchPage(site.Url("/list_1.html"), With(std::make_shared<SiteRequests>(rules, std::vector<std::string>{})))
            .robotsDenied);
}

} // namespace
} // namespace gleaner
