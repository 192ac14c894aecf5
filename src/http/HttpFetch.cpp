#include "http/HttpFetch.h"

#include "http/HttpExchange.h"
#include "http/ScopedCancel.h"
#include "http/SiteRequests.h"
#include "http/UrlHelpers.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

namespace gleaner {

namespace {

using Clock = std::chrono::steady_clock;

bool Cancelled(const std::function<bool()>& cancelled) { return (cancelled && cancelled()) || ThreadCancelRequested(); }

// The reason of a request that got no usable answer. Everything that is neither a time-out, a
// refusal, a name or TLS failure nor a stop broke off an exchange that had begun: closed before or
// during the answer, an answer that is no HTTP, a partial body, a redirect loop or a redirect to
// another protocol, an oversized header block.
Text ReasonOf(const detail::RequestOutcome& o) {
    if (o.cancelled)
        return "已停止"_t;
    if (o.badAddress)
        return "地址无效"_t;
    switch (o.code) {
    case CURLE_OPERATION_TIMEDOUT:
        return "连接超时"_t;
    case CURLE_COULDNT_CONNECT:
        return "无法连接"_t;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "找不到主机"_t;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return "证书无效"_t;
    default:
        return "连接中断"_t;
    }
}

// A failure without an answer is worth another try unless trying again cannot change it.
bool WorthRetrying(const detail::RequestOutcome& o) {
    return !o.cancelled && !o.badAddress && o.code != CURLE_TOO_MANY_REDIRECTS && o.code != CURLE_UNSUPPORTED_PROTOCOL;
}

// Milliseconds a Retry-After line of the answer asks for (delta seconds or an HTTP date); -1
// when there is none or it cannot be read.
long long RetryAfterMs(const Text& headers) {
    for (std::size_t start = 0; start < headers.size();) {
        std::size_t end = headers.find("\r\n", start);
        if (end == Text::npos)
            end = headers.size();
        const std::string_view line(headers.data() + start, end - start);
        start = end + 2;
        static constexpr std::string_view name = "retry-after:";
        if (line.size() < name.size() || ToLowerAscii(Text(line.substr(0, name.size()))) != name)
            continue;
        const Text value = Trim(Text(line.substr(name.size())));
        if (value.empty())
            return -1;
        if (value.find_first_not_of("0123456789") == Text::npos)
            return value.size() > 9 ? 1'000'000'000'000LL : std::atoll(value.c_str()) * 1000LL;
        const time_t when = curl_getdate(value.c_str(), nullptr);
        if (when == -1)
            return -1;
        return std::max<long long>(0, (static_cast<long long>(when) - std::time(nullptr)) * 1000LL);
    }
    return -1;
}

// Sleeps ms in slices of at most 100 ms, looking at the stop request between them; false when
// it came.
bool WaitUnlessCancelled(long long ms, const std::function<bool()>& cancelled) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (Cancelled(cancelled))
            return false;
        const auto left = end - Clock::now();
        if (left <= Clock::duration::zero())
            return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(100)));
    }
}

// One request, through the run's next proxy and after its host's turn.
struct Attempt {
    detail::RequestOutcome outcome;
    bool noProxy = false; // every proxy failed or rests
    bool stopped = false; // cancelled while waiting for the host's turn
};

// The page's deadline moves on by the time it waited for its host's turn: the wait is the run's own
// politeness, not the server's slowness.
Attempt TryOnce(const Text& url, SiteRequests* site, const std::function<bool()>& cancelled,
                std::optional<Clock::time_point>& deadline, std::size_t maxBodyBytes = 0) {
    Attempt a;
    if (!site) {
        a.outcome = detail::PerformRequest(url, HttpRequestArgs{}, cancelled, deadline);
        return a;
    }
    const std::string host = ToUtf8(UrlHost(url));
    // A proxy that fails is left for the next in turn at once; each fails at most twice in a row
    // before it rests, so this ends.
    for (std::size_t proxyFailures = 0;; ++proxyFailures) {
        std::string proxy;
        if (site->ProxyCount() > 0) {
            std::optional<std::string> next = site->NextProxy();
            if (!next || proxyFailures >= 2 * site->ProxyCount()) {
                a.noProxy = true;
                return a;
            }
            proxy = std::move(*next);
        }
        const auto waitFrom = Clock::now();
        if (!site->WaitForTurn(host, [&] { return Cancelled(cancelled); })) {
            a.stopped = true;
            return a;
        }
        if (deadline)
            *deadline += Clock::now() - waitFrom;
        RequestExtras extras = site->ExtrasFor(proxy);
        extras.maxBodyBytes = maxBodyBytes;
        HttpRequestArgs args;
        args.extras = &extras;
        a.outcome = detail::PerformRequest(url, args, cancelled, deadline);
        const detail::RequestOutcome& o = a.outcome;
        if (proxy.empty() || o.cancelled || o.badAddress)
            return a;
        if (o.answered) {
            site->ProxyWorked(proxy);
            return a;
        }
        site->ProxyFailed(proxy);
    }
}

// scheme://host:port of an address, the key its robots.txt is kept under.
std::string OriginOf(const Text& url) {
    const bool https = ToLowerAscii(Left(url, 5)) == "https";
    return (https ? "https://" : "http://") + ToUtf8(UrlHost(url)) + ":" + std::to_string(UrlPort(url));
}

// The site's robots.txt as the rules it holds for the run's agent: a 4xx allows everything, a
// 5xx or no answer forbids everything (the site may be down), as the standard asks.
std::optional<RobotsRules> ReadRobots(const std::string& origin, SiteRequests& site,
                                      const std::function<bool()>& cancelled) {
    std::optional<Clock::time_point> noDeadline;
    Attempt a = TryOnce(origin + "/robots.txt", &site, cancelled, noDeadline, kLargestRobotsTxt);
    if (a.stopped || a.outcome.cancelled)
        return std::nullopt;
    const detail::RequestOutcome& o = a.outcome;
    if (!o.answered || o.status >= 500)
        return RobotsRules::DisallowAll();
    if (o.status >= 400)
        return RobotsRules::AllowAll();
    return RobotsRules::Parse(o.body, site.UserAgent());
}

// The path and query a robots rule is matched against (no fragment).
Text RobotsTarget(const Text& url) {
    Text path = UrlPath(url);
    if (const std::size_t hash = path.find('#'); hash != Text::npos)
        path.erase(hash);
    return path;
}

SiteRequests::RobotsVerdict RobotsVerdictOf(const Text& url, SiteRequests& site, const std::function<bool()>& cancelled) {
    if (!site.Rules().obeyRobots)
        return SiteRequests::RobotsVerdict::Allowed;
    const std::string origin = OriginOf(url);
    return site.Robots(origin, RobotsTarget(url), [&] { return Cancelled(cancelled); },
                       [&] { return ReadRobots(origin, site, cancelled); });
}

} // namespace

bool RobotsAllow(const Text& url, const FetchOptions& options) {
    return !options.site ||
           RobotsVerdictOf(url, *options.site, options.cancelled) != SiteRequests::RobotsVerdict::Denied;
}

FetchResult FetchPage(const Text& url, const FetchOptions& options) {
    const HttpLimits limits = GetHttpLimits();
    const int retries = std::max(0, options.retries);
    long long delayMs = std::max(0L, limits.retryDelayMs);
    // A dead or trickling server costs the run this much of a page at most, retries included.
    std::optional<Clock::time_point> deadline;
    if (limits.pageTimeoutMs > 0)
        deadline = Clock::now() + std::chrono::milliseconds(limits.pageTimeoutMs);
    FetchResult r;
    SiteRequests* site = options.site.get();
    if (site) {
        switch (RobotsVerdictOf(url, *site, options.cancelled)) {
        case SiteRequests::RobotsVerdict::Allowed:
            break;
        case SiteRequests::RobotsVerdict::Denied:
            r.failure = "robots.txt禁止"_t;
            r.robotsDenied = true;
            return r;
        case SiteRequests::RobotsVerdict::Cancelled:
            r.failure = "已停止"_t;
            r.attempts = 1;
            return r;
        }
    }
    for (;;) {
        Attempt a = TryOnce(url, site, options.cancelled, deadline);
        ++r.attempts;
        if (a.noProxy || a.stopped) {
            r.status = 0;
            r.body.clear();
            r.failure = a.noProxy ? "代理不可用"_t : "已停止"_t;
            return r;
        }
        detail::RequestOutcome& o = a.outcome;
        r.body.clear();
        r.truncated = false;
        bool retry = false;
        if (!o.answered) {
            r.status = 0;
            r.finalUrl.clear();
            r.contentType.clear();
            r.failure = ReasonOf(o);
            retry = WorthRetrying(o);
        } else {
            r.status = o.status;
            r.finalUrl = std::move(o.finalUrl);
            r.contentType = std::move(o.contentType);
            if (o.status < 400) {
                r.failure.clear();
                r.body = std::move(o.body);
                r.truncated = o.bodyCut;
                return r;
            }
            r.failure = "HTTP " + std::to_string(o.status);
            retry = o.status >= 500 || o.status == 429;
        }
        if (!retry || r.attempts > retries)
            return r;
        long long waitMs = o.answered ? RetryAfterMs(o.responseHeaders) : -1;
        if (waitMs < 0) {
            waitMs = delayMs;
            delayMs *= 2;
        }
        waitMs = std::min(waitMs, static_cast<long long>(std::max(0L, limits.retryAfterCapMs)));
        if (deadline && Clock::now() + std::chrono::milliseconds(waitMs) >= *deadline)
            return r; // no time left for another try
        if (!WaitUnlessCancelled(waitMs, options.cancelled)) {
            r.failure = "已停止"_t;
            return r;
        }
    }
}

} // namespace gleaner
