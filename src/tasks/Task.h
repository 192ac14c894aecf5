#pragma once
// One task as the process holds it: its name and folder, its own rules record and stop flag, its
// own rows, what it is doing and its saved record. Shared by the UI (or gleaner-cli) and the
// queue's threads, so every field is behind the lock. Tasks live as long as the process: a run on
// a queue thread may still hold one after it left the list.

#include "collect/ResultList.h"
#include "config/CollectionSettings.h"
#include "tasks/TaskRecord.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace gleaner {

enum class TaskState { Idle, Queued, Collecting, Publishing, Stopped, Failed };
/// "空闲", "排队中", "采集中", "发布中", "已停止", "失败".
Text TaskStateText(TaskState state);

class Task {
public:
    /// settings and results: the records to use (the default task keeps the process-wide ones);
    /// null: the task's own.
    Task(std::string name, std::string folder, bool isDefault, CollectionSettings* settings = nullptr,
         ResultList* results = nullptr);
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;

    std::string Name() const;
    std::string Folder() const;
    bool IsDefault() const { return isDefault_; }
    /// The folder was renamed.
    void Moved(std::string name, std::string folder);
    /// The folder is gone (deleted here, or by hand): the task has left the list.
    bool Gone() const;
    void SetGone();

    TaskState State() const;
    void SetState(TaskState state);
    /// Waiting in the queue, collecting or publishing.
    bool Busy() const;
    /// The last status text of its runs.
    Text Status() const;
    void SetStatus(const Text& status);
    std::pair<std::int64_t, std::int64_t> Progress() const;
    void SetProgress(std::int64_t done, std::int64_t total);

    CollectionSettings& Settings() { return *settings_; }
    ResultList& Results() { return *results_; }

    TaskRecord Record() const;
    /// Changes the record and saves it in the task's folder; false when it could not be written.
    bool UpdateRecord(const std::function<void(TaskRecord&)>& change);

    /// Called after every change above, on the changing thread, outside the lock. Set before any
    /// run starts.
    void SetListener(std::function<void(Task&)> listener) { listener_ = std::move(listener); }

private:
    void Changed();

    mutable std::mutex mutex_;
    std::string name_;
    std::string folder_;
    const bool isDefault_;
    bool gone_ = false;
    TaskState state_ = TaskState::Idle;
    Text status_;
    std::int64_t done_ = 0, total_ = 0;
    TaskRecord record_;
    CollectionSettings ownSettings_;
    ResultList ownResults_;
    CollectionSettings* settings_;
    ResultList* results_;
    std::function<void(Task&)> listener_;
};

} // namespace gleaner
