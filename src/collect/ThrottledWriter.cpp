/*
 * Changed marks a new state pending and either writes it at once on the caller's thread or leaves
 * it to the Loop thread, which it starts on first need. WriteNow drops the lock while write_ runs,
 * and writing_ keeps two writes from overlapping. Flush writes pending state on the caller's
 * thread, and the destructor flushes before ending Loop.
 */
#include "collect/ThrottledWriter.h"

#include <utility>

namespace gleaner {

ThrottledWriter::ThrottledWriter(std::function<int()> write, std::chrono::milliseconds interval)
    : write_(std::move(write)), interval_(interval) {}

ThrottledWriter::~ThrottledWriter() {
    // Flush first, because Loop leaves once ending_ is set and would drop a pending state.
    Flush();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool ThrottledWriter::Due() const { return !wroteBefore_ || Clock::now() - lastStart_ >= interval_; }

// Called with the lock held and no write running; returns with the lock held again.
void ThrottledWriter::WriteNow(std::unique_lock<std::mutex>& lock) {
    // Cleared before unlocking, so a Changed during the write marks its newer state pending again.
    pending_ = false;
    writing_ = true;
    wroteBefore_ = true;
    lastStart_ = Clock::now();
    lock.unlock();
    const int error = write_();
    lock.lock();
    writing_ = false;
    if (error != 0)
        errors_.push_back(error);
    changed_.notify_all();
}

std::vector<int> ThrottledWriter::Changed() {
    std::unique_lock<std::mutex> lock(mutex_);
    pending_ = true;
    if (!writing_ && Due()) {
        WriteNow(lock);
    } else {
        if (!thread_.joinable())
            thread_ = std::thread([this] { Loop(); });
        changed_.notify_all();
    }
    // Exchanging empties errors_, so each failure is returned once.
    return std::exchange(errors_, {});
}

std::vector<int> ThrottledWriter::Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (pending_ || writing_) {
        if (writing_)
            changed_.wait(lock);
        else
            WriteNow(lock);
    }
    return std::exchange(errors_, {});
}

void ThrottledWriter::Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ending_) {
        if (!pending_ || writing_) {
            changed_.wait(lock);
        } else if (!Due()) {
            // For example, with a 200 ms interval, a write begun at t=0 and a Changed at t=50, the
            // thread sleeps until t=200, then writes the newest state.
            changed_.wait_until(lock, lastStart_ + interval_);
        } else {
            WriteNow(lock);
        }
    }
}

} // namespace gleaner
