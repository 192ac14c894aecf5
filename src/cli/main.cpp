// gleaner-cli: the collection engine without a window.

#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "browser/BrowserModuleLoader.h"
#include "http/CookieStore.h"
#include "http/CurlHandle.h"

#include <algorithm>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// Usage text: printed to stderr when no command is given or the command is unknown, and to stdout
// when help is asked for, which exits with kExitOk.
const char* const kHelp =
    "Usage: gleaner-cli [--dir DIR] COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  run [--dir DIR] [--task NAME | --all] [--publish] [--export FILE]\n"
    "                                                   collect once with DIR/采集配置.txt, a task's\n"
    "                                                   rules, or every task's through the run queue\n"
    "  tasks [--dir DIR]                                list the tasks of DIR\n"
    "  match [--dir DIR] (--rule KEY | --pattern P) PAGE_FILE\n"
    "                                                   apply a rule to a saved page\n"
    "  extract [--charset NAME] PAGE_FILE...           find each saved page's article without rules\n"
    "  get URL                                          download a page to stdout\n"
    "  history [--dir DIR] [--forget FOLDER | --forget-published]\n"
    "                                                   show or clear what was collected and published\n"
    "\n"
    "'gleaner-cli COMMAND --help' describes one command. --dir DIR before the command is the command's\n"
    "own --dir: the program folder, by default the current directory.\n"
    "\n"
    "A run with [模拟人工] 1 or 2, or with --publish, loads the browser module libgleaner-browser.so from\n"
    "the program's folder, else from ../lib/gleaner; GLEANER_BROWSER_MODULE=FILE names another file.\n";

} // namespace

int main(int argc, char** argv) {
    using namespace gleaner::cli;
    // Before any thread starts.
    gleaner::InitCurl();

    // "--dir DIR" before the command is the command's own --dir.
    Args args;
    // at is the index of the command word in argv. args starts with the command's own "--dir DIR"
    // pair when a leading --dir was given, so the command parses the folder as one of its own
    // options.
    int at = 1;
    if (argc > 1 && (std::strcmp(argv[1], "--dir") == 0 || std::strncmp(argv[1], "--dir=", 6) == 0)) {
        // "--dir" is five characters long, so index 5 is the terminating null for the bare form
        // and '=' for the joined form. For example, "--dir=/data" gives folder "/data" and at 2,
        // while "--dir /data" takes argv[2] and gives at 3.
        if (argv[1][5] == '=')
            args = {"--dir", argv[1] + 6}, at = 2;
        else if (argc > 2)
            args = {"--dir", argv[2]}, at = 3;
        else
            return Complain("--dir needs a folder"), kExitUsage;
    }
    // Nothing follows the optional --dir, so there is no command: usage error.
    if (argc <= at)
        return std::fputs(kHelp, stderr), kExitUsage;
    const std::string command = argv[at];
    // The words after the command are appended behind any --dir pair. For example, "gleaner-cli
    // --dir D run --all" gives args {"--dir", "D", "--all"}.
    args.insert(args.end(), argv + at + 1, argv + argc);
    if (IsHelp(command))
        return std::fputs(kHelp, stdout), kExitOk;
    if (command == "run") {
        // Ctrl-C is taken by the run's own watcher thread: block it in every thread, the browser's too,
        // before any of them starts.
        sigset_t interrupts;
        sigemptyset(&interrupts);
        sigaddset(&interrupts, SIGINT);
        sigaddset(&interrupts, SIGTERM);
        // New threads inherit the signal mask of the thread that creates them, so blocking here,
        // before any thread exists, keeps SIGINT and SIGTERM from reaching any thread except one
        // that waits for them itself.
        pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
        // The browser modes and publishing take pages through a hidden browser beside the run, from the
        // browser module: a server without WebEngine runs the Direct collections.
        if (!std::any_of(args.begin(), args.end(), IsHelp) && RunNeedsBrowser(args)) {
            // Reached only when no argument asks for help and RunNeedsBrowser says the run needs
            // the browser, so "run --help" works without the module. A module that cannot be
            // loaded ends the run as a failure, not a usage error.
            const gleaner::LoadedBrowserModule browser =
                gleaner::LoadBrowserModule(gleaner::BrowserModuleCandidates(ExecutableFolder()));
            if (!browser)
                return Complain(browser.error), kExitFailed;
            // The full argv and the process cookie store go to the module. The run itself happens
            // inside the callback, with the module's pane; a run without the browser gets a null
            // pane on the line below.
            return gleaner::RunWithBrowserModule(browser, argc, argv, gleaner::ProcessCookieStore(),
                                                 [&](gleaner::BrowserPane& pane) { return RunCommand(args, &pane); });
        }
        return RunCommand(args, nullptr);
    }
    if (command == "match")
        return MatchCommand(args);
    if (command == "extract")
        return ExtractCommand(args);
    if (command == "get")
        return GetCommand(args);
    if (command == "history")
        return HistoryCommand(args);
    if (command == "tasks")
        return TasksCommand(args);
    // No known command matched: complain, show the usage on stderr and exit with the usage code.
    Complain("unknown command '" + command + "'");
    std::fputs(kHelp, stderr);
    return kExitUsage;
}
