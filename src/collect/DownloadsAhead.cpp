// The pool of downloads ahead.

#include "collect/DownloadsAhead.h"

#include <algorithm>

namespace gleaner::detail {

DownloadsAhead::DownloadsAhead(int workers, FetchOptions options)
    : workers_(std::max(workers, 1)), options_(std::move(options)) {
    // Whatever the run's own test says, downloads ahead also end when the pool closes.
    auto outer = std::move(options_.cancelled);
    options_.cancelled = [this, outer = std::move(outer)] {
        {
            std::lock_guard lock(mutex_);
            if (closing_)
                return true;
        }
        return outer && outer();
    };
}

DownloadsAhead::~DownloadsAhead() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    queued_.notify_all();
    changed_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void DownloadsAhead::Ask(const Text& address, Lane lane) {
    if (!Enabled())
        return;
    auto slot = std::make_shared<Slot>();
    slot->address = address;
    {
        std::lock_guard lock(mutex_);
        if (closing_)
            return;
        asked_.emplace(address, slot);
        (lane == Lane::Next ? next_ : later_).push_back(slot);
        AddWorkerIfRoom();
    }
    queued_.notify_one();
}

// With the lock held, after queueing: a worker for every download at once, up to the pool's size.
void DownloadsAhead::AddWorkerIfRoom() {
    if (threads_.size() < static_cast<std::size_t>(workers_))
        threads_.emplace_back([this] { Work(); });
}

FetchResult DownloadsAhead::Take(const Text& address) {
    if (!Enabled())
        return FetchPage(address, options_);
    std::shared_ptr<Slot> slot;
    std::unique_lock lock(mutex_);
    const auto found = asked_.lower_bound(address);
    if (found != asked_.end() && found->first == address) {
        slot = found->second;
        asked_.erase(found);
    } else {
        slot = std::make_shared<Slot>();
        slot->address = address;
    }
    if (!slot->started) {
        // First in line for the next free worker. Fetching it on this thread instead would add one
        // download to the pool's, and a site is promised no more than the pool at once.
        for (auto* queue : {&next_, &later_})
            queue->erase(std::remove(queue->begin(), queue->end(), slot), queue->end());
        next_.push_front(slot);
        AddWorkerIfRoom();
        queued_.notify_one();
    }
    changed_.wait(lock, [&] { return slot->done; });
    return std::move(slot->result);
}

void DownloadsAhead::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [&] { return closing_ || !next_.empty() || !later_.empty(); });
        if (closing_)
            return;
        auto& queue = next_.empty() ? later_ : next_;
        std::shared_ptr<Slot> slot = queue.front();
        queue.pop_front();
        slot->started = true;
        lock.unlock();
        FetchResult result = FetchPage(slot->address, options_);
        lock.lock();
        slot->result = std::move(result);
        slot->done = true;
        changed_.notify_all();
    }
}

} // namespace gleaner::detail
