#pragma once
// What a run's rules add to every request it makes: header lines of their own, a cookie line for
// the site's hosts, a proxy. Without them a request is the program's usual one, byte for byte.

#include "text/Text.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace gleaner {

struct RequestExtras {
    /// Name and value, checked already (no line breaks, a token for a name). A line whose name
    /// (any letter case) the request already carries replaces it; others are added at the end.
    /// A User-Agent line sets the agent.
    std::vector<std::pair<Text, Text>> headers;
    /// "name=value; ..." sent in the request's Cookie line (beside the cookie store's), to these
    /// hosts only (lower-case ASCII; a leading "." also takes their subdomains).
    Text cookie;
    std::vector<std::string> cookieHosts;
    /// A proxy address with its scheme (http://, https://, socks5://, socks5h://) for every
    /// request, https included; empty: none.
    std::string proxy;
    /// A smaller cap on the body than HttpLimits' (0: theirs).
    std::size_t maxBodyBytes = 0;
};

/// True when the host (lower-case ASCII) is one of the list's: equal to a member, or under a
/// member that starts with ".".
bool HostInList(const std::string& host, const std::vector<std::string>& hosts);

} // namespace gleaner
