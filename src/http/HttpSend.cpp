/*
 * Performs one HTTP or HTTPS exchange through a libcurl easy handle on the calling thread.
 * HttpSend checks the address and the thread's cancel state first. It then points libcurl's body,
 * header and progress callbacks at one Answer: OnBody fills it up to a byte cap, OnHeader notes
 * Set-Cookie lines, and OnProgress polls ThreadCancelRequested. An overflow is reported ahead of
 * any libcurl error code, and Reason turns such a code into text.
 */
#include "http/HttpSend.h"

#include "http/CookieStore.h"
#include "http/CurlHandle.h"
#include "http/HttpRequest.h"
#include "http/ScopedCancel.h"

#include <algorithm>

namespace gleaner {
namespace {

struct Answer {
    Bytes body;
    std::size_t cap = 0;
    bool overflow = false;
    bool sawSetCookie = false;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& a = *static_cast<Answer*>(user);
    const std::size_t n = size * count;
    // Returning fewer bytes than offered makes libcurl abort with a write error. The overflow flag
    // lets HttpSend report that as too large. Example: cap 1000 with 900 held, and a 200-byte
    // chunk is refused.
    if (a.body.size() + n > a.cap) {
        a.overflow = true;
        return 0; // ends the transfer
    }
    a.body.append(data, n);
    return n;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& a = *static_cast<Answer*>(user);
    const std::size_t n = size * count;
    // Header lines of every response pass here, redirects included, so a Set-Cookie on a redirect
    // hop also leads to NoteResponseCookies.
    if (n >= 11 && Find(std::string_view(data, 11), "set-cookie:", 1, true) == 1)
        a.sawSetCookie = true;
    return n;
}

// A nonzero return aborts with CURLE_ABORTED_BY_CALLBACK, which Reason maps to the stopped text.
int OnProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return ThreadCancelRequested() ? 1 : 0; }

bool IsHttpAddress(const std::string& url) {
    const Text lower = ToLowerAscii(Left(url, 8));
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0)
        return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f)
            return false;
    return true;
}

Text Reason(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return "连接超时"_t;
    case CURLE_COULDNT_CONNECT:
        return "无法连接"_t;
    case CURLE_COULDNT_RESOLVE_HOST:
        return "找不到主机"_t;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        return "证书无效"_t;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return "地址无效"_t;
    case CURLE_ABORTED_BY_CALLBACK:
        return "已停止"_t;
    default:
        return "连接中断"_t;
    }
}

} // namespace

HttpSendResult HttpSend(const std::string& url, const HttpSendArgs& args) {
    HttpSendResult result;
    if (!IsHttpAddress(url)) {
        result.failure = "地址无效"_t;
        return result;
    }
    if (ThreadCancelRequested()) {
        result.failure = "已停止"_t;
        return result;
    }
    CurlHandle handle;
    if (!handle) {
        result.failure = "连接中断"_t;
        return result;
    }
    const HttpLimits limits = GetHttpLimits();
    // A line holding CR, LF or NUL is skipped without failing the call; only a failure to append a
    // clean line ends it.
    for (const std::string& line : args.headers)
        if (line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos && !handle.AddHeader(line)) {
            result.failure = "连接中断"_t;
            return result;
        }
    handle.AddHeader("Expect:"); // no 100-continue round trip before an upload
    handle.ApplyHeaders();

    Answer answer;
    answer.cap = args.maxBodyBytes ? args.maxBodyBytes : limits.maxBodyBytes;
    CURL* c = handle.Get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, args.followRedirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(limits.maxFollowedRedirects));
    curl_easy_setopt(c, CURLOPT_USERAGENT, DefaultUserAgent);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, std::max(0L, limits.totalTimeoutMs));
    // Silence ends it, but a site may think a while before answering an upload (resizing a
    // picture): a minute at least, however short the pages' stall limit.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Example: a stall limit of 20000 ms gives 20 s, which is raised to 60; 120000 ms stays at 120
    // s.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(60L, limits.stallMs / 1000));
    // Lets libcurl refuse an answer whose announced length already exceeds the cap, ending with
    // CURLE_FILESIZE_EXCEEDED.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(answer.cap));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &answer);
    // Without this, libcurl never calls the transfer-info callback, and a cancel would go unseen
    // during the transfer.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(c, CURLOPT_PROXY, ""); // not the environment's http_proxy
    CookieStore& store = ProcessCookieStore();
    if (args.cookieStore && store.ShareHandle()) {
        curl_easy_setopt(c, CURLOPT_SHARE, store.ShareHandle());
        // An empty cookie file name switches on the cookie engine without reading a file, so the
        // shared handle's cookies are sent and stored.
        curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
    }
    // A GET with a body, or any other method, goes through the POST fields. Example: a GET with a
    // body keeps GET as a custom verb, and a PUT with no body sends a zero-length body.
    if (args.method != "GET" || !args.body.empty()) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(args.body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, args.body.data());
        if (args.method != "POST")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, args.method.c_str());
        // A redirected request keeps its method and body rather than turning into a GET.
        curl_easy_setopt(c, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode rc = curl_easy_perform(c);
    // Runs before the result checks, so cookies from a failed or oversized transfer still reach
    // the store.
    if (args.cookieStore && answer.sawSetCookie)
        store.NoteResponseCookies();
    if (answer.overflow || rc == CURLE_FILESIZE_EXCEEDED) {
        result.tooLarge = true;
        result.failure = "文件太大"_t;
        return result;
    }
    if (rc != CURLE_OK) {
        result.failure = Reason(rc);
        return result;
    }
    // Read only after a completed transfer; without followRedirects this can be a 3xx whose target
    // lands in location.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    const char* type = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        result.contentType = type;
    const char* location = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        result.location = location;
    result.body = std::move(answer.body);
    return result;
}

} // namespace gleaner
