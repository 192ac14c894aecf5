/*
 * Turns a robots.txt body into the rules of the group meant for one user agent and answers whether
 * a path may be fetched. Parse splits the body into groups, picks the agent's groups by product
 * token and copies their rules. Allowed passes the path through the same Normalized as the
 * patterns and lets the longest pattern that Matches accepts decide.
 */
#include "http/RobotsTxt.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace gleaner {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Paths and patterns compared in one form: "%aa" as "%AA", bytes outside ASCII and blanks escaped.
std::string Normalized(std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Example: "%2f" becomes "%2F", byte 0xC3 becomes "%C3" and a space becomes "%20". A "%"
        // without two hex digits after it is kept as a plain byte.
        if (c == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += '%';
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(s[i + 1])));
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(s[i + 2])));
            i += 2;
        } else if (c >= 0x80 || c <= 0x20 || c == 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// "*" matches any run of bytes; a final "$" anchors at the end; otherwise a prefix match.
bool Matches(std::string_view pattern, std::string_view path) {
    bool anchored = false;
    if (!pattern.empty() && pattern.back() == '$') {
        anchored = true;
        pattern.remove_suffix(1);
    }
    // starP and starS remember the last "*" and where in the path it began, so a failed match
    // retries with that star taking one more byte.
    std::size_t p = 0, s = 0, starP = std::string_view::npos, starS = 0;
    while (s < path.size()) {
        // Once the pattern is used up, an unanchored pattern has matched a prefix. An anchored one
        // can only go on by widening a star.
        if (p == pattern.size() && !anchored)
            return true;
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starS = s;
        } else if (p < pattern.size() && pattern[p] == path[s]) {
            ++p;
            ++s;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            s = ++starS;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// The product token of a user-agent line or string: up to the first blank or "/".
std::string Token(std::string_view s) {
    s = Trimmed(s);
    // Example: " ExampleBot/2.1 (x)" gives "examplebot".
    const std::size_t end = s.find_first_of(" \t/");
    return Lower(s.substr(0, end));
}

} // namespace

RobotsRules RobotsRules::DisallowAll() {
    RobotsRules rules;
    rules.disallowAll_ = true;
    return rules;
}

RobotsRules RobotsRules::Parse(std::string_view body, std::string_view userAgent) {
    // Bytes past kLargestRobotsTxt are ignored, and a line cut at the limit is read as it stands.
    body = body.substr(0, std::min(body.size(), kLargestRobotsTxt));
    struct Group {
        std::vector<std::string> agents;
        std::vector<Rule> rules;
    };
    std::vector<Group> groups;
    // Consecutive user-agent lines share one group, and a user-agent after an allow or disallow
    // opens a new one. Other keys leave this flag unchanged.
    bool inRules = true; // the next user-agent line starts a new group
    while (!body.empty()) {
        // A CR LF pair yields an extra empty line, which is skipped for lacking a colon.
        const std::size_t end = body.find_first_of("\r\n");
        std::string_view line = body.substr(0, end);
        body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
        line = line.substr(0, line.find('#'));
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string key = Lower(Trimmed(line.substr(0, colon)));
        const std::string_view value = Trimmed(line.substr(colon + 1));
        if (key == "user-agent") {
            if (inRules)
                groups.emplace_back();
            inRules = false;
            if (std::string token = Token(value); !token.empty())
                groups.back().agents.push_back(std::move(token));
        } else if (key == "allow" || key == "disallow") {
            inRules = true;
            if (groups.empty() || value.empty())
                continue; // rules before any group belong to none; an empty one says nothing
            groups.back().rules.push_back(Rule{Normalized(value), key == "allow"});
        }
    }
    // The longest token found in our agent names the group; "*" when none does.
    const std::string agent = Lower(userAgent);
    std::string chosen;
    for (const Group& g : groups)
        for (const std::string& a : g.agents)
            if (a != "*" && agent.find(a) != std::string::npos && a.size() > chosen.size())
                chosen = a;
    static const std::string anyAgent = "*";
    const std::string& wanted = chosen.empty() ? anyAgent : chosen;
    RobotsRules result;
    // Every group naming the chosen token contributes, in file order. With no match and no "*"
    // group the rules stay empty, and every path is allowed.
    for (const Group& g : groups)
        if (std::find(g.agents.begin(), g.agents.end(), wanted) != g.agents.end())
            result.rules_.insert(result.rules_.end(), g.rules.begin(), g.rules.end());
    return result;
}

bool RobotsRules::Allowed(std::string_view pathAndQuery) const {
    const std::string path = Normalized(pathAndQuery.empty() ? std::string_view("/") : pathAndQuery);
    // Checked before disallowAll_, so robots.txt stays reachable even then.
    if (path == "/robots.txt")
        return true;
    if (disallowAll_)
        return false;
    const Rule* best = nullptr;
    for (const Rule& rule : rules_) {
        if (!Matches(rule.pattern, path))
            continue;
        // Pattern length counts any "*" and "$". Example: on "/a/b/c", Disallow "/a" and Allow
        // "/a/b" both match, and the longer Allow wins; equal lengths go to Allow.
        if (!best || rule.pattern.size() > best->pattern.size() ||
            (rule.pattern.size() == best->pattern.size() && rule.allow))
            best = &rule;
    }
    return !best || best->allow;
}

} // namespace gleaner
