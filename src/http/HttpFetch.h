#pragma once
// FetchPage: one page of a run, with everything the run needs to judge it. Unlike HttpGetText it
// says why a page failed, keeps the HTTP status and the final address, retries what is worth
// retrying and can be cancelled while the transfer is in flight.

#include "text/Text.h"

#include <functional>
#include <memory>
#include <string>

namespace gleaner {

class SiteRequests;

struct FetchOptions {
    /// Looked at while connecting, during the transfer (at least once a second) and during retry
    /// waits (every 100 ms); true ends the fetch at once with the reason "已停止". A ScopedCancel
    /// of the calling thread is looked at as well.
    std::function<bool()> cancelled;
    /// Further tries after a failure without an answer, a 5xx or a 429 (a 4xx other than 429 is
    /// never retried, nor a stop, an address that cannot be requested, a redirect loop or a
    /// redirect to another protocol). Waits 1 s, then 2 s, doubling (HttpLimits::retryDelayMs), or
    /// what the answer's Retry-After asks (seconds or an HTTP date), capped at 60 s
    /// (HttpLimits::retryAfterCapMs). A try fails when its answer brings less than 1 KiB in 20 s
    /// (HttpLimits::stallBytes, stallMs); the tries of one page together, waits included, end
    /// within HttpLimits::pageTimeoutMs, except a try whose answer is still coming, which has the
    /// whole HttpLimits::totalTimeoutMs.
    int retries = 2;
    /// The run's header lines, cookie line, proxies, least interval per host and robots.txt;
    /// null: the program's plain request.
    std::shared_ptr<SiteRequests> site;
};

struct FetchResult {
    Bytes body;              // the body as downloaded (empty on failure)
    long status = 0;         // HTTP status of the final answer; 0 when there was none
    std::string finalUrl;    // address of the final answer, after redirects (ASCII)
    std::string contentType; // Content-Type of the final answer, as sent
    Text failure;            // empty when the page is usable; else a short reason (code page):
                             // "HTTP " + status  a status of 400 or more
                             // "连接超时"  connect, total or low-speed time limit reached
                             // "无法连接"  refused (or no route)
                             // "找不到主机"  the name does not resolve
                             // "证书无效"  the TLS handshake or the certificate failed
                             // "连接中断"  closed before or during the answer, no HTTP answer,
                             //            a redirect loop, a redirect to another protocol
                             // "地址无效"  the address cannot be requested (nothing was sent)
                             // "已停止"  the cancel predicate ended it
                             // "代理不可用"  every proxy of the run failed or rests
                             // "robots.txt禁止"  robots.txt disallows it (robotsDenied)
    bool truncated = false;  // the body was cut at the size limit (still usable)
    int attempts = 0;        // requests made, retries included (a stop before the first: 1)
    bool robotsDenied = false; // not fetched: the site's robots.txt disallows it

    explicit operator bool() const { return failure.empty(); }
};

/// GET through the process-wide cookie store, with the same request lines as HttpGetText (and the
/// run's own, when options.site is given).
/// A status of 400 or more is a failure ("HTTP " + status); the body of an error page is dropped.
FetchResult FetchPage(const Text& url, const FetchOptions& options = {});

/// For a page taken another way (shown in the browser pane): false when options.site obeys
/// robots.txt and it disallows the address. A stop while robots.txt is read gives true (the run
/// ends at its next step anyway).
bool RobotsAllow(const Text& url, const FetchOptions& options);

} // namespace gleaner
