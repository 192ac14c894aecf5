/*
 * Holds what all downloads of one run share, behind one mutex: the fixed request rules, proxies
 * rotated in turn with failure counting and rest periods, a booked start time per host, and a
 * robots.txt cache per origin. A download asks NextProxy, then reports the outcome with
 * ProxyFailed or ProxyWorked, and calls WaitForTurn before each request. The condition variable
 * only wakes threads that are waiting while another thread reads an origin's robots.txt.
 */
#include "http/SiteRequests.h"

#include "http/HttpRequest.h"

#include <algorithm>
#include <thread>

namespace gleaner {

SiteRequests::SiteRequests(RequestRules rules, std::vector<std::string> cookieHosts, long proxyRestMs)
    : rules_(std::move(rules)), cookieHosts_(std::move(cookieHosts)), proxyRestMs_(proxyRestMs) {
    // Each proxy starts with no failures and a restUntil at the clock's epoch, so it can be handed
    // out at once.
    for (const std::string& address : rules_.proxies)
        proxies_.push_back(Proxy{address});
}

Text SiteRequests::UserAgent() const {
    // Header names are compared case-insensitively and the first match wins.
    for (const auto& [name, value] : rules_.headers)
        if (ToLowerAscii(name) == "user-agent")
            return value;
    return DefaultUserAgent;
}

RequestExtras SiteRequests::ExtrasFor(const std::string& proxy) const {
    RequestExtras extras;
    extras.headers = rules_.headers;
    extras.cookie = rules_.cookie;
    extras.cookieHosts = cookieHosts_;
    extras.proxy = proxy;
    return extras;
}

std::optional<std::string> SiteRequests::NextProxy() {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    for (std::size_t k = 0; k < proxies_.size(); ++k) {
        // The scan starts just after the proxy handed out last and wraps around: with 3 proxies
        // and nextProxy_ at 2, it tries 2, 0, then 1. With no proxies the loop never runs.
        const std::size_t i = (nextProxy_ + k) % proxies_.size();
        if (proxies_[i].restUntil <= now) {
            nextProxy_ = i + 1;
            return proxies_[i].address;
        }
    }
    return std::nullopt;
}

void SiteRequests::ProxyFailed(const std::string& proxy) {
    std::lock_guard lock(mutex_);
    for (Proxy& p : proxies_) {
        if (p.address != proxy)
            continue;
        // The second failure in a row resets the count and rests the proxy for proxyRestMs_, so it
        // comes back with a clean count.
        if (++p.failuresInRow >= 2) {
            p.failuresInRow = 0;
            p.restUntil = Clock::now() + std::chrono::milliseconds(proxyRestMs_);
        }
    }
}

void SiteRequests::ProxyWorked(const std::string& proxy) {
    std::lock_guard lock(mutex_);
    for (Proxy& p : proxies_)
        if (p.address == proxy)
            p.failuresInRow = 0;
}

bool SiteRequests::WaitForTurn(const std::string& host, const std::function<bool()>& cancelled) {
    if (rules_.hostIntervalMs <= 0)
        return true;
    Clock::time_point turn;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        // The turn is the later of now and the booked time, and the booking then moves on by one
        // interval. With 1000 ms, three callers arriving together get now, now+1000 and now+2000.
        // A cancelled caller's slot stays booked.
        auto [it, added] = nextTurn_.try_emplace(host, now);
        turn = std::max(now, it->second);
        it->second = turn + std::chrono::milliseconds(rules_.hostIntervalMs);
    }
    for (;;) {
        if (cancelled && cancelled())
            return false;
        const auto left = turn - Clock::now();
        if (left <= Clock::duration::zero())
            return true;
        // Sleeps in slices of at most 50 ms so that a cancellation is seen promptly.
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(50)));
    }
}

SiteRequests::RobotsVerdict SiteRequests::Robots(const std::string& origin, const Text& pathAndQuery,
                                                 const std::function<bool()>& cancelled,
                                                 const std::function<std::optional<RobotsRules>()>& fetch) {
    std::unique_lock lock(mutex_);
    for (;;) {
        auto found = robots_.find(origin);
        if (found == robots_.end())
            break;
        if (found->second.ready)
            return found->second.rules.Allowed(pathAndQuery) ? RobotsVerdict::Allowed : RobotsVerdict::Denied;
        // Another download reads it now.
        if (cancelled && cancelled())
            return RobotsVerdict::Cancelled;
        // A timed wait, so cancelled is checked at least every 100 ms even if no notify comes.
        robotsReady_.wait_for(lock, std::chrono::milliseconds(100));
    }
    // A not-ready entry tells later askers that a read is under way. The lock is released during
    // fetch so other origins, proxies and turns are not held up.
    robots_.emplace(origin, RobotsEntry{});
    lock.unlock();
    std::optional<RobotsRules> rules = fetch();
    lock.lock();
    if (!rules) {
        // Erasing the entry lets a woken waiter find no entry and become the next fetcher.
        robots_.erase(origin);
        robotsReady_.notify_all();
        return RobotsVerdict::Cancelled;
    }
    RobotsEntry& entry = robots_[origin];
    entry.ready = true;
    entry.rules = std::move(*rules);
    robotsReady_.notify_all();
    return entry.rules.Allowed(pathAndQuery) ? RobotsVerdict::Allowed : RobotsVerdict::Denied;
}

} // namespace gleaner
