#pragma once
// HttpSend: one HTTP exchange with a method, header lines and a body of the caller's choosing,
// for web APIs (JSON bodies, uploads) and capped downloads. Unlike HttpRequest it adds no header
// lines of its own besides the agent, follows redirects only when asked, and reports the status.

#include "text/Text.h"

#include <cstddef>
#include <string>
#include <vector>

namespace gleaner {

struct HttpSendArgs {
    std::string method = "GET";       // "GET", "POST", …
    std::vector<std::string> headers; // whole lines, "Name: value"
    Bytes body;                       // sent when not empty, or whenever the method is not GET
    bool followRedirects = false;     // within http and https, at most HttpLimits::maxFollowedRedirects
    bool cookieStore = false;         // cookies from and to the process-wide store
    std::size_t maxBodyBytes = 0;     // a longer answer fails as "too large"; 0: HttpLimits::maxBodyBytes
};

struct HttpSendResult {
    long status = 0;         // of the final answer; 0 when there was none
    Bytes body;              // the answer's body, whatever its status
    std::string contentType; // of the final answer
    std::string location;    // its Location line, when it has one
    bool tooLarge = false;   // the answer was longer than the cap (body then empty)
    Text failure;            // empty when an answer came; else why not (code page), as FetchResult says
    explicit operator bool() const { return failure.empty(); }
};

/// Sends on the calling thread; a ScopedCancel of the thread ends it. Addresses other than http and
/// https fail as "地址无效"; nothing is sent.
HttpSendResult HttpSend(const std::string& url, const HttpSendArgs& args);

} // namespace gleaner
