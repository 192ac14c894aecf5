/*
 * Runs tasks on detached threads, with at most the limit running at once. Submit either starts a
 * thread or appends the task to the waiting deque, and SetLimit starts waiting entries when it
 * raises the limit. A finishing thread takes the next waiting entry itself instead of giving up
 * its slot. All counts live in Shared behind one mutex, held by every thread through a shared_ptr.
 * Task states are set only after that mutex is released, since SetState runs the task's listener.
 */
#include "tasks/RunQueue.h"

#include "tasks/TaskRecord.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace gleaner {

RunQueue::RunQueue(int limit) : shared_(std::make_shared<Shared>()) { SetLimit(limit); }

RunQueue::Admission RunQueue::Submit(Task& task, Job job) {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    // Matches in both deques: waiting holds Entry values and active holds bare Task pointers, so
    // the generic lambda compares on whichever it is given.
    const auto same = [&task](const auto& e) {
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, Entry>)
            return e.task == &task;
        else
            return e == &task;
    };
    if (std::any_of(shared_->waiting.begin(), shared_->waiting.end(), same) ||
        std::any_of(shared_->active.begin(), shared_->active.end(), same))
        return Admission::Busy;
    if (shared_->running >= shared_->limit) {
        shared_->waiting.push_back({&task, std::move(job)});
        // Unlocked before SetState, so the task's listener never runs while the queue's mutex is
        // held.
        lock.unlock();
        task.SetState(TaskState::Queued);
        return Admission::Queued;
    }
    // The slot is counted and the task is marked active before its thread exists, so a second
    // Submit of the same task gets Busy in the meantime.
    ++shared_->running;
    shared_->active.push_back(&task);
    lock.unlock();
    task.SetState(TaskState::Collecting);
    StartThread(shared_, {&task, std::move(job)});
    return Admission::Started;
}

bool RunQueue::Withdraw(Task& task) {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        auto& waiting = shared_->waiting;
        const auto it = std::find_if(waiting.begin(), waiting.end(), [&task](const Entry& e) { return e.task == &task; });
        if (it == waiting.end())
            return false;
        waiting.erase(it);
    }
    task.SetState(TaskState::Stopped);
    shared_->idle.notify_all();
    return true;
}

void RunQueue::SetLimit(int limit) {
    std::vector<Entry> starting;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->limit = std::clamp(limit, MinConcurrentTasks, MaxConcurrentTasks);
        // Entries are moved out under the lock, but their states are set and their threads started
        // after it, because StartThread's failure path locks the same mutex again.
        while (shared_->running < shared_->limit && !shared_->waiting.empty()) {
            starting.push_back(std::move(shared_->waiting.front()));
            shared_->waiting.pop_front();
            shared_->active.push_back(starting.back().task);
            ++shared_->running;
        }
    }
    for (Entry& entry : starting) {
        entry.task->SetState(TaskState::Collecting);
        StartThread(shared_, std::move(entry));
    }
}

int RunQueue::Limit() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->limit;
}

int RunQueue::Running() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->running;
}

int RunQueue::Waiting() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return static_cast<int>(shared_->waiting.size());
}

void RunQueue::WaitIdle() const {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    // Woken by Withdraw, by a failed thread start and by each thread that leaves Work.
    shared_->idle.wait(lock, [this] { return shared_->running == 0 && shared_->waiting.empty(); });
}

void RunQueue::StartThread(const std::shared_ptr<Shared>& shared, Entry entry) {
    try {
        // The thread keeps its own copy of the shared_ptr, so Shared stays alive after the
        // RunQueue object is destroyed.
        std::thread([shared, entry = std::move(entry)]() mutable { Work(shared, std::move(entry)); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the run fails instead of holding its slot for ever.
        Task* task = entry.task;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            // Undoes what Submit or SetLimit counted, so Running and WaitIdle do not wait for a
            // run that never began.
            --shared->running;
            std::erase(shared->active, task);
        }
        task->SetStatus("无法启动采集线程"_t);
        task->SetState(TaskState::Failed);
        shared->idle.notify_all();
    }
}

void RunQueue::Work(const std::shared_ptr<Shared>& shared, Entry entry) {
    // One thread takes waiting tasks one after another while its slot is allowed.
    const auto takeNext = [&shared, &entry] {
        // running still includes this thread's own slot, so a thread only gives up its slot once
        // the limit was lowered below the count: with the limit lowered from 3 to 1 and 3 running,
        // the first finisher sees 3 > 1 and stops, the second sees 2 > 1 and stops, and the third
        // sees 1 > 1 as false and keeps taking waiting tasks.
        if (shared->running > shared->limit || shared->waiting.empty())
            return false;
        entry = std::move(shared->waiting.front());
        shared->waiting.pop_front();
        shared->active.push_back(entry.task);
        return true;
    };
    for (;;) {
        // An empty Job ends the run as Idle without being called.
        const TaskState after = entry.job ? entry.job() : TaskState::Idle;
        Task* finished = entry.task;
        bool more = false;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            std::erase(shared->active, finished);
            more = takeNext();
        }
        // The task may be submitted again once it shows its end state; the slot is still counted,
        // so nothing else takes it meanwhile, and whatever came in is taken below.
        finished->SetState(after);
        // Checked again under the lock after SetState, for tasks queued while the lock was free;
        // running drops only when this check also finds nothing.
        if (!more) {
            std::lock_guard<std::mutex> lock(shared->mutex);
            more = takeNext();
            if (!more)
                --shared->running;
        }
        if (!more) {
            shared->idle.notify_all();
            return;
        }
        entry.task->SetState(TaskState::Collecting);
    }
}

} // namespace gleaner
