#pragma once
// What a task keeps between starts, in "任务状态.txt" of its folder: the monitoring box, the last
// run, the rows collected, the next timed run. Written whole and atomically after each change.

#include "collect/Clock.h"
#include "text/Text.h"

#include <cstdint>
#include <string>

namespace gleaner {

struct TaskRecord {
    bool monitoring = false;   // the task's "开启监控" box
    Text lastRun;              // "yyyy-MM-dd hh:mm:ss" of the last run's start; empty: never run
    std::int64_t lastRows = 0; // rows the last run collected
    Text lastOutcome;          // "完成", "已停止" or "失败"
    std::int64_t totalRows = 0;
    Text nextRun;              // "yyyy-MM-dd hh:mm" of the next timed run; empty: none
};

/// folder + "/任务状态.txt".
std::string TaskRecordPath(const std::string& folder);
/// The saved record; a missing or unreadable file gives the empty record.
TaskRecord LoadTaskRecord(const std::string& folder);
bool SaveTaskRecord(const std::string& folder, const TaskRecord& record);
/// "yyyy-MM-dd hh:mm:ss".
Text TimeText(const LocalTime& time);

/// The program's own settings, in "程序设置.txt" of the program folder.
struct ProgramSettings {
    int concurrentTasks = 2; // [同时运行任务]: how many tasks collect at once, 1 .. 16
    Text windowLayout;       // [窗口布局]: the window's panes and their sizes (the window's own text)
};
inline constexpr int MinConcurrentTasks = 1;
inline constexpr int MaxConcurrentTasks = 16;
/// A missing, empty or non-numeric [同时运行任务] gives 2; numbers are clamped to 1 .. 16.
ProgramSettings LoadProgramSettings(const std::string& programDir);
bool SaveProgramSettings(const std::string& programDir, const ProgramSettings& settings);

} // namespace gleaner
