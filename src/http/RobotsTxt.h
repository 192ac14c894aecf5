#pragma once
// robots.txt as the robots exclusion standard (RFC 9309) reads it: the group of the user agent
// (or "*"), the longest matching rule decides, an Allow wins a tie, "*" and "$" in patterns.

#include <string>
#include <string_view>
#include <vector>

namespace gleaner {

/// robots.txt beyond this is not read.
constexpr std::size_t kLargestRobotsTxt = 500 * 1024;

class RobotsRules {
public:
    static RobotsRules AllowAll() { return RobotsRules(); }
    static RobotsRules DisallowAll();
    /// The rules of the group whose user-agent token occurs in userAgent (the longest such token;
    /// every group naming it), else of the "*" groups, else none.
    static RobotsRules Parse(std::string_view body, std::string_view userAgent);
    /// pathAndQuery: the request target ("/a/b.html?x=1"); "/robots.txt" itself is always allowed.
    bool Allowed(std::string_view pathAndQuery) const;

private:
    struct Rule {
        std::string pattern; // percent-escapes in upper case, other bytes >= 0x80 escaped
        bool allow = false;
    };
    std::vector<Rule> rules_;
    bool disallowAll_ = false;
};

} // namespace gleaner
