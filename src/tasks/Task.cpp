/*
 * Keeps a task's fields behind its own mutex. Each setter changes its fields under the lock and
 * then calls Changed outside it, so the listener can read the task back through the getters
 * without blocking.
 */
#include "tasks/Task.h"

namespace gleaner {

Text TaskStateText(TaskState state) {
    switch (state) {
    case TaskState::Idle: return "空闲"_t;
    case TaskState::Queued: return "排队中"_t;
    case TaskState::Collecting: return "采集中"_t;
    case TaskState::Publishing: return "发布中"_t;
    case TaskState::Stopped: return "已停止"_t;
    case TaskState::Failed: return "失败"_t;
    }
    // Reached only for a value outside the enum, and gives the empty text.
    return {};
}

Task::Task(std::string name, std::string folder, bool isDefault, CollectionSettings* settings, ResultList* results)
    : name_(std::move(name)), folder_(std::move(folder)), isDefault_(isDefault),
      settings_(settings ? settings : &ownSettings_), results_(results ? results : &ownResults_) {
    // The saved record is read only here; afterwards Record() returns the copy in memory, and
    // UpdateRecord writes it back.
    record_ = LoadTaskRecord(folder_);
}

std::string Task::Name() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return name_;
}

std::string Task::Folder() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return folder_;
}

void Task::Moved(std::string name, std::string folder) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        name_ = std::move(name);
        folder_ = std::move(folder);
    }
    Changed();
}

bool Task::Gone() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gone_;
}

void Task::SetGone() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gone_ = true;
    }
    Changed();
}

TaskState Task::State() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

void Task::SetState(TaskState state) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = state;
    }
    Changed();
}

bool Task::Busy() const {
    // The state is read under one lock and compared outside it, so the answer can be outdated by
    // the time the caller acts on it.
    const TaskState state = State();
    return state == TaskState::Queued || state == TaskState::Collecting || state == TaskState::Publishing;
}

Text Task::Status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

void Task::SetStatus(const Text& status) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = status;
    }
    Changed();
}

std::pair<std::int64_t, std::int64_t> Task::Progress() const {
    // Both numbers are read under one lock, so done and total come from the same SetProgress.
    std::lock_guard<std::mutex> lock(mutex_);
    return {done_, total_};
}

void Task::SetProgress(std::int64_t done, std::int64_t total) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = done;
        total_ = total;
    }
    Changed();
}

TaskRecord Task::Record() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return record_;
}

bool Task::UpdateRecord(const std::function<void(TaskRecord&)>& change) {
    bool saved = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The change runs while the task's mutex is held, so it must not call this task's other
        // methods. The record stays changed in memory even when saving fails. Saving under the
        // same lock uses folder_ as it is at that moment, so a concurrent Moved cannot come
        // between the change and the save.
        change(record_);
        saved = SaveTaskRecord(folder_, record_);
    }
    Changed();
    return saved;
}

void Task::Changed() {
    // Runs on every setter call, even when the value did not change.
    if (listener_)
        listener_(*this);
}

} // namespace gleaner
