#pragma once
// The run queue: at most Limit() tasks run at once, the others wait in the order they came
// ("排队中"). A task is never in the queue twice, so two runs of one task never overlap. Each run
// takes a thread of its own; the queue's state outlives the queue object, since a finishing
// thread still passes through it.

#include "tasks/Task.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace gleaner {

class RunQueue {
public:
    /// Runs the task on a queue thread and gives the state it ends in.
    using Job = std::function<TaskState()>;
    enum class Admission {
        Started, // a slot was free: it runs now ("采集中")
        Queued,  // it waits for a slot ("排队中")
        Busy,    // it waits or runs already: nothing added
    };

    explicit RunQueue(int limit);

    Admission Submit(Task& task, Job job);
    /// A waiting task leaves the queue and becomes "已停止"; false when it was not waiting.
    bool Withdraw(Task& task);
    /// Takes effect at once: a higher limit starts waiting tasks; a lower one lets running tasks end.
    void SetLimit(int limit);
    int Limit() const;
    int Running() const;
    int Waiting() const;
    /// Blocks until no task runs or waits.
    void WaitIdle() const;

private:
    struct Entry {
        Task* task;
        Job job;
    };
    struct Shared {
        mutable std::mutex mutex;
        mutable std::condition_variable idle;
        int limit = 1;
        int running = 0;
        std::deque<Entry> waiting;
        std::deque<Task*> active;
    };
    static void StartThread(const std::shared_ptr<Shared>& shared, Entry entry);
    static void Work(const std::shared_ptr<Shared>& shared, Entry entry);

    std::shared_ptr<Shared> shared_;
};

} // namespace gleaner
