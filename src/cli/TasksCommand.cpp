// `gleaner-cli tasks`: the tasks of a program folder, one JSON object a line.

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/Json.h"

#include "tasks/TaskFolders.h"
#include "tasks/TaskRecord.h"

#include <cstdio>

namespace gleaner::cli {

const char* const kTasksHelp =
    "Usage: gleaner-cli tasks [--dir DIR]\n"
    "\n"
    "Lists the tasks of the program folder DIR (default the current directory): \"默认任务\" (DIR itself)\n"
    "and every folder of DIR/采集任务/. One JSON object a line: name, folder, rules (whether it has a\n"
    "rules file: false is shown as 无规则), last_run (the start of its last run, null when never run),\n"
    "last_rows, last_outcome, rows (collected over all its runs), monitoring (its timer box in the window)\n"
    "and next_run (null when no timed run is due).\n"
    "\n"
    "Exit status: 0 listed, 2 bad usage.\n";

namespace {

std::string JsonText(const Text& text) { return text.empty() ? "null" : JsonString(ToUtf8(text)); }

} // namespace

int TasksCommand(const Args& args) {
    std::string dir = ".";
    for (std::size_t i = 0; i < args.size();) {
        if (IsHelp(args[i])) {
            std::fputs(kTasksHelp, stdout);
            return kExitOk;
        }
        bool missing = false;
        if (auto value = OptionValue(args, i, "--dir", missing)) {
            if (missing || value->empty())
                return UsageError("--dir needs a folder", "tasks");
            dir = *value;
            continue;
        }
        return UsageError("unexpected argument '" + args[i] + "'", "tasks");
    }
    if (!IsFolder(dir))
        return UsageError("no such folder: " + dir, "tasks");
    std::string out;
    for (const TaskFolder& folder : ListTaskFolders(dir)) {
        const TaskRecord r = LoadTaskRecord(folder.path);
        out += "{\"name\":" + JsonString(folder.name) + ",\"folder\":" + JsonString(folder.path) +
               ",\"rules\":" + (HasRulesFile(folder.path) ? "true" : "false") + ",\"last_run\":" + JsonText(r.lastRun) +
               ",\"last_rows\":" + std::to_string(r.lastRows) + ",\"last_outcome\":" + JsonText(r.lastOutcome) +
               ",\"rows\":" + std::to_string(r.totalRows) + ",\"monitoring\":" + (r.monitoring ? "true" : "false") +
               ",\"next_run\":" + JsonText(r.monitoring ? r.nextRun : Text()) + "}\n";
    }
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    return kExitOk;
}

} // namespace gleaner::cli
