#pragma once
// DownloadsAhead: while a run works on one page, the pages it will take next are already being
// downloaded by a small pool. The run still takes every page in its own order, so everything it
// shows, saves and counts happens as if it had fetched each page when it got to it. Internal to
// src/collect.

#include "http/HttpFetch.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace gleaner::detail {

class DownloadsAhead {
public:
    /// Which queue an address waits in: the content pages the run needs next go before the list
    /// pages after them.
    enum class Lane { Next, Later };

    /// workers: downloads at once (1 or less: nothing is fetched ahead; Take fetches on its own thread).
    DownloadsAhead(int workers, FetchOptions options);
    /// Drops whatever was fetched ahead and not taken; downloads in flight end within a second.
    ~DownloadsAhead();
    DownloadsAhead(const DownloadsAhead&) = delete;
    DownloadsAhead& operator=(const DownloadsAhead&) = delete;

    /// Starts fetching the address ahead (queued behind those asked before in its lane).
    void Ask(const Text& address, Lane lane);
    /// The page at the address: the earliest one asked for it, or, when it was never asked, a new
    /// download first in line. Waits until it has arrived; the pool's workers do every download, so
    /// no more than `workers` are under way at once.
    FetchResult Take(const Text& address);
    bool Enabled() const { return workers_ > 1; }

private:
    struct Slot {
        Text address;
        bool started = false;
        bool done = false;
        FetchResult result;
    };
    void AddWorkerIfRoom();
    void Work();

    const int workers_;
    FetchOptions options_;
    std::mutex mutex_;
    std::condition_variable queued_;  // workers wait here for an address
    std::condition_variable changed_; // the run waits here for a download to end
    std::deque<std::shared_ptr<Slot>> next_, later_;
    std::multimap<Text, std::shared_ptr<Slot>> asked_; // by address, oldest first among equals
    std::vector<std::thread> threads_;
    bool closing_ = false;
};

} // namespace gleaner::detail
