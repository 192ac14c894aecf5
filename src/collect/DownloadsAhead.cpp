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
        (lane == Lane::Next ? next_ : later_).push_back(slot);
        asked_.emplace(address, slot);
        if (threads_.size() < static_cast<std::size_t>(workers_))
            threads_.emplace_back([this] { Work(); });
    }
    queued_.notify_one();
}

FetchResult DownloadsAhead::Take(const Text& address) {
    std::shared_ptr<Slot> slot;
    {
        std::unique_lock lock(mutex_);
        const auto found = asked_.lower_bound(address);
        if (found != asked_.end() && found->first == address) {
            slot = found->second;
            asked_.erase(found);
            if (!slot->started) {
                // Not begun: take it now rather than wait behind the queue.
                slot->started = true;
                for (auto* queue : {&next_, &later_})
                    queue->erase(std::remove(queue->begin(), queue->end(), slot), queue->end());
                slot.reset();
            } else {
                changed_.wait(lock, [&] { return slot->done; });
                return std::move(slot->result);
            }
        }
    }
    return FetchPage(address, options_);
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
