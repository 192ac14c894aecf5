#include "http/HttpFetch.h"

#include "http/HttpExchange.h"
#include "http/ScopedCancel.h"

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

} // namespace

FetchResult FetchPage(const Text& url, const FetchOptions& options) {
    const HttpLimits limits = GetHttpLimits();
    const int retries = std::max(0, options.retries);
    long long delayMs = std::max(0L, limits.retryDelayMs);
    // A dead or trickling server costs the run this much of a page at most, retries included.
    std::optional<Clock::time_point> deadline;
    if (limits.pageTimeoutMs > 0)
        deadline = Clock::now() + std::chrono::milliseconds(limits.pageTimeoutMs);
    FetchResult r;
    for (;;) {
        detail::RequestOutcome o = detail::PerformRequest(url, HttpRequestArgs{}, options.cancelled, deadline);
        ++r.attempts;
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
