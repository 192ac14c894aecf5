#include "http/HttpRequest.h"

#include "http/CookieStore.h"
#include "http/CurlHandle.h"
#include "http/HttpExchange.h"
#include "http/ScopedCancel.h"
#include "http/HostName.h"
#include "http/UrlHelpers.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <optional>

namespace gleaner {

const char* const DefaultUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; Velkor; .NET CLR 2.0.50727; "
                                     ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";

namespace {

std::mutex limitsMutex;
HttpLimits limits;

// The caller's variables as one exchange sees them; committed only when it succeeds.
struct RequestState {
    Text cookies;
    Text responseCookies;
    Text headers;
    Text location;
    Bytes postBytes;
    Text responseHeaders;
};

using Clock = std::chrono::steady_clock;

// What every exchange of one request shares.
struct RequestContext {
    HttpLimits limits;
    std::optional<Clock::time_point> deadline; // none when the total time is unbounded
    std::optional<Clock::time_point> quietDeadline; // see PerformRequest
    const std::function<bool()>& cancelled;
};

struct Transfer {
    Bytes body;
    std::string headers; // of the latest answer
    std::size_t maxBody = 0;
    std::size_t maxHeader = 0;
    bool bodyCut = false;
    bool headersTooLong = false;
    bool sawSetCookie = false;
    const std::function<bool()>* cancelled = nullptr;
    bool cancelSeen = false;
    // Progress: the answer must bring stallBytes within every stallMs, counted from the last time
    // it did (or from the start).
    std::size_t received = 0; // header and body bytes of every answer
    std::size_t markBytes = 0;
    Clock::time_point mark = Clock::now();
    bool stalled = false;
};

// True when the transfer has to end for want of progress; moves the mark when it has made some.
bool Stalled(Transfer& t, const RequestContext& ctx, Clock::time_point now) {
    const HttpLimits& lim = ctx.limits;
    if (t.received - t.markBytes >= lim.stallBytes) {
        t.mark = now;
        t.markBytes = t.received;
    }
    if (lim.stallMs > 0 && now - t.mark >= std::chrono::milliseconds(lim.stallMs))
        return true;
    // Past the page's deadline only an answer already on its way goes on.
    return ctx.quietDeadline && now >= *ctx.quietDeadline && t.received < lim.stallBytes;
}

bool CancelRequested(const std::function<bool()>& cancelled) {
    return (cancelled && cancelled()) || ThreadCancelRequested();
}

// libcurl calls this while resolving and connecting and whenever the transfer moves; Perform
// looks at the stop request while it waits.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (CancelRequested(*t.cancelled)) {
        t.cancelSeen = true;
        return 1; // ends the transfer with CURLE_ABORTED_BY_CALLBACK
    }
    return 0;
}

// An easy handle and the multi handle that runs it. The multi handle holds the connection cache.
struct CurlPair {
    CurlHandle easy;
    CURLM* multi = nullptr;

    CurlPair() {
        if (easy)
            multi = curl_multi_init();
    }
    ~CurlPair() {
        if (multi)
            curl_multi_cleanup(multi); // closes the connections it kept
    }
    CurlPair(const CurlPair&) = delete;
    CurlPair& operator=(const CurlPair&) = delete;
    explicit operator bool() const { return easy && multi; }
};

// One pair per thread, the easy handle reset before each exchange: the multi handle's connection
// cache keeps the connections of this thread's requests open for its next request to the same
// site. libcurl cannot share one connection cache between threads that run at once (the share
// handle's connection data is documented as unsupported across concurrent threads), so each
// thread keeps its own; the cookies stay process-wide through the cookie store's share handle. A
// request made while the thread's pair is busy (from a callback) gets a pair of its own.
class HandleLease {
public:
    HandleLease() {
        thread_local CurlPair cached;
        thread_local bool busy = false;
        if (!busy && cached) {
            busy = true;
            busy_ = &busy;
            cached.easy.Reset();
            pair_ = &cached;
        } else {
            own_.emplace();
            pair_ = &*own_;
        }
    }
    ~HandleLease() {
        if (busy_)
            *busy_ = false;
    }
    HandleLease(const HandleLease&) = delete;
    HandleLease& operator=(const HandleLease&) = delete;

    CurlPair& operator*() const { return *pair_; }

private:
    CurlPair* pair_ = nullptr;
    std::optional<CurlPair> own_;
    bool* busy_ = nullptr;
};

// curl_easy_perform, but waiting for the socket in slices of at most 100 ms and looking at the
// stop request between them: left to itself, libcurl looks only once a second while a server
// sends nothing.
CURLcode Perform(CurlPair& pair, Transfer& t, const RequestContext& ctx) {
    CURL* easy = pair.easy.Get();
    if (curl_multi_add_handle(pair.multi, easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode rc = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(pair.multi, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(pair.multi, &left))
                if (m->msg == CURLMSG_DONE && m->easy_handle == easy)
                    rc = m->data.result;
            break;
        }
        if (CancelRequested(*t.cancelled)) {
            t.cancelSeen = true;
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (Stalled(t, ctx, Clock::now())) {
            t.stalled = true;
            rc = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        curl_multi_poll(pair.multi, nullptr, 0, 100, nullptr);
    }
    // Taken off mid-transfer, its connection is closed rather than kept.
    curl_multi_remove_handle(pair.multi, easy);
    return rc;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && Find(text.substr(0, prefix.size()), prefix, 1, true) == 1;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t.received += n;
    if (t.body.size() + n > t.maxBody) {
        t.body.append(data, t.maxBody - t.body.size());
        t.bodyCut = true;
        return 0; // ends the transfer
    }
    t.body.append(data, n);
    t.received += n;
    return n;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    t.received += n;
    std::string_view line(data, n);
    // Each answer of a redirect chain starts with its status line; only the last one is kept.
    if (line.substr(0, 5) == "HTTP/")
        t.headers.clear();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (t.headers.size() + line.size() + 2 > t.maxHeader) {
        t.headersTooLong = true;
        return 0;
    }
    t.headers.append(line);
    t.headers.append("\r\n");
    if (StartsWithNoCase(line, "Set-Cookie:"))
        t.sawSetCookie = true;
    return n;
}

bool IsHostByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

// A host name, or an IPv6 literal in brackets.
bool IsHost(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        for (unsigned char c : host.substr(1, host.size() - 2))
            if (!std::isxdigit(c) && c != ':' && c != '.')
                return false;
        return true;
    }
    for (unsigned char c : host)
        if (!IsHostByte(c))
            return false;
    return !host.empty();
}

// The address libcurl is given, rebuilt from the program's own reading of host, port and path,
// so an address without scheme or with odd parts is taken the way the rest of the program takes
// it. Empty when the address cannot be requested. The scheme's own port is left out, so that the
// final address libcurl reports reads as usual.
std::string CurlUrl(const Text& url, bool& https) {
    // Blanks too: no part of a request address may hold one, user information included.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f)
            return {};
    https = ToLowerAscii(Left(url, 5)) == "https";
    const std::string host = AsciiHostName(ToUtf8(UrlHost(url)));
    const int port = UrlPort(url);
    const Text path = UrlPath(url);
    if (host.empty() || port < 1 || port > 65535)
        return {};
    if (!IsHost(host))
        return {};
    std::string out = (https ? "https://" : "http://") + host;
    if (port != (https ? 443 : 80))
        out += ":" + std::to_string(port);
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : path) {
        if (c <= 0x20 || c == 0x7f)
            return {}; // blanks and control bytes would break the request line
        if (c >= 0x80) {
            // Code-page bytes travel percent-encoded, unchanged.
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void CompleteHeaders(Text& headers, const Text& url, const Text& cookies) {
    if (Find(headers, "Referer:") == -1)
        headers = headers.empty() ? "Referer: " + url : headers + "\r\nReferer: " + url;
    if (Find(headers, "Accept:") == -1)
        headers += "\r\nAccept: */*";
    if (Find(headers, "Accept-Language:") == -1)
        headers += "\r\nAccept-Language: zh-cn";
    if (Find(headers, "Content-Type:") == -1)
        headers += "\r\nContent-Type: application/x-www-form-urlencoded";
    if (!cookies.empty())
        headers += "\r\nCookie: " + cookies;
}

Text AgentFor(const Text& headers) {
    if (Find(headers, "User-Agent:", 1, true) == -1)
        return DefaultUserAgent;
    Text agent = Trim(TextBetween(headers, "User-Agent:", "\r\n"));
    return agent.empty() ? TextAfterColon(headers) : agent;
}

// The name of a header line, trimmed; empty when it has no ":".
std::string_view LineName(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return {};
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
        name.remove_prefix(1);
    return name;
}

bool SameName(std::string_view a, std::string_view b) { return a.size() == b.size() && Find(a, b, 1, true) == 1; }

// A run's own lines replace the request's lines of the same name, in place, or go at the end; the
// agent is the User-Agent line's.
void ApplyExtraHeaders(const RequestExtras& extras, std::vector<Text>& lines, Text& agent) {
    for (const auto& [name, value] : extras.headers) {
        const Text line = name + ": " + value;
        const bool isAgent = SameName(name, "User-Agent");
        if (isAgent)
            agent = value;
        const auto same = std::find_if(lines.begin(), lines.end(),
                                       [&name](const Text& l) { return SameName(LineName(l), name); });
        if (same != lines.end())
            *same = line;
        else if (!isAgent) // libcurl sends the agent in its usual place
            lines.push_back(line);
    }
}

// One exchange: builds, sends and reads the request for `url` on the working state s. False
// when it failed; s may then be half-written and must be dropped. `out` learns how it went.
bool Exchange(const Text& url, const HttpRequestArgs& args, const RequestContext& ctx, RequestState& s, Bytes& body,
              detail::RequestOutcome& out) {
    const HttpLimits& lim = ctx.limits;
    const bool cookiesGiven = args.cookies != nullptr;
    out.code = CURLE_OK;
    out.status = 0;
    bool https = false;
    const std::string target = CurlUrl(url, https);
    if (target.empty()) {
        out.badAddress = true;
        out.code = CURLE_URL_MALFORMAT;
        return false;
    }
    if (CancelRequested(ctx.cancelled)) {
        out.cancelled = true;
        out.code = CURLE_ABORTED_BY_CALLBACK;
        return false;
    }
    long timeoutMs = 0; // libcurl: no bound
    if (ctx.deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*ctx.deadline - Clock::now()).count();
        if (left <= 0) {
            out.code = CURLE_OPERATION_TIMEDOUT;
            return false;
        }
        timeoutMs = static_cast<long>(left);
    }
    long connectTimeoutMs = lim.connectTimeoutMs;
    if (ctx.quietDeadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*ctx.quietDeadline - Clock::now()).count();
        if (left <= 0) {
            out.code = CURLE_OPERATION_TIMEDOUT;
            return false;
        }
        connectTimeoutMs = connectTimeoutMs > 0 ? std::min<long>(connectTimeoutMs, left) : static_cast<long>(left);
    }
    HandleLease lease;
    CurlPair& pair = *lease;
    CurlHandle& h = pair.easy;
    if (!pair) {
        out.code = CURLE_OUT_OF_MEMORY;
        return false;
    }
    CURL* c = h.Get();

    Text agent = CutAtZero(AgentFor(s.headers));
    CompleteHeaders(s.headers, url, s.cookies);
    std::vector<Text> lines = Split(s.headers, "\r\n");
    if (args.extras)
        ApplyExtraHeaders(*args.extras, lines, agent);
    for (const Text& line : lines) {
        if (line.empty() || line.find_first_of(std::string("\r\n\0", 3)) != Text::npos)
            continue; // a stray line break would smuggle in a header of its own
        Text sent = line;
        const Text trimmed = Trim(line);
        // "Name:" alone would make libcurl drop a header; "Name;" sends it empty.
        if (!trimmed.empty() && trimmed.find(':') == trimmed.size() - 1)
            sent = trimmed.substr(0, trimmed.size() - 1) + ";";
        if (!h.AddHeader(sent)) {
            out.code = CURLE_OUT_OF_MEMORY;
            return false;
        }
    }
    // libcurl's own "Expect: 100-continue" would change what goes over the wire.
    if (!h.AddHeader("Expect:")) {
        out.code = CURLE_OUT_OF_MEMORY;
        return false;
    }
    h.ApplyHeaders();

    Transfer t;
    t.maxBody = lim.maxBodyBytes;
    if (args.extras && args.extras->maxBodyBytes > 0)
        t.maxBody = std::min(t.maxBody, args.extras->maxBodyBytes);
    t.maxHeader = lim.maxHeaderBytes;
    t.cancelled = &ctx.cancelled;

    curl_easy_setopt(c, CURLOPT_URL, target.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, args.noRedirect ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(lim.maxFollowedRedirects));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    // The caller's proxy serves plain http only; an empty text here means "no proxy", also
    // against the environment's http_proxy. A run's proxy serves every address.
    const bool runProxy = args.extras && !args.extras->proxy.empty();
    const std::string proxy =
        runProxy ? args.extras->proxy : (args.proxy && !https) ? CutAtZero(*args.proxy) : std::string();
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
    if (!proxy.empty()) {
        if (!runProxy)
            curl_easy_setopt(c, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        curl_easy_setopt(c, CURLOPT_NOPROXY, "");
    }
    // The run's cookie line goes to its site's hosts only. libcurl would send it on to whatever
    // host a redirect names, so with a cookie line the redirects are followed below, hop by hop.
    const bool cookieLine = args.extras && !args.extras->cookie.empty();
    const bool followHere = cookieLine && !args.noRedirect;
    const auto cookieLineFor = [&](const std::string& address) {
        const bool send = cookieLine && HostInList(AsciiHostName(UrlHost(address)), args.extras->cookieHosts);
        curl_easy_setopt(c, CURLOPT_COOKIE, send ? args.extras->cookie.c_str() : nullptr);
    };
    if (followHere)
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    cookieLineFor(target);

    // The thread's handle keeps the share of its previous request across the reset: it is set
    // (or taken off) every time, so a request with a cookie text of its own never sees the store.
    CookieStore& store = ProcessCookieStore();
    if (!cookiesGiven) {
        if (!store.ShareHandle()) {
            out.code = CURLE_FAILED_INIT;
            return false;
        }
        curl_easy_setopt(c, CURLOPT_SHARE, store.ShareHandle());
        curl_easy_setopt(c, CURLOPT_COOKIEFILE, ""); // switches the cookie engine on
    } else {
        curl_easy_setopt(c, CURLOPT_SHARE, static_cast<CURLSH*>(nullptr));
    }

    if (args.method != 0) {
        if (s.postBytes.empty())
            s.postBytes = args.postText;
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.postBytes.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, s.postBytes.data());
        if (args.method != 1)
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "GET");
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }

    CURLcode rc = Perform(pair, t, ctx);
    for (int hops = 0; followHere && rc == CURLE_OK; ++hops) {
        long code = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
        const char* next = nullptr;
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
        if (code < 300 || code > 399 || !next)
            break;
        const std::string nextUrl = next;
        if (hops >= lim.maxFollowedRedirects) {
            rc = CURLE_TOO_MANY_REDIRECTS;
            break;
        }
        const std::string scheme = ToLowerAscii(nextUrl.substr(0, nextUrl.find(':')));
        if (scheme != "http" && scheme != "https") {
            rc = CURLE_UNSUPPORTED_PROTOCOL;
            break;
        }
        if (ctx.deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*ctx.deadline - Clock::now()).count();
            if (left <= 0) {
                rc = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
        }
        if (args.method != 0 && code >= 301 && code <= 303)
            curl_easy_setopt(c, CURLOPT_HTTPGET, 1L); // as libcurl does: the body is not sent again
        curl_easy_setopt(c, CURLOPT_URL, nextUrl.c_str());
        cookieLineFor(nextUrl);
        t.body.clear();
        t.bodyCut = false;
        rc = Perform(pair, t, ctx);
    }
    if (!cookiesGiven && t.sawSetCookie)
        store.NoteResponseCookies();
    out.code = rc;
    out.cancelled = t.cancelSeen;
    const bool ok = rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.bodyCut && !t.headersTooLong);
    if (!ok || t.headers.empty()) {
        if (ok)
            out.code = CURLE_WEIRD_SERVER_REPLY;
        return false;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    const char* effective = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    const char* contentType = nullptr;
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &contentType);
    out.status = status;
    out.finalUrl = effective ? effective : target;
    out.contentType = contentType ? contentType : "";
    out.bodyCut = t.bodyCut;

    s.responseHeaders = t.headers;
    s.responseCookies.clear();
    for (const Text& line : Split(s.responseHeaders, "\r\n")) {
        if (Contains(line, "Location:"))
            s.location = TextAfterColon(line);
        if (Contains(line, "Set-Cookie"))
            s.responseCookies += Trim(TextBetween(line, "Set-Cookie:", ";")) + "; ";
    }
    s.responseCookies = Left(s.responseCookies, static_cast<int>(s.responseCookies.size()) - 2);
    if (cookiesGiven)
        MergeCookies(s.cookies, s.responseCookies);
    if (s.location.empty())
        s.location = s.responseHeaders;
    body = std::move(t.body);
    return true;
}

} // namespace

void SetHttpLimits(const HttpLimits& l) {
    std::lock_guard lock(limitsMutex);
    limits = l;
}

HttpLimits GetHttpLimits() {
    std::lock_guard lock(limitsMutex);
    return limits;
}

namespace detail {

RequestOutcome PerformRequest(const Text& url, const HttpRequestArgs& args, const std::function<bool()>& cancelled,
                              std::optional<Clock::time_point> quietDeadline) {
    RequestContext ctx{GetHttpLimits(), std::nullopt, quietDeadline, cancelled};
    if (ctx.limits.totalTimeoutMs > 0)
        ctx.deadline = Clock::now() + std::chrono::milliseconds(ctx.limits.totalTimeoutMs);
    const HttpLimits& lim = ctx.limits;
    RequestState state;
    if (args.cookies)
        state.cookies = *args.cookies;
    if (args.responseCookies)
        state.responseCookies = *args.responseCookies;
    if (args.headers)
        state.headers = *args.headers;
    if (args.location)
        state.location = *args.location;
    if (args.postBytes)
        state.postBytes = *args.postBytes;
    if (args.responseHeaders)
        state.responseHeaders = *args.responseHeaders;

    // Each re-request of the 301 rule acts on what the previous exchange left; a failing one
    // leaves that as it was.
    RequestOutcome out;
    bool committed = false;
    Text address = url;
    for (int hop = 0;; ++hop) {
        RequestState working = state;
        Bytes body;
        if (!Exchange(address, args, ctx, working, body, out)) {
            out.answered = false;
            out.bodyCut = false;
            break;
        }
        state = std::move(working);
        committed = true;
        if (TextBetween(state.responseHeaders, "HTTP/1.1 ", " Moved") == "301" && hop < lim.maxOwnRedirects) {
            address = state.location + UrlPath(address);
            state.location.clear();
            continue;
        }
        out.answered = true;
        out.body = std::move(body);
        out.responseHeaders = state.responseHeaders;
        break;
    }
    if (committed) {
        if (args.cookies)
            *args.cookies = state.cookies;
        if (args.responseCookies)
            *args.responseCookies = state.responseCookies;
        if (args.headers)
            *args.headers = state.headers;
        if (args.location)
            *args.location = state.location;
        if (args.postBytes)
            *args.postBytes = state.postBytes;
        if (args.responseHeaders)
            *args.responseHeaders = state.responseHeaders;
    }
    return out;
}

} // namespace detail

Bytes HttpRequest(const Text& url, const HttpRequestArgs& args) {
    static const std::function<bool()> none;
    detail::RequestOutcome out = detail::PerformRequest(url, args, none);
    return out.answered ? std::move(out.body) : Bytes();
}

Text HttpGetText(const Text& url) { return CutAtZero(HttpRequest(url)); }

bool HostInList(const std::string& host, const std::vector<std::string>& hosts) {
    for (const std::string& h : hosts) {
        if (h == host)
            return true;
        if (!h.empty() && h[0] == '.' && (host == h.substr(1) || (host.size() > h.size() && host.ends_with(h))))
            return true;
    }
    return false;
}

} // namespace gleaner
