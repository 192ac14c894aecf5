#pragma once
// SiteRequests: what one run's requests share: its own header lines and cookie line, the proxies
// taken in turn (one that fails twice in a row rests), the least time between two requests to a
// host, and each host's robots.txt, read once. Safe to use from every download of the run at once.

#include "http/RequestRules.h"
#include "http/RobotsTxt.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace gleaner {

class SiteRequests {
public:
    /// How long a proxy that failed twice in a row is left out.
    static constexpr long kProxyRestMs = 60000;

    SiteRequests(RequestRules rules, std::vector<std::string> cookieHosts, long proxyRestMs = kProxyRestMs);
    SiteRequests(const SiteRequests&) = delete;
    SiteRequests& operator=(const SiteRequests&) = delete;

    const RequestRules& Rules() const { return rules_; }
    /// The agent the requests carry: [请求头]'s User-Agent, or the program's.
    Text UserAgent() const;
    /// A request's extras through this proxy (empty: none).
    RequestExtras ExtrasFor(const std::string& proxy) const;

    std::size_t ProxyCount() const { return proxies_.size(); }
    /// The next proxy in turn that is not resting; none when every one rests.
    std::optional<std::string> NextProxy();
    void ProxyFailed(const std::string& proxy);
    void ProxyWorked(const std::string& proxy);

    /// Waits until a request to the host may start and takes that moment, so the next one waits
    /// [每站间隔] longer. False when cancelled meanwhile.
    bool WaitForTurn(const std::string& host, const std::function<bool()>& cancelled);

    enum class RobotsVerdict { Allowed, Denied, Cancelled };
    /// Whether robots.txt lets the address be fetched. The first asker for an origin reads its
    /// robots.txt through fetch (none back: cancelled; nothing is kept then); others wait for it.
    RobotsVerdict Robots(const std::string& origin, const Text& pathAndQuery, const std::function<bool()>& cancelled,
                         const std::function<std::optional<RobotsRules>()>& fetch);

private:
    using Clock = std::chrono::steady_clock;
    struct Proxy {
        std::string address;
        int failuresInRow = 0;
        Clock::time_point restUntil{};
    };
    struct RobotsEntry {
        bool ready = false;
        RobotsRules rules;
    };

    const RequestRules rules_;
    const std::vector<std::string> cookieHosts_;
    const long proxyRestMs_;
    std::mutex mutex_;
    std::condition_variable robotsReady_;
    std::vector<Proxy> proxies_;
    std::size_t nextProxy_ = 0;
    std::map<std::string, Clock::time_point> nextTurn_;
    std::map<std::string, RobotsEntry> robots_;
};

} // namespace gleaner
