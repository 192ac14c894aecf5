#pragma once
// The keeper of objects that detached runs may still call after the window that made them is gone
// (its run view, its picture reader). Runs are never joined, so no moment is safe to destroy these:
// they belong to the process until it ends. The keeper itself is never destroyed (the exit runs no
// destructors either), and what it holds stays reachable, so a leak checker sees it as kept on
// purpose rather than lost.

#include <memory>
#include <mutex>
#include <vector>

namespace gleaner {

class ProcessLifeKeeper {
public:
    /// The process's one keeper.
    static ProcessLifeKeeper& Instance();

    /// Takes `object` for the rest of the process and returns it. Any thread.
    template <class T> T* Keep(std::unique_ptr<T> object) {
        T* kept = object.get();
        std::lock_guard<std::mutex> lock(mutex_);
        objects_.push_back(std::shared_ptr<void>(std::move(object)));
        return kept;
    }

private:
    ProcessLifeKeeper() = default;

    std::mutex mutex_;
    std::vector<std::shared_ptr<void>> objects_;
};

/// ProcessLifeKeeper::Instance().Keep(object).
template <class T> T* KeepForProcessLife(std::unique_ptr<T> object) {
    return ProcessLifeKeeper::Instance().Keep(std::move(object));
}

} // namespace gleaner
