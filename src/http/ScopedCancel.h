#pragma once
// ScopedCancel: a stop request that every download made on this thread looks at while it lives.

#include <functional>

namespace gleaner {

/// While it lives, every HttpRequest, HttpGetText, FetchPage and picture download started on
/// this thread calls `cancelled` while connecting, at least once a second during the transfer and
/// during retry waits, and ends as a failure as soon as it returns true. Scopes nest: any live
/// predicate of the thread ends the request. A stack object: destroyed on its own thread, innermost
/// first. The predicate runs on the requesting thread and must be cheap and thread-safe (an atomic).
class ScopedCancel {
public:
    explicit ScopedCancel(std::function<bool()> cancelled);
    ~ScopedCancel();
    ScopedCancel(const ScopedCancel&) = delete;
    ScopedCancel& operator=(const ScopedCancel&) = delete;

private:
    friend bool ThreadCancelRequested();
    std::function<bool()> cancelled_;
    ScopedCancel* outer_;
};

/// True when a live ScopedCancel of the calling thread asks to stop.
bool ThreadCancelRequested();

} // namespace gleaner
