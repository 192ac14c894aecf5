#include "http/HttpFetch.h"

#include "collect/PictureDownload.h"
#include "fixtures/TestSite.h"
#include "http/CookieStore.h"
#include "http/CurlHandle.h"
#include "http/HttpRequest.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace gleaner {
namespace {

using Clock = std::chrono::steady_clock;
using test::RawRequest;
using test::SiteRequest;
using test::SiteResponse;
using test::TestSite;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A port nobody listens on: bound once, then closed.
int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// True once `ms` milliseconds have passed since it was made: a stop click at a known moment.
std::function<bool()> StopAfter(int ms) {
    const auto at = Clock::now() + std::chrono::milliseconds(ms);
    return [at] { return Clock::now() >= at; };
}

// A keep-alive server that answers the first request of every connection and closes the
// connection, without a word, when a second request comes over it: a kept-open connection the
// server dropped just as the client reused it.
class DroppingServer {
public:
    DroppingServer() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listenFd_, 16);
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Loop(); });
    }
    ~DroppingServer() {
        stop_ = true;
        thread_.join();
        ::close(listenFd_);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int Connections() const { return connections_; }
    std::vector<std::string> Heads() const {
        std::lock_guard lock(mutex_);
        return heads_;
    }

private:
    // One connection at a time is all a sequential client needs.
    void Loop() {
        while (!stop_) {
            pollfd p{listenFd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept(listenFd_, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++connections_;
            for (int served = 0; !stop_; ++served) {
                std::string head;
                if (!ReadHead(fd, head))
                    break;
                {
                    std::lock_guard lock(mutex_);
                    heads_.push_back(head);
                }
                if (served > 0)
                    break; // drop it unanswered
                static const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
                ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            ::close(fd);
        }
    }
    bool ReadHead(int fd, std::string& head) {
        char c;
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (stop_ || ::poll(&p, 1, 20) < 0)
                return false;
            if (!(p.revents & (POLLIN | POLLHUP)))
                continue;
            if (::recv(fd, &c, 1, 0) != 1)
                return false;
            head += c;
        }
        return true;
    }

    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> heads_;
};

class HttpFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitCurl();
        ProcessCookieStore().Clear();
        HttpLimits quick;
        quick.connectTimeoutMs = 3000;
        quick.stallMs = 2000;
        quick.retryDelayMs = 20;
        SetHttpLimits(quick);
    }
    void TearDown() override { SetHttpLimits(HttpLimits{}); }

    static void Limit(void (*change)(HttpLimits&)) {
        HttpLimits l = GetHttpLimits();
        change(l);
        SetHttpLimits(l);
    }

    // Serves `path` with the statuses in turn (the last one again and again), counting requests.
    void Statuses(const std::string& path, std::vector<int> statuses, test::HeaderList headers = {}) {
        site.Handle(path, [this, statuses, headers](const SiteRequest&) {
            const int n = served++;
            const int status = statuses[std::min<std::size_t>(n, statuses.size() - 1)];
            return SiteResponse{status, status == 200 ? test::HeaderList{} : headers, "answer " + std::to_string(n)};
        });
    }

    TestSite site;
    std::atomic<int> served{0};
};

TEST_F(HttpFetchTest, AUsablePageKeepsStatusFinalAddressAndContentType) {
    FetchResult r = FetchPage(site.Url("/redirect302?to=" + site.Url("/list_4.html")));
    ASSERT_TRUE(r) << ToUtf8(r.failure);
    EXPECT_EQ(r.body, TestSite::ListPageHtml(4, 3, false));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.finalUrl, site.Url("/list_4.html"));
    EXPECT_EQ(r.contentType, "text/html; charset=gbk");
    EXPECT_EQ(r.attempts, 1);
    EXPECT_FALSE(r.truncated);

    // Zero bytes stay in; an empty 200 answer is a usable page.
    site.HandleRaw("/zero", [](const RawRequest&) {
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab\0cd", 43);
    });
    EXPECT_EQ(FetchPage(site.RawUrl("/zero")).body, std::string("ab\0cd", 5));
    site.Handle("/empty", [](const SiteRequest&) { return SiteResponse{200, {}, ""}; });
    r = FetchPage(site.Url("/empty"));
    EXPECT_TRUE(r);
    EXPECT_EQ(r.body, "");
}

TEST_F(HttpFetchTest, EachFailureSaysWhy) {
    // A silent or trickling server ends by the stall bound; a TLS handshake on a busy machine has time.
    Limit([](HttpLimits& l) {
        l.stallMs = 400;
        l.totalTimeoutMs = 10000;
    });
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
    const struct {
        std::string url;
        const char* reason;
        long status;
    } cases[] = {
        {refused, "无法连接", 0},
        {site.RawUrl("/raw/never"), "连接超时", 0},
        {site.RawUrl("/raw/trickle?bytes=100&ms=50"), "连接超时", 0},
        {site.RawUrl("/raw/close"), "连接中断", 0},
        {site.RawUrl("/raw/early-close"), "连接中断", 0},
        {site.RawUrl("/raw/garbage"), "连接中断", 0},
        {site.RawUrl("/raw/huge-headers?mib=2"), "连接中断", 0},
        {site.Url("/loop302"), "连接中断", 0},
        {site.Url("/redirect302?to=ftp://127.0.0.1/x"), "连接中断", 0},
        {"https://127.0.0.1:" + std::to_string(site.Port()) + "/tls", "证书无效", 0},
        {"http://127.0.0.1:0/x", "地址无效", 0},
        {site.Url("/status?code=404"), "HTTP 404", 404},
        {site.Url("/status?code=500"), "HTTP 500", 500},
        {site.Url("/redirect301?to=" + site.Url("/status%3Fcode%3D403")), "HTTP 403", 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        FetchResult r = FetchPage(c.url, {.retries = 0});
        EXPECT_FALSE(r);
        EXPECT_EQ(ToUtf8(r.failure), c.reason);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, ""); // an error page's body is dropped
        EXPECT_EQ(r.attempts, 1);
    }
}

TEST_F(HttpFetchTest, ABodyCutAtTheLimitIsUsableAndSaysSo) {
    Limit([](HttpLimits& l) { l.maxBodyBytes = 1000; });
    FetchResult r = FetchPage(site.Url("/bytes?n=70000"));
    EXPECT_TRUE(r);
    EXPECT_TRUE(r.truncated);
    EXPECT_EQ(r.body.size(), 1000u);
    EXPECT_EQ(r.status, 200);
    r = FetchPage(site.Url("/bytes?n=1000"));
    EXPECT_FALSE(r.truncated);
    EXPECT_EQ(r.body.size(), 1000u);
}

TEST_F(HttpFetchTest, RetriesAreCountedOnTheServer) {
    const struct {
        const char* name;
        std::vector<int> statuses;
        int retries;
        const char* reason; // empty: usable in the end
        int requests;
    } cases[] = {
        {"503 three times, then 200", {503, 503, 503, 200}, 3, "", 4},
        {"503 forever is bounded", {503}, 2, "HTTP 503", 3},
        {"429 is retried", {429, 200}, 2, "", 2},
        {"404 is not", {404, 200}, 2, "HTTP 404", 1},
        {"no retries asked", {500, 200}, 0, "HTTP 500", 1},
        {"negative retries: none", {502, 200}, -4, "HTTP 502", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        served = 0;
        Statuses("/flaky", c.statuses);
        FetchResult r = FetchPage(site.Url("/flaky"), {.retries = c.retries});
        EXPECT_EQ(ToUtf8(r.failure), c.reason);
        EXPECT_EQ(r.attempts, c.requests);
        EXPECT_EQ(served, c.requests);
        if (r) {
            EXPECT_EQ(r.body, "answer " + std::to_string(c.requests - 1));
        }
    }

    // No answer at all is retried; a redirect loop is not.
    site.ClearRequests();
    FetchResult r = FetchPage(site.RawUrl("/raw/close"));
    EXPECT_EQ(ToUtf8(r.failure), "连接中断");
    EXPECT_EQ(r.attempts, 3);
    EXPECT_EQ(site.RawRequests().size(), 3u);
    r = FetchPage(site.Url("/loop301"));
    EXPECT_EQ(r.attempts, 1);
    EXPECT_EQ(site.Requests().size(), 11u); // the first answer and the ten redirects followed
}

TEST_F(HttpFetchTest, RetryAfterIsHonouredUpToTheCap) {
    Statuses("/busy", {503, 200}, {{"Retry-After", "1"}});
    auto start = Clock::now();
    FetchResult r = FetchPage(site.Url("/busy"));
    EXPECT_TRUE(r);
    EXPECT_EQ(r.attempts, 2);
    EXPECT_GE(MsSince(start), 1000); // not the 20 ms of the plain wait

    Limit([](HttpLimits& l) { l.retryAfterCapMs = 300; });
    const struct {
        const char* value;
        bool capped; // else the plain wait of 20 ms
    } cases[] = {{"36000", true}, {"Thu, 31 Dec 2099 23:59:59 GMT", true}, {"whenever", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        served = 0;
        Statuses("/later", {429, 200}, {{"Retry-After", c.value}});
        start = Clock::now();
        r = FetchPage(site.Url("/later"));
        const long long waited = MsSince(start);
        EXPECT_TRUE(r);
        EXPECT_LT(waited, 2000);
        if (c.capped)
            EXPECT_GE(waited, 300);
        else
            EXPECT_LT(waited, 300);
    }
}

TEST_F(HttpFetchTest, TheTotalTimeBoundsEveryKindOfDownload) {
    // 10 bytes a second passes the low-speed limit; only the total time ends it.
    Limit([](HttpLimits& l) { l.totalTimeoutMs = 500; });
    const std::string trickle = site.RawUrl("/raw/trickle?bytes=100&ms=100");
    auto start = Clock::now();
    FetchResult r = FetchPage(trickle, {.retries = 0});
    EXPECT_EQ(ToUtf8(r.failure), "连接超时");
    EXPECT_GE(MsSince(start), 450);
    EXPECT_LT(MsSince(start), 1500);

    start = Clock::now();
    EXPECT_EQ(HttpGetText(trickle), "");
    EXPECT_LT(MsSince(start), 1500);

    start = Clock::now();
    EXPECT_EQ(DownloadPicture(trickle), "");
    EXPECT_LT(MsSince(start), 1500);
}

TEST_F(HttpFetchTest, ADeadOrTricklingServerIsGivenUpWithinThePageBound) {
    Limit([](HttpLimits& l) {
        l.stallMs = 300;
        l.pageTimeoutMs = 1500;
        l.totalTimeoutMs = 60000;
    });
    const struct {
        const char* name;
        std::string url;
    } dead[] = {
        {"sends nothing", site.RawUrl("/raw/never")},
        {"20 bytes a second", site.RawUrl("/raw/trickle?bytes=100000&ms=50")},
    };
    for (const auto& c : dead) {
        SCOPED_TRACE(c.name);
        auto start = Clock::now();
        FetchResult r = FetchPage(c.url, {.retries = 0});
        EXPECT_EQ(ToUtf8(r.failure), "连接超时");
        EXPECT_GE(MsSince(start), 300); // the stall bound, not some other failure
        // Retries go on only as long as the page's bound leaves time for them.
        start = Clock::now();
        r = FetchPage(c.url, {.retries = 10});
        EXPECT_EQ(ToUtf8(r.failure), "连接超时");
        EXPECT_GE(r.attempts, 2);
        EXPECT_LT(r.attempts, 11);
        EXPECT_LT(MsSince(start), 1500 + 2000);
    }

    // A body that keeps moving past the page's bound is read whole.
    const FetchResult r = FetchPage(site.RawUrl("/raw/trickle?bytes=102400&ms=20&chunk=1024"));
    ASSERT_TRUE(r) << ToUtf8(r.failure);
    EXPECT_EQ(r.body.size(), 102400u);
    EXPECT_EQ(r.attempts, 1);
}

// The program's own bounds, on the clock: a dead server and a trickling one, side by side.
TEST_F(HttpFetchTest, TheProgramsBoundsOnADeadServer) {
    SetHttpLimits(HttpLimits{});
    FetchResult silent, trickling;
    const auto start = Clock::now();
    long long silentMs = 0;
    std::thread other([&] {
        trickling = FetchPage(site.RawUrl("/raw/trickle?bytes=100000&ms=500"));
        std::printf("trickling server (2 bytes a second): given up after %lld ms, %d tries\n", MsSince(start),
                    trickling.attempts);
    });
    silent = FetchPage(site.RawUrl("/raw/never"));
    silentMs = MsSince(start);
    other.join();
    std::printf("silent server: given up after %lld ms, %d tries\n", silentMs, silent.attempts);
    EXPECT_EQ(ToUtf8(silent.failure), "连接超时");
    EXPECT_EQ(ToUtf8(trickling.failure), "连接超时");
}

TEST_F(HttpFetchTest, AStopEndsADownloadInFlightWithinASecond) {
    // Each kind of download, stopped 150 ms in, while bytes trickle and while none come at all.
    using Download = std::function<bool(const std::string&)>; // true: it failed as stopped
    const struct {
        const char* name;
        Download download;
    } kinds[] = {
        {"FetchPage, its own predicate",
         [](const std::string& url) {
             return ToUtf8(FetchPage(url, {.cancelled = StopAfter(150)}).failure) == "已停止";
         }},
        {"FetchPage, the thread's",
         [](const std::string& url) {
             ScopedCancel stop(StopAfter(150));
             return ToUtf8(FetchPage(url).failure) == "已停止";
         }},
        {"HttpRequest",
         [](const std::string& url) {
             ScopedCancel stop(StopAfter(150));
             return HttpRequest(url).empty() && ThreadCancelRequested();
         }},
        {"DownloadPicture",
         [](const std::string& url) {
             ScopedCancel stop(StopAfter(150));
             return DownloadPicture(url).empty() && ThreadCancelRequested();
         }},
    };
    for (const char* path : {"/raw/trickle?bytes=100&ms=100", "/raw/never"}) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + " " + path);
            const auto start = Clock::now();
            EXPECT_TRUE(kind.download(site.RawUrl(path)));
            EXPECT_LT(MsSince(start), 1150);
        }
    }
    EXPECT_FALSE(ThreadCancelRequested());

    // Nested scopes: the outer one still counts.
    ScopedCancel outer([] { return true; });
    ScopedCancel inner([] { return false; });
    EXPECT_TRUE(ThreadCancelRequested());
    site.ClearRequests();
    EXPECT_EQ(HttpGetText(site.Url("/list_1.html")), "");
    EXPECT_TRUE(site.Requests().empty()); // nothing is sent once the stop was asked
}

TEST_F(HttpFetchTest, AStopEndsARetryWait) {
    Limit([](HttpLimits& l) { l.retryDelayMs = 5000; });
    Statuses("/down", {503});
    auto start = Clock::now();
    FetchResult r = FetchPage(site.Url("/down"), {.cancelled = StopAfter(200)});
    EXPECT_EQ(ToUtf8(r.failure), "已停止");
    EXPECT_EQ(r.attempts, 1);
    EXPECT_EQ(served, 1);
    EXPECT_LT(MsSince(start), 1000);

    served = 0;
    Statuses("/down", {503}, {{"Retry-After", "30"}});
    start = Clock::now();
    r = FetchPage(site.Url("/down"), {.cancelled = StopAfter(200)});
    EXPECT_EQ(ToUtf8(r.failure), "已停止");
    EXPECT_EQ(served, 1);
    EXPECT_LT(MsSince(start), 1000);
}

TEST_F(HttpFetchTest, SequentialRequestsOfAThreadShareOneConnection) {
    std::set<int> ports;
    for (int i = 1; i <= 5; ++i) {
        EXPECT_TRUE(FetchPage(site.Url("/list_" + std::to_string(i) + ".html")));
        // The request kinds share the thread's connections.
        if (i == 3) {
            EXPECT_EQ(HttpGetText(site.Url("/content/1_1.html")), TestSite::ContentPageHtml(1, 1, false));
        }
    }
    for (const SiteRequest& r : site.Requests())
        ports.insert(r.remotePort);
    EXPECT_EQ(site.Requests().size(), 6u);
    // The site closes a connection after its fifth answer; six requests take two.
    EXPECT_EQ(ports.size(), 2u);

    // Threads at once each keep their own.
    site.ClearRequests();
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 4; ++i)
                good += FetchPage(site.Url("/list_7.html")).body == TestSite::ListPageHtml(7, 3, false);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good, 16);
    ports.clear();
    for (const SiteRequest& r : site.Requests())
        ports.insert(r.remotePort);
    EXPECT_EQ(ports.size(), 4u);
}

TEST_F(HttpFetchTest, AReusedHandleKeepsTheCookieModesApart) {
    EXPECT_EQ(HttpGetText(site.Url("/set-cookies")), "cookies set");
    const Text fromStore = HttpGetText(site.Url("/echo-cookies"));
    EXPECT_TRUE(fromStore == "a=1; b=2" || fromStore == "b=2; a=1") << fromStore;
    // A cookie text of the caller's own: the store is neither sent nor changed.
    Text cookies = "x=9";
    EXPECT_EQ(HttpRequest(site.Url("/echo-cookies"), {.cookies = &cookies}), "x=9");
    Text none;
    EXPECT_EQ(HttpRequest(site.Url("/set-cookie?name=z&value=1"), {.cookies = &none}), "set");
    EXPECT_EQ(ProcessCookieStore().AllCookies().size(), 2u);
    // And back to the store.
    EXPECT_EQ(FetchPage(site.Url("/echo-cookies")).body, fromStore);
}

TEST_F(HttpFetchTest, AServerThatClosesAfterEveryAnswerStillWorks) {
    // Keep-alive answers, but the server closes anyway.
    site.HandleRaw("/closing",
                   [](const RawRequest&) { return std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"); });
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(FetchPage(site.RawUrl("/closing")).body, "ok");
    EXPECT_EQ(site.RawRequests().size(), 5u);

    // A kept-open connection dropped just as it is reused: the request goes again on a new one,
    // and neither caller sees a failure.
    DroppingServer dropping;
    const std::string url = dropping.Url("/again");
    for (int i = 0; i < 3; ++i) {
        FetchResult r = FetchPage(url, {.retries = 0});
        EXPECT_TRUE(r) << ToUtf8(r.failure);
        EXPECT_EQ(r.body, "ok");
        EXPECT_EQ(HttpGetText(url), "ok");
    }
    EXPECT_EQ(dropping.Connections(), 6);
    // The repeated requests are the same bytes as the first.
    const std::vector<std::string> heads = dropping.Heads();
    ASSERT_EQ(heads.size(), 11u);
    for (const std::string& head : heads)
        EXPECT_EQ(head, heads[0]);
}

TEST_F(HttpFetchTest, SendsExactlyTheLinesOfAPlainGet) {
    const std::string url = site.RawUrl("/plain?x=1");
    EXPECT_TRUE(FetchPage(url));
    EXPECT_EQ(HttpGetText(url), "ok");
    auto all = site.RawRequests();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].head, "GET /plain?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(site.RawPort()) +
                               "\r\nUser-Agent: " + DefaultUserAgent + "\r\nReferer: " + url +
                               "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\n\r\n");
    EXPECT_EQ(all[1].head, all[0].head);
}

} // namespace
} // namespace gleaner
