#pragma once
// The subcommands of gleaner-cli. Each takes the arguments after its name and returns the exit status.

#include <string>
#include <vector>

namespace gleaner {

class BrowserPane;

namespace cli {

using Args = std::vector<std::string>;

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1; // the run stopped or was refused, a rule did not compile, nothing received
inline constexpr int kExitUsage = 2;  // bad usage, or a mode this program cannot serve
// `run`: done, but some page failed or some file was not saved; `get`: no usable answer, or a
// status of 400 or more.
inline constexpr int kExitIncomplete = 3;
inline constexpr int kExitRequestFailed = kExitIncomplete;

/// `run [--dir DIR] [--task NAME | --all]`. pane: the browser for the browser modes; null when this program has none.
int RunCommand(const Args& args, BrowserPane* pane);
/// True when `run` with these arguments needs the hidden browser: --publish, or [模拟人工] 1 or 2.
bool RunNeedsBrowser(const Args& args);
/// `match [--dir DIR] (--rule KEY | --pattern P) PAGE_FILE`.
int MatchCommand(const Args& args);
/// `extract [--charset NAME] PAGE_FILE...`.
int ExtractCommand(const Args& args);
/// `get URL`.
int GetCommand(const Args& args);
/// `tasks [--dir DIR]`.
int TasksCommand(const Args& args);
/// `history [--dir DIR] [--forget FOLDER | --forget-published]`.
int HistoryCommand(const Args& args);

extern const char* const kRunHelp;
extern const char* const kMatchHelp;
extern const char* const kGetHelp;
extern const char* const kExtractHelp;
extern const char* const kHistoryHelp;
extern const char* const kTasksHelp;

} // namespace cli
} // namespace gleaner
