#pragma once
// The rules keys that shape a run's requests, read and checked: [请求头], [Cookie], [代理服务器],
// [每站间隔], [遵守robots]. A value that cannot be sent safely is refused with the reason in words,
// before anything is fetched.

#include "http/RequestExtras.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gleaner {

/// The longest [每站间隔] taken (an hour).
constexpr std::int64_t kLongestHostIntervalMs = 3600000;

struct RequestRules {
    std::vector<std::pair<Text, Text>> headers; // [请求头], a Cookie line left out
    Text cookie;                                // [Cookie] and any Cookie line of [请求头], "a=1; b=2"
    std::string cookieDomain;                   // its Domain attribute, lower-case without a leading "."; empty: none
    std::vector<std::string> proxies;           // [代理服务器], each with its scheme
    std::int64_t hostIntervalMs = 0;            // [每站间隔]
    bool obeyRobots = false;                    // [遵守robots] 1

    bool Empty() const {
        return headers.empty() && cookie.empty() && proxies.empty() && hostIntervalMs == 0 && !obeyRobots;
    }
};

/// "Name: value" lines, one a line; blank lines are skipped. Empty when they can be sent, else why
/// not (a line without ":", a name that is no header name, a control character such as a lone CR
/// inside a line, a header that would change how the request is framed).
Text ParseHeaderLines(const Text& value, std::vector<std::pair<Text, Text>>& headers, Text& cookie);
/// "name=value; name2=value2" (a leading "Cookie:" is allowed; Path, Expires, Max-Age, Secure,
/// HttpOnly and SameSite are dropped, Domain is kept apart). Appended to cookie.
Text ParseCookieLine(const Text& value, Text& cookie, std::string& domain);
/// One proxy a line: http://, https://, socks5:// or socks5h:// (no scheme: http://), an optional
/// user:password@, a host and an optional port.
Text ParseProxyLines(const Text& value, std::vector<std::string>& proxies);
/// Every key through ruleText (key in the code page; missing: empty). Empty when all can work.
Text ReadRequestRules(const std::function<Text(std::string_view key)>& ruleText, RequestRules& rules);
/// The hosts the cookie line goes to: the list pages' hosts, or the cookie's domain and its
/// subdomains when it names one (which must then cover every list host). Empty text when fine.
Text CookieHostsFor(const RequestRules& rules, const std::vector<Text>& listAddresses, std::vector<std::string>& hosts);

} // namespace gleaner
