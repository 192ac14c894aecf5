/*
 * Holds the program folder's tasks as owned Task objects plus an ordered list of those currently
 * shown. Add creates every Task and keeps it in all_, which only grows; tasks_ is rebuilt by
 * Reload in the order ListTaskFolders gives. Create, Rename and Delete change folders on disk and
 * then call Reload, so the list follows the disk. Rename and Delete first refuse busy tasks and
 * check with StillThere that the folder exists. SetListener installs its listener on existing
 * tasks, and Add gives it to later ones.
 */
#include "tasks/TaskList.h"

#include <algorithm>
#include <sys/stat.h>

namespace gleaner {
namespace {

// True only when stat succeeds and the path is a directory; a plain file of that name gives false.
bool FolderExists(const std::string& path) {
    struct stat s {};
    return ::stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

// The task's name is converted from UTF-8 and joined with the verb passed in, such as "改名" from
// Rename.
Text BusyText(const Task& task, const char* doing) {
    return "任务“"_t + FromUtf8(task.Name()) + "”正在采集或排队，不能"_t + FromUtf8(doing);
}

} // namespace

TaskList::TaskList(std::string programDir, CollectionSettings* defaultSettings, ResultList* defaultResults)
    : programDir_(std::move(programDir)), defaultSettings_(defaultSettings), defaultResults_(defaultResults) {
    for (const TaskFolder& folder : ListTaskFolders(programDir_))
        tasks_.push_back(Add(folder));
}

Task* TaskList::Add(const TaskFolder& folder) {
    // Only the default folder's task shares the settings and results given to the constructor;
    // every other task gets null.
    all_.push_back(std::make_unique<Task>(folder.name, folder.path, folder.isDefault,
                                          folder.isDefault ? defaultSettings_ : nullptr,
                                          folder.isDefault ? defaultResults_ : nullptr));
    if (listener_)
        all_.back()->SetListener(listener_);
    return all_.back().get();
}

Task* TaskList::Find(const std::string& name) const {
    // Searches only the listed tasks, by exact name. A task that left the list is not found, so a
    // folder recreated under its name gets a new Task.
    const auto it = std::find_if(tasks_.begin(), tasks_.end(), [&name](Task* t) { return t->Name() == name; });
    return it == tasks_.end() ? nullptr : *it;
}

bool TaskList::Reload() {
    std::vector<Task*> next;
    bool changed = false;
    const std::vector<TaskFolder> folders = ListTaskFolders(programDir_);
    for (const TaskFolder& folder : folders) {
        Task* task = Find(folder.name);
        if (!task) {
            task = Add(folder);
            changed = true;
        }
        next.push_back(task);
    }
    // Listed tasks whose folder is gone are either kept at the end, after the folder order, or
    // marked gone and dropped from the list. Dropped tasks stay alive in all_.
    for (Task* task : tasks_) {
        if (std::find(next.begin(), next.end(), task) != next.end())
            continue;
        if (task->Busy()) {
            next.push_back(task); // its run ends on its own, with its files failing to save
        } else {
            task->SetGone();
            changed = true;
        }
    }
    tasks_ = std::move(next);
    // Only additions and removals set changed; a new order alone returns false.
    return changed;
}

bool TaskList::StillThere(Task& task, Text& why) {
    // The default task is never checked on disk.
    if (task.IsDefault() || FolderExists(task.Folder()))
        return true;
    why = "任务“"_t + FromUtf8(task.Name()) + "”的文件夹已不存在"_t;
    Reload(); // the task leaves the list (once its run ended), and what replaced it by hand appears
    return false;
}

Text TaskList::Create(const std::string& name, const Task* copyOf) {
    // A null copyOf passes an empty source folder. Reload runs even when creation failed.
    Text why = CreateTaskFolder(programDir_, name, copyOf ? copyOf->Folder() : std::string());
    Reload();
    return why;
}

Text TaskList::Rename(Task& task, const std::string& name) {
    if (task.Busy())
        return BusyText(task, "改名");
    Text why;
    if (!StillThere(task, why))
        return why;
    why = RenameTaskFolder(programDir_, task.Name(), name);
    // The task is moved only when the rename reported no error and the name really differs.
    if (why.empty() && task.Name() != name)
        task.Moved(name, TaskFolderPath(programDir_, name));
    Reload(); // in the folders' order again
    return why;
}

Text TaskList::Delete(Task& task, const std::function<bool(const std::string& folder)>& moveToTrash,
                      const Clock& clock) {
    if (task.Busy())
        return BusyText(task, "删除");
    Text why;
    if (!StillThere(task, why))
        return why;
    why = DeleteTaskFolder(programDir_, task.Name(), moveToTrash, clock);
    Reload();
    return why;
}

void TaskList::SetListener(std::function<void(Task&)> listener) {
    listener_ = std::move(listener);
    for (const auto& task : all_)
        task->SetListener(listener_);
}

} // namespace gleaner
