#pragma once
// The tasks of one program folder as the window or gleaner-cli holds them. Used from one thread
// (the UI thread, gleaner-cli's main); the tasks themselves are shared with the queue's threads.

#include "tasks/Task.h"
#include "tasks/TaskFolders.h"

#include <memory>
#include <string>
#include <vector>

namespace gleaner {

class TaskList {
public:
    /// defaultSettings, defaultResults: what "默认任务" uses (null: its own records).
    explicit TaskList(std::string programDir, CollectionSettings* defaultSettings = nullptr,
                      ResultList* defaultResults = nullptr);

    const std::string& ProgramDir() const { return programDir_; }
    /// The tasks in the folders' order, "默认任务" first.
    const std::vector<Task*>& Tasks() const { return tasks_; }
    Task* Find(const std::string& name) const;
    Task* Default() const { return tasks_.front(); }

    /// Looks at the folders again: folders made by hand appear, those removed by hand leave the
    /// list (a task still running stays until it ends). Returns whether the list changed.
    bool Reload();
    /// Whether the task's folder is still there; when not, the task leaves the list and `why`
    /// says so.
    bool StillThere(Task& task, Text& why);

    /// A new task; `copyOf` given: with a copy of its rules. Returns why not, empty on success.
    Text Create(const std::string& name, const Task* copyOf = nullptr);
    /// Refused while the task waits or runs.
    Text Rename(Task& task, const std::string& name);
    Text Delete(Task& task, const std::function<bool(const std::string& folder)>& moveToTrash, const Clock& clock);

    /// Installed on every task, those added later too.
    void SetListener(std::function<void(Task&)> listener);

private:
    Task* Add(const TaskFolder& folder);

    std::string programDir_;
    CollectionSettings* defaultSettings_;
    ResultList* defaultResults_;
    std::vector<Task*> tasks_;
    std::vector<std::unique_ptr<Task>> all_; // never shrinks: a run may hold a task that left the list
    std::function<void(Task&)> listener_;
};

} // namespace gleaner
