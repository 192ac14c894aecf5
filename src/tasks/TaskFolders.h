#pragma once
// The task folders of a program folder. A task is a folder under "采集任务/" holding one site's
// rules file, downloads, backups and history; the program folder itself is the task "默认任务", so
// a program folder without tasks works as before. Names are folder names (UTF-8); messages are
// code-page text for the status line and the command line alike.

#include "collect/Clock.h"
#include "text/Text.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gleaner {

inline constexpr std::string_view TasksFolderName = "采集任务";
inline constexpr std::string_view DefaultTaskName = "默认任务";
inline constexpr std::string_view DeletedTasksFolderName = ".已删除";
/// The longest name a folder can have here.
inline constexpr std::size_t TaskNameMaxBytes = 255;

struct TaskFolder {
    std::string name;
    std::string path;
    bool isDefault = false;
};

/// "默认任务" (the program folder) first, then every folder of 采集任务/ in name order. Hidden
/// folders (the deleted ones among them) and a folder named like the default task are left out.
std::vector<TaskFolder> ListTaskFolders(const std::string& programDir);
/// The folder of a task name: the program folder for "默认任务", else 采集任务/NAME.
std::string TaskFolderPath(const std::string& programDir, const std::string& name);
/// Whether the folder holds a rules file ("采集配置.txt", a regular file).
bool HasRulesFile(const std::string& folder);

/// Where a task's publishing settings ("发布配置.txt") and published history are: its own folder when
/// it has that file, else the program folder.
std::string PublishFolderOf(const std::string& programDir, const std::string& taskFolder);

/// Why a name cannot be a new task's: empty, a "/" or a zero byte, a leading ".", longer than a
/// folder name may be, or taken. Empty text when it can.
Text CheckNewTaskName(const std::string& programDir, const std::string& name);

/// Creates the task's folder with its download and backup folders, and a rules file: a copy of
/// `copyFrom`'s rules (and its own publishing settings, unless it is the program folder) when
/// given, else an empty one. Returns why not, empty on success.
Text CreateTaskFolder(const std::string& programDir, const std::string& name, const std::string& copyFrom = {});
/// Renames a task's folder; the default task cannot be renamed. Returns why not, empty on success.
Text RenameTaskFolder(const std::string& programDir, const std::string& from, const std::string& to);
/// Moves a task's folder to the trash (`moveToTrash`, when given and it succeeds), else keeps it as
/// 采集任务/.已删除/NAME-yyyyMMddhhmmss. The default task cannot be deleted. Returns why not.
Text DeleteTaskFolder(const std::string& programDir, const std::string& name,
                      const std::function<bool(const std::string& folder)>& moveToTrash, const Clock& clock);

} // namespace gleaner
