#pragma once
// The one request path under HttpRequest, HttpGetText and FetchPage (for src/http only).

#include "http/HttpRequest.h"

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace gleaner::detail {

/// Everything one request learnt, for callers that need more than the body.
struct RequestOutcome {
    bool answered = false;    // an answer was read (any status); body holds it
    CURLcode code = CURLE_OK; // libcurl's result of the last exchange
    bool badAddress = false;  // the address cannot be requested; nothing was sent
    bool cancelled = false;   // a cancel predicate ended it
    bool bodyCut = false;     // answered, body cut at HttpLimits::maxBodyBytes
    long status = 0;          // of the last answer
    std::string finalUrl;     // of the last answer, after the redirects libcurl followed
    std::string contentType;  // of the last answer
    Text responseHeaders;     // of the last answer, status line first
    Bytes body;
};

/// HttpRequest's whole request (the exchange with its own 301 rule; the caller's variables
/// committed as HttpRequest documents). `cancelled` (may be empty) is looked at besides the
/// thread's ScopedCancel. At `quietDeadline` (when given) an exchange that has not yet received
/// HttpLimits::stallBytes fails as timed out, and none starts after it.
RequestOutcome PerformRequest(const Text& url, const HttpRequestArgs& args, const std::function<bool()>& cancelled,
                              std::optional<std::chrono::steady_clock::time_point> quietDeadline = std::nullopt);

} // namespace gleaner::detail
