/*
 * Reads and checks the rule values that shape a run's requests, refusing any that could not be
 * sent as written. ReadRequestRules resets the rules and then runs ParseHeaderLines,
 * ParseCookieLine and ParseProxyLines in turn, stopping at the first non-empty text. Header and
 * cookie parsing share one cookie string, so a Cookie line among the headers lands in front of the
 * separate cookie value. CookieHostsFor then uses the checked rules to pick the hosts that get the
 * cookie.
 */
#include "http/RequestRules.h"

#include "http/HostName.h"
#include "http/UrlHelpers.h"

#include <algorithm>

namespace gleaner {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Any control byte but a tab: a CR or LF inside a value would start a header line of its own.
bool HasControl(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7f;
    });
}

// A token as header names are (RFC 9110's tchar).
bool IsToken(std::string_view s) {
    static const std::string_view extra = "!#$%&'*+-.^_`|~";
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               extra.find(ch) != std::string_view::npos;
    });
}

bool SameNoCase(std::string_view a, std::string_view b) {
    return ToLowerAscii(a) == ToLowerAscii(b);
}

// The value's lines: split on LF, a CR before it dropped (a CR anywhere else stays, to be refused).
std::vector<std::string_view> Lines(std::string_view value) {
    // Example: "A: 1\r\nB: 2\n" gives "A: 1" and "B: 2", and the final LF adds no empty line.
    // "A\n\nB" keeps the blank middle line, so line numbers in messages match the user's.
    std::vector<std::string_view> lines;
    while (!value.empty()) {
        const std::size_t lf = value.find('\n');
        std::string_view line = value.substr(0, lf);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos)
            break;
        value.remove_prefix(lf + 1);
    }
    return lines;
}

Text LineLabel(const char* keyUtf8, std::size_t n) {
    return FromUtf8(keyUtf8) + "第"_t + NumberText(n) + "行"_t;
}

// Accepts a bracketed IPv6 literal of hex digits, colons and dots, or a name of ASCII letters,
// digits, dots, hyphens and underscores. "[]" fails both tests.
bool IsHostPart(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return std::all_of(host.begin() + 1, host.end() - 1,
                           [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; });
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
               c == '_';
    });
}

// Empty when the proxy address parses; else what is wrong with it.
Text ProxyProblem(std::string_view line, std::string& normalized) {
    std::string scheme = "http";
    std::string_view rest = line;
    if (const std::size_t sep = line.find("://"); sep != std::string_view::npos) {
        scheme = ToLowerAscii(line.substr(0, sep));
        rest = line.substr(sep + 3);
    }
    if (scheme != "http" && scheme != "https" && scheme != "socks5" && scheme != "socks5h")
        return "不支持的协议"_t + Text(scheme);
    while (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    if (rest.find('/') != std::string_view::npos || rest.find('?') != std::string_view::npos)
        return "代理地址不能带路径"_t;
    std::string_view hostPort = rest;
    // The last "@" splits off the user part, so an "@" inside a password stays with it. The user
    // part is only checked for being non-empty.
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        if (rest.substr(0, at).empty())
            return "用户名为空"_t;
        hostPort = rest.substr(at + 1);
    }
    std::string_view host = hostPort;
    std::string_view port;
    const std::size_t colon = hostPort.rfind(':');
    // A colon counts as the port separator only when no "]" follows it. "[::1]:3128" yields port
    // 3128, while "[::1]" keeps all its colons in the host.
    if (colon != std::string_view::npos && hostPort.find(']', colon) == std::string_view::npos) {
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(std::string(port)) < 1 || std::stoi(std::string(port)) > 65535)
            return "端口不对"_t;
    }
    if (!IsHostPart(host))
        return "主机名不对"_t;
    normalized = scheme + "://" + std::string(rest);
    return {};
}

} // namespace

Text ParseHeaderLines(const Text& value, std::vector<std::pair<Text, Text>>& headers, Text& cookie) {
    const std::vector<std::string_view> lines = Lines(value);
    // i counts blank lines too, so a reported number is the line's place in the value.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = TrimSpaces(lines[i]);
        if (line.empty())
            continue;
        const Text label = LineLabel("请求头", i + 1);
        // Runs on the trimmed line, so a lone CR that Lines left inside is refused here.
        if (HasControl(line))
            return label + "含有换行等控制字符，不能发送"_t;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return label + "缺少冒号："_t + Text(line);
        const std::string_view name = TrimSpaces(line.substr(0, colon));
        const std::string_view headerValue = TrimSpaces(line.substr(colon + 1));
        if (!IsToken(name))
            return label + "的名称不对："_t + Text(name);
        if (SameNoCase(name, "Content-Length") || SameNoCase(name, "Transfer-Encoding"))
            return label + "不能设置"_t + Text(name);
        // Cookie lines join the shared cookie string instead of the header list. A Domain
        // attribute in them goes into a local and is dropped.
        if (SameNoCase(name, "Cookie")) {
            std::string domain;
            if (Text problem = ParseCookieLine(Text(headerValue), cookie, domain); !problem.empty())
                return problem;
            continue;
        }
        headers.emplace_back(Text(name), Text(headerValue));
    }
    return {};
}

Text ParseCookieLine(const Text& value, Text& cookie, std::string& domain) {
    std::string_view line = TrimSpaces(value);
    // Trailing CR and LF are cut before the control check, so a value pasted with its line end
    // passes, while a CR or LF inside it is still refused.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (HasControl(line))
        return "Cookie含有换行等控制字符，不能发送"_t;
    if (line.size() >= 7 && SameNoCase(line.substr(0, 7), "cookie:"))
        line = TrimSpaces(line.substr(7));
    for (const Text& part : Split(line, ";")) {
        const std::string_view entry = TrimSpaces(part);
        if (entry.empty())
            continue;
        const std::size_t eq = entry.find('=');
        const std::string_view name = TrimSpaces(entry.substr(0, eq));
        const std::string_view entryValue = eq == std::string_view::npos ? std::string_view() : entry.substr(eq + 1);
        // A later Domain entry overwrites an earlier one. Leading dots go before AsciiHostName
        // sees the name, so ".a.com" and "a.com" give the same domain.
        if (SameNoCase(name, "Domain")) {
            std::string_view d = TrimSpaces(entryValue);
            while (!d.empty() && d.front() == '.')
                d.remove_prefix(1);
            domain = AsciiHostName(ToUtf8(d));
            if (domain.empty())
                return "Cookie的域名不对："_t + Text(d);
            continue;
        }
        if (SameNoCase(name, "Path") || SameNoCase(name, "Expires") || SameNoCase(name, "Max-Age") ||
            SameNoCase(name, "Secure") || SameNoCase(name, "HttpOnly") || SameNoCase(name, "SameSite"))
            continue;
        // A bare word such as "abc" or an entry like "=x" is refused. "a=" is kept as "a=" with an
        // empty value.
        if (eq == std::string_view::npos || name.empty())
            return "Cookie有误，应为 名称=值："_t + Text(entry);
        if (!cookie.empty())
            cookie += "; ";
        // Example: "a=1; Path=/; b = 2" appends "a=1; b=2".
        cookie += Text(name) + "=" + Text(TrimSpaces(entryValue));
    }
    return {};
}

Text ParseProxyLines(const Text& value, std::vector<std::string>& proxies) {
    const std::vector<std::string_view> lines = Lines(value);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = TrimSpaces(lines[i]);
        if (line.empty())
            continue;
        const Text label = LineLabel("代理服务器", i + 1);
        // A space is refused here, before ProxyProblem parses the line.
        if (HasControl(line) || line.find(' ') != std::string_view::npos)
            return label + "有误：含有空格或控制字符"_t;
        std::string normalized;
        if (Text problem = ProxyProblem(line, normalized); !problem.empty())
            return label + "有误("_t + problem + ")："_t + Text(line);
        proxies.push_back(std::move(normalized));
    }
    return {};
}

Text ReadRequestRules(const std::function<Text(std::string_view key)>& ruleText, RequestRules& rules) {
    // Cleared first, so nothing from an earlier read survives. On a refusal the rules hold
    // whatever was parsed before it.
    rules = RequestRules{};
    if (Text problem = ParseHeaderLines(ruleText("请求头"_t), rules.headers, rules.cookie); !problem.empty())
        return problem;
    if (Text problem = ParseCookieLine(ruleText("Cookie"_t), rules.cookie, rules.cookieDomain); !problem.empty())
        return problem;
    if (Text problem = ParseProxyLines(ruleText("代理服务器"_t), rules.proxies); !problem.empty())
        return problem;
    // Example: 5000000 becomes 3600000, and a negative value becomes 0.
    rules.hostIntervalMs = std::clamp<std::int64_t>(TextToInt(ruleText("每站间隔"_t)), 0, kLongestHostIntervalMs);
    // Only exactly 1 turns it on; any other number leaves it off.
    rules.obeyRobots = TextToInt(ruleText("遵守robots"_t)) == 1;
    return {};
}

Text CookieHostsFor(const RequestRules& rules, const std::vector<Text>& listAddresses,
                    std::vector<std::string>& hosts) {
    hosts.clear();
    for (const Text& address : listAddresses) {
        const std::string host = AsciiHostName(ToUtf8(UrlHost(address)));
        if (host.empty())
            continue;
        if (!rules.cookie.empty() && !rules.cookieDomain.empty() && host != rules.cookieDomain &&
            !host.ends_with("." + rules.cookieDomain))
            return "Cookie的域名"_t + Text(rules.cookieDomain) + "与采集网址的主机"_t + Text(host) + "不符"_t;
        // List hosts are kept once each, in first-seen order.
        if (std::find(hosts.begin(), hosts.end(), host) == hosts.end())
            hosts.push_back(host);
    }
    // Added with a leading dot, which HostInList takes as covering subdomains. This happens even
    // when the cookie itself is empty.
    if (!rules.cookieDomain.empty())
        hosts.push_back("." + rules.cookieDomain);
    return {};
}

} // namespace gleaner
