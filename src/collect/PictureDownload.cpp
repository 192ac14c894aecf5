/*
 * Fetches one picture URL with libcurl into memory and returns its bytes, or empty bytes on any
 * failure. DownloadPicture builds a one-off easy handle owned by a unique_ptr and sets protocol,
 * redirect, time and size bounds on it. During curl_easy_perform, curl drives two callbacks:
 * Collect appends each chunk to a Download and refuses anything past kMaxPictureBytes, and
 * StopRequested ends the transfer once the thread's stop is requested.
 */
#include "collect/PictureDownload.h"

#include "http/HttpRequest.h"
#include "http/ScopedCancel.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace gleaner {
namespace {

// Write target for Collect; overflow records that the body was refused for size rather than for
// another reason.
struct Download {
    Bytes body;
    bool overflow = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto* download = static_cast<Download*>(user);
    const size_t n = size * count;
    // Checked before appending, so the body never exceeds kMaxPictureBytes; returning a count
    // other than n makes curl_easy_perform fail with a write error.
    if (download->body.size() + n > kMaxPictureBytes) {
        download->overflow = true;
        return 0; // stops the transfer
    }
    download->body.append(data, n);
    return n;
}

// Called at least once a second: a stop request of the thread ends the download.
int StopRequested(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return ThreadCancelRequested() ? 1 : 0; }

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

Bytes DownloadPicture(const Text& address) {
    if (address.empty() || ThreadCancelRequested())
        return {};
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl)
        return {};
    // "Accept: */*" is curl's own default line; stating it keeps it whatever curl's defaults become.
    std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Accept: */*"));
    char error[CURL_ERROR_SIZE] = {};
    Download download;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.c_str());
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    // The bounds of the page requests; libcurl's speed check stands in for their 1 KiB in 20 s.
    const HttpLimits limits = GetHttpLimits();
    // Rounds up to whole seconds, at least 1, which also keeps the division below from being by
    // zero; e.g. stallMs 20000 and stallBytes 1024 give 20 s and 1024 / 20 = 51 bytes per second.
    const long stallSeconds = std::max(1L, (limits.stallMs + 999) / 1000);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::max(0L, limits.connectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, static_cast<long>(limits.stallBytes) / stallSeconds));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, std::max(0L, limits.totalTimeoutMs));
    // Progress reporting must be on, or curl never calls StopRequested.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, StopRequested);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxPictureBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &download);
    if (curl_easy_perform(c) != CURLE_OK || download.overflow)
        return {};
    // The body is returned whatever the HTTP status, since curl is not told to fail on error
    // codes.
    return std::move(download.body);
}

} // namespace gleaner
