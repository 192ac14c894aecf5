/*
 * Reads and writes a task's record file and the program settings file as tagged fields. Each load
 * reads its keys one by one, and the struct's defaults stay for anything missing. Counts are
 * parsed by Count. The settings number must pass IsNumber before it is converted and clamped.
 * TimeText gives the zero-padded local time text used for run starts.
 */
#include "tasks/TaskRecord.h"

#include "config/FileIo.h"
#include "config/TaggedText.h"

#include <algorithm>
#include <cstdio>

namespace gleaner {
namespace {

Text Field(const std::string& path, const char* key) { return ReadTaggedField(path, FromUtf8(key)); }

// Reads leading decimal digits and stops at the first non-digit, or before a digit that could
// overflow. For example, "12ab" gives 12, and "-5" or empty gives 0.
std::int64_t Count(const Text& value) {
    std::int64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9' || n > (INT64_MAX - 9) / 10)
            break;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Non-empty and only digits or '-', in any position; TextToInt decides the value.
bool IsNumber(const Text& value) {
    return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

} // namespace

std::string TaskRecordPath(const std::string& folder) { return JoinPath(folder, "任务状态.txt"); }

TaskRecord LoadTaskRecord(const std::string& folder) {
    const std::string text = TaskRecordPath(folder);
    TaskRecord record;
    // Only the exact text "1" turns monitoring on.
    record.monitoring = Field(text, "开启监控") == "1"_t;
    record.lastRun = Field(text, "上次采集");
    record.lastRows = Count(Field(text, "上次条数"));
    record.lastOutcome = Field(text, "上次结果");
    record.totalRows = Count(Field(text, "累计条数"));
    record.nextRun = Field(text, "下次采集");
    return record;
}

bool SaveTaskRecord(const std::string& folder, const TaskRecord& record) {
    // All six fields are written each time, with monitoring as "1" or "0".
    return WriteTaggedText(TaskRecordPath(folder), {{"开启监控"_t, record.monitoring ? "1"_t : "0"_t},
                                                    {"上次采集"_t, record.lastRun},
                                                    {"上次条数"_t, NumberText(record.lastRows)},
                                                    {"上次结果"_t, record.lastOutcome},
                                                    {"累计条数"_t, NumberText(record.totalRows)},
                                                    {"下次采集"_t, record.nextRun}});
}

// The fields are zero-padded to four digits for the year and two for the rest; snprintf truncates
// to the 40-byte buffer.
Text TimeText(const LocalTime& t) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

ProgramSettings LoadProgramSettings(const std::string& programDir) {
    const std::string text = JoinPath(programDir, "程序设置.txt");
    ProgramSettings settings;
    const Text limit = Field(text, "同时运行任务");
    // A non-numeric value keeps the default 2. Numbers are clamped, so "0" becomes 1 and "40"
    // becomes 16.
    if (IsNumber(limit))
        settings.concurrentTasks = std::clamp(TextToInt(limit), MinConcurrentTasks, MaxConcurrentTasks);
    settings.windowLayout = Field(text, "窗口布局");
    return settings;
}

bool SaveProgramSettings(const std::string& programDir, const ProgramSettings& settings) {
    return WriteTaggedText(JoinPath(programDir, "程序设置.txt"),
                           {{"同时运行任务"_t, NumberText(settings.concurrentTasks)}, {"窗口布局"_t, settings.windowLayout}});
}

} // namespace gleaner
