#pragma once
// HttpRequest: one HTTP exchange (plus its own 301 rule) on the calling thread, over libcurl.
// HttpGetText: a plain GET through the process-wide cookie store.
// Both keep connections open for the next request of the same thread to the same site, and end
// early when a ScopedCancel of the calling thread asks to stop.

#include "http/RequestExtras.h"
#include "http/ScopedCancel.h"
#include "text/Text.h"

#include <cstddef>

namespace gleaner {

/// The optional arguments. A null pointer is an omitted argument; for the in/out and out
/// arguments a given pointer is the caller's variable, which the routine rewrites.
struct HttpRequestArgs {
    int method = 0;                    // 1: POST; other: GET; non-zero sends a body
    Text postText;                     // the body as text, used when postBytes is empty
    Text* cookies = nullptr;           // in/out; given (even empty) switches the cookie store off
    Text* responseCookies = nullptr;   // out
    Text* headers = nullptr;           // in/out: extra lines joined by "\r\n"; completed with defaults
    Text* location = nullptr;          // out
    bool noRedirect = false;
    Bytes* postBytes = nullptr;        // in/out
    const Text* proxy = nullptr;       // host:port for plain http, when given
    Text* responseHeaders = nullptr;   // out: raw header text, status line first
    const RequestExtras* extras = nullptr; // a run's own header lines, cookie line and proxy
};

extern const char* const DefaultUserAgent;

/// The response body; empty bytes on failure (the caller's variables are then left as passed).
Bytes HttpRequest(const Text& url, const HttpRequestArgs& args = {});
/// GET with every argument omitted; the body as text up to its first zero byte.
Text HttpGetText(const Text& url);

/// Bounds of every request. The defaults are the program's; tests shorten them.
struct HttpLimits {
    long connectTimeoutMs = 15000;
    long totalTimeoutMs = 120000;             // one request, redirects included; 0: unbounded
    std::size_t stallBytes = 1024;            // a request that receives fewer bytes than this ...
    long stallMs = 20000;                     // ... in this long fails (a silent server, a trickle)
    long pageTimeoutMs = 55000;               // FetchPage: one page's attempts together, unless the
                                              // answer is still moving (then totalTimeoutMs holds)
    std::size_t maxBodyBytes = 256u << 20;    // a longer body is cut here
    std::size_t maxHeaderBytes = 1u << 20;    // a longer header text fails the request
    int maxOwnRedirects = 10;                 // re-requests of the 301 rule
    int maxFollowedRedirects = 10;            // redirects libcurl follows within one exchange
    long retryDelayMs = 1000;                 // FetchPage's first wait before a retry, doubled after
    long retryAfterCapMs = 60000;             // the longest Retry-After FetchPage honours
};

/// Process-wide; takes effect for requests that start afterwards.
void SetHttpLimits(const HttpLimits& limits);
HttpLimits GetHttpLimits();

} // namespace gleaner
