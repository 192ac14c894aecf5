#pragma once
// Writes the newest state of something at most once per interval. A state that comes sooner is
// left to a background thread, which writes whatever is newest when the interval is up, so a
// burst of states costs one write instead of one each.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace gleaner {

class ThrottledWriter {
public:
    /// write: writes the newest state; returns 0 or the errno of a failure. It runs on the caller's
    /// thread or on the background one, never on two at once.
    ThrottledWriter(std::function<int()> write, std::chrono::milliseconds interval);
    /// Writes what is pending, then ends the background thread.
    ~ThrottledWriter();
    ThrottledWriter(const ThrottledWriter&) = delete;
    ThrottledWriter& operator=(const ThrottledWriter&) = delete;

    /// A new state is ready: written now when the last write began at least the interval ago,
    /// otherwise in the background when it is up. Returns the failures of the writes done since
    /// the last call of this or Flush.
    std::vector<int> Changed();
    /// Writes what is pending now and waits for it; returns the failures as Changed does.
    std::vector<int> Flush();

private:
    using Clock = std::chrono::steady_clock;
    void WriteNow(std::unique_lock<std::mutex>& lock);
    bool Due() const;
    void Loop();

    const std::function<int()> write_;
    const std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    bool pending_ = false;
    bool writing_ = false;
    bool ending_ = false;
    bool wroteBefore_ = false;
    Clock::time_point lastStart_;
    std::vector<int> errors_;
};

} // namespace gleaner
