// `gleaner-cli history`: what the history store of a program folder holds, and forgetting a part of it.

#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "store/HistoryStore.h"

#include <cstdio>
#include <ctime>

namespace gleaner::cli {

const char* const kHistoryHelp =
    "Usage: gleaner-cli history [--dir DIR] [--forget FOLDER | --forget-published]\n"
    "\n"
    "Shows what the history store DIR/采集记录.db holds (DIR: the program folder, default the current\n"
    "directory): the items collected under each [目录名], and the articles published to each back end\n"
    "and column, with the times of the first and the last one.\n"
    "\n"
    "--forget FOLDER     removes the items collected under the [目录名] FOLDER, so that the next run\n"
    "                    with [不重复采集] 1 takes them again.\n"
    "--forget-published  removes every published article, so that the next pass with [只发布新内容] 1\n"
    "                    posts them again.\n"
    "Each says what it removes before removing it. A store that does not exist is not created.\n"
    "\n"
    "Exit status: 0 done, 1 the store cannot be used or FOLDER has nothing to forget, 2 bad usage.\n";

namespace {

// Formats Unix seconds as local time, e.g. "2024-01-31 08:05:09". That is 19 characters, well
// within the buffer. localtime_r writes into local rather than a shared static.
std::string When(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

// Each line is flushed at once, so the lines on stdout keep their order against the stderr lines
// that Complain flushes.
void Print(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

// Does one thing per call: list the store, forget one folder, or forget everything published.
// Options may come in any order, and a repeated --dir or --forget keeps the last value.
int HistoryCommand(const Args& args) {
    std::string dir = ".";
    std::string forgetFolder;
    bool forgetFolderGiven = false, forgetPublished = false;
    for (std::size_t i = 0; i < args.size();) {
        if (IsHelp(args[i])) {
            std::fputs(kHistoryHelp, stdout);
            return kExitOk;
        }
        bool missing = false;
        if (auto value = OptionValue(args, i, "--dir", missing)) {
            if (missing || value->empty())
                return UsageError("--dir needs a folder", "history");
            dir = *value;
            // OptionValue has already moved i past the option, so the loop continues without
            // touching it.
            continue;
        }
        if (auto value = OptionValue(args, i, "--forget", missing)) {
            if (missing || value->empty())
                return UsageError("--forget needs a folder name ([目录名])", "history");
            forgetFolder = *value;
            forgetFolderGiven = true;
            continue;
        }
        if (args[i] == "--forget-published") {
            forgetPublished = true;
            ++i;
            continue;
        }
        return UsageError("unexpected argument '" + args[i] + "'", "history");
    }
    // The two forget options are refused together, so one call never removes both parts.
    if (forgetFolderGiven && forgetPublished)
        return UsageError("--forget and --forget-published forget one part at a time", "history");
    if (!IsFolder(dir))
        return UsageError("no such folder: " + dir, "history");

    const std::string path = HistoryStorePath(dir);
    // The store is opened only when its file exists. A listing of an absent store still exits 0,
    // but --forget fails because there is nothing to remove.
    if (!IsFile(path)) {
        Print("history store: " + path + " (none yet: nothing was collected or published with it)");
        if (forgetFolderGiven) {
            Complain("no items collected under folder '" + forgetFolder + "'");
            return kExitFailed;
        }
        return kExitOk;
    }
    HistoryStore store;
    if (const Text error = store.Open(path); !error.empty()) {
        Complain(ToUtf8("采集记录不可用："_t + error));
        return kExitFailed;
    }

    if (forgetFolderGiven) {
        const Text folder = FromUtf8(forgetFolder);
        std::int64_t items = 0;
        // The count comes from the listing, so it can be announced before anything is removed. A
        // folder not in the list, or listed with 0 items, leaves items at 0 and the call fails
        // without removing anything.
        for (const FolderHistory& f : store.Folders())
            if (f.folder == folder)
                items = f.items;
        if (items == 0) {
            Complain("no items collected under folder '" + forgetFolder + "'");
            return kExitFailed;
        }
        Print("forgetting " + std::to_string(items) + " items collected under folder '" + forgetFolder + "'");
        const StoreResult done = store.ForgetFolder(folder);
        if (!done) {
            Complain(ToUtf8("采集记录不可用："_t + done.error));
            return kExitFailed;
        }
        // done.count is what the store reports as removed, which can differ from the number
        // announced above.
        Print("forgot " + std::to_string(done.count) + " items");
        return kExitOk;
    }
    if (forgetPublished) {
        std::int64_t articles = 0;
        // The announced total is the sum over every back-end column. With no columns it is 0, and
        // ForgetPublished still runs.
        const auto backends = store.Backends();
        for (const BackendHistory& b : backends)
            articles += b.articles;
        Print("forgetting " + std::to_string(articles) + " published articles of " + std::to_string(backends.size()) +
              " back-end columns");
        const StoreResult done = store.ForgetPublished();
        if (!done) {
            Complain(ToUtf8("采集记录不可用："_t + done.error));
            return kExitFailed;
        }
        Print("forgot " + std::to_string(done.count) + " published articles");
        return kExitOk;
    }

    Print("history store: " + path);
    Print("collected items per folder ([目录名]):");
    const auto folders = store.Folders();
    for (const FolderHistory& f : folders)
        Print("  " + ToUtf8(f.folder) + "\t" + std::to_string(f.items) + " items\tfirst " + When(f.firstAt) +
              "\tlast " + When(f.lastAt));
    if (folders.empty())
        Print("  (none)");
    Print("published articles per back end and column:");
    const auto backends = store.Backends();
    for (const BackendHistory& b : backends)
        Print("  " + ToUtf8(b.backend) + "\tcolumn " + ToUtf8(b.columnId) + "\t" + std::to_string(b.articles) +
              " articles\tfirst " + When(b.firstAt) + "\tlast " + When(b.lastAt));
    if (backends.empty())
        Print("  (none)");
    // Folders and Backends return only lists, so the store's error is checked after both. A
    // listing that failed part-way still prints what it got, then exits with kExitFailed.
    if (const Text error = store.LastError(); !error.empty()) {
        Complain(ToUtf8("采集记录不可用："_t + error));
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace gleaner::cli
