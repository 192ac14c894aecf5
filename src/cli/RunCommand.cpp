// `gleaner-cli run`: start-up for the program folder, then one run as a click on "开启采集" starts it.

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/Json.h"

#include "collect/LoginCookies.h"
#include "collect/Runs.h"
#include "collect/SavedFiles.h"
#include "collect/VcodePictureReader.h"
#include "config/RulesFile.h"
#include "output/ArticlePublisher.h"
#include "output/PublishSettings.h"
#include "output/SpreadsheetExport.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace gleaner::cli {

const char* const kRunHelp =
    "Usage: gleaner-cli run [--dir DIR] [--publish] [--export FILE]\n"
    "\n"
    "Collects once with the rules of DIR/采集配置.txt (DIR: the program folder, default the current\n"
    "directory), as the button \"开启采集\" does: creates the folders 下载网页, 采集前保存备份 and\n"
    "采集完保存备份 in DIR, then runs the two-level run when [采集二级页面] is 1, else the single-level run.\n"
    "Saved pages, the result text file and the backups go below DIR.\n"
    "\n"
    "Each status text goes to stderr as one line when it is set. At the end every collected row goes to\n"
    "stdout as one JSON array of its 16 cells (\"ID\", \"1\" .. \"15\") per line.\n"
    "With --publish, a publishing pass follows, as the button \"点击发布\" starts it, to the target of\n"
    "DIR/发布配置.txt: for DedeCMS the hidden browser logs in to the back end, for WordPress ([发布目标]\n"
    "WordPress) its REST API is used with an application password and no browser is loaded; every row is\n"
    "posted as an article; its status texts (\"发布成功N条\" / \"发布失败了！N条\") go to stderr as well. With [采集后发布] 1 in DIR/发布配置.txt a\n"
    "completed run is followed by that pass without --publish (a stopped or refused run is not).\n"
    "With --export, the rows are then written to FILE, as \"导出execl\" does (the columns 15, 1, 2, ..., 14\n"
    "under a header row; an existing file is replaced). FILE's suffix picks the format: .xlsx (a workbook,\n"
    "sheet Sheet1, up to 1,048,575 rows), .xls (Excel 97-2003, up to 65,535 rows) or .csv (UTF-8 with a\n"
    "byte-order mark, CRLF, no limit); workbook cells are cut at 32,767 characters. Rows or cells that do\n"
    "not fit are reported on stderr. Any other suffix is bad usage.\n"
    "Ctrl-C asks the run to stop at its next list page (\"采集已停止\"); a second Ctrl-C ends at once.\n"
    "\n"
    "With [模拟人工] 1 or 2 the pages are taken through a hidden browser, as in the window's pane.\n"
    "\n"
    "The last line on stderr sums the run up: pages taken, pages failed, rows, files not saved.\n"
    "\n"
    "Exit status: 0 the run completed with nothing failed (and every row was published and exported),\n"
    "1 it stopped or was refused (or a row was not published, or the export failed), 2 bad usage,\n"
    "3 it completed but some page failed or some file could not be saved.\n";

namespace {

// Status texts and messages as UTF-8 lines on stderr, whole lines even from several threads.
class StderrView final : public RunView {
public:
    void SetStatus(const Text& status) override { Line(status); }
    void SetButtonCaption(const Text&) override {}
    void ShowPreview() override {}
    void SetPreviewPicture(const Bytes&) override {}
    void ShowMessage(const Text& message) override { Line(message); }

private:
    void Line(const Text& text) {
        const std::string line = ToUtf8(text) + "\n";
        std::lock_guard<std::mutex> lock(mutex_);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    std::mutex mutex_;
};

// Passes the publisher's texts on and counts the rows it reports failed.
class PublishTally final : public RunView {
public:
    explicit PublishTally(RunView& out) : out_(out) {}
    void SetStatus(const Text& status) override {
        if (status.rfind("发布失败了！"_t, 0) == 0)
            ++failures_;
        out_.SetStatus(status);
    }
    void SetButtonCaption(const Text& caption) override { out_.SetButtonCaption(caption); }
    void ShowPreview() override {}
    void SetPreviewPicture(const Bytes&) override {}
    void ShowMessage(const Text& message) override { out_.ShowMessage(message); }
    int Failures() const { return failures_; }

private:
    RunView& out_;
    int failures_ = 0;
};

// Ctrl-C as a stop click. SIGINT is blocked in every thread and taken here, where locking the
// settings is allowed (a signal handler may not).
class StopOnInterrupt {
public:
    explicit StopOnInterrupt(CollectionSettings& settings) : settings_(settings) {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
        watcher_ = std::thread([this] { Watch(); });
    }
    // From now on there is no run to stop: the next Ctrl-C ends the program.
    void RunEnded() { runEnded_ = true; }
    ~StopOnInterrupt() {
        done_ = true;
        // Wakes the watcher at once rather than at the end of its slice, which every run would wait for.
        pthread_kill(watcher_.native_handle(), SIGINT);
        watcher_.join();
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

private:
    void Watch() {
        int interrupts = 0;
        while (!done_) {
            const timespec slice{0, 100 * 1000 * 1000};
            const int signal = sigtimedwait(&set_, nullptr, &slice);
            if (signal < 0)
                continue; // time-out or EINTR
            if (done_)
                return; // the wake-up from the destructor
            if (signal == SIGTERM || runEnded_ || ++interrupts >= 2)
                ::_exit(128 + (signal == SIGTERM ? SIGTERM : SIGINT)); // every file is replaced atomically, so none is left cut
            settings_.SetStopFlag("关"_t);
        }
    }

    CollectionSettings& settings_;
    sigset_t set_{};
    sigset_t previous_{};
    std::atomic<bool> done_{false};
    std::atomic<bool> runEnded_{false};
    std::thread watcher_;
};

} // namespace

bool RunNeedsBrowser(const Args& args) {
    std::string dir = ".";
    bool publish = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--publish")
            publish = true;
        else if (args[i] == "--dir" && i + 1 < args.size())
            dir = args[i + 1];
        else if (args[i].rfind("--dir=", 0) == 0)
            dir = args[i].substr(6);
    }
    const std::int32_t mode = RulesFile(dir).ReadRuleInt("模拟人工"_t);
    if (mode == 1 || mode == 2)
        return true;
    // Only DedeCMS logs in through the browser; WordPress is reached over HTTP alone.
    const PublishSettings publishing = LoadPublishSettings(dir);
    return (publish || SwitchOn(publishing.publishAfterRun)) && TargetOf(publishing) == PublishTargetKind::DedeCms;
}

int RunCommand(const Args& args, BrowserPane* pane) {
    std::string dir = ".";
    std::string exportFile;
    ExportFormat exportFormat = ExportFormat::Xlsx;
    bool publish = false;
    for (std::size_t i = 0; i < args.size();) {
        if (IsHelp(args[i])) {
            std::fputs(kRunHelp, stdout);
            return kExitOk;
        }
        bool missing = false;
        if (auto value = OptionValue(args, i, "--dir", missing)) {
            if (missing || value->empty())
                return UsageError("--dir needs a folder", "run");
            dir = *value;
            continue;
        }
        if (args[i] == "--publish") {
            publish = true;
            ++i;
            continue;
        }
        if (auto value = OptionValue(args, i, "--export", missing)) {
            if (missing || value->empty())
                return UsageError("--export needs a file name", "run");
            const auto format = ExportFormatOfFile(*value);
            if (!format)
                return UsageError("--export needs a file ending in .xlsx, .xls or .csv: " + *value, "run");
            exportFile = *value;
            exportFormat = *format;
            continue;
        }
        return UsageError("unexpected argument '" + args[i] + "'", "run");
    }
    if (!IsFolder(dir))
        return UsageError("no such folder: " + dir, "run");

    // Start-up, then the click: StopFlag "开" and the kind of run from [采集二级页面].
    CreateProgramFolders(dir);
    CollectionSettings& settings = ProcessSettings();
    settings.SetStopFlag("开"_t);
    const RulesFile rules(dir);
    const std::int32_t twoLevel = rules.ReadRuleInt("采集二级页面"_t);
    const std::int32_t repeatHours = rules.ReadRuleInt("定时时间"_t);
    settings.Modify([&](CollectionValues& v) {
        v.TwoLevel = twoLevel;
        v.RepeatHours = repeatHours;
    });

    const std::int32_t mode = rules.ReadRuleInt("模拟人工"_t);
    if ((mode == 1 || mode == 2) && !pane) {
        Complain("[模拟人工] " + std::to_string(mode) +
                 " takes pages through the browser pane, which this gleaner-cli does not have; "
                 "set [模拟人工] to 0 for plain downloads");
        return kExitUsage;
    }

    // A login made in the window's pane (or cookies a site set in an earlier run) go with the run.
    LoadLoginCookies(dir, ProcessCookieStore());

    StderrView view;
    ResultList results;
    std::vector<std::string> libraries = {dir + "/libvcode.so", "libvcode.so"};
    const std::string exeFolder = ExecutableFolder();
    if (!exeFolder.empty())
        libraries.insert(libraries.begin() + 1, exeFolder + "/libvcode.so");
    VcodePictureReader pictures(libraries, &view, dir);

    RunContext context;
    context.programDir = dir;
    context.workingDir = dir;
    context.settings = &settings;
    context.results = &results;
    context.view = &view;
    context.pane = pane;
    context.pictures = &pictures;

    RunSummary summary;
    context.summary = &summary;
    // Read with the rules, before the run, as the browser for the pass was started on it.
    const bool publishAfterRun = SwitchOn(LoadPublishSettings(dir).publishAfterRun);
    StopOnInterrupt stop(settings);
    const RunOutcome outcome = twoLevel == 1 ? RunTwoLevel(context) : RunSingleLevel(context);
    stop.RunEnded();
    struct stat kept {};
    if (!ProcessCookieStore().AllCookies().empty() || ::stat(LoginCookiesPath(dir).c_str(), &kept) == 0)
        SaveLoginCookies(dir, ProcessCookieStore());
    if (outcome != RunOutcome::Refused)
        view.SetStatus("共取得页面"_t + NumberText(summary.pagesTaken) + "个，失败"_t + NumberText(summary.pagesFailed) +
                       "个，采集"_t + NumberText(summary.rows) + "条，未能保存文件"_t +
                       NumberText(summary.filesNotSaved) + "个"_t);

    {
        JsonLines rows(stdout);
        results.VisitRows([&rows](const ResultList::RowView& cells) { rows.Add(cells); });
    }

    bool published = true;
    if (publish || (publishAfterRun && outcome == RunOutcome::Completed)) {
        PublishTally tally(view);
        PublishContext publishing;
        publishing.programDir = dir;
        publishing.results = &results;
        publishing.view = &tally;
        publishing.pane = pane;
        RunArticlePublisher(publishing);
        published = tally.Failures() == 0;
    }
    bool exported = true;
    if (!exportFile.empty()) {
        const ExportResult result = ExportList(results, MainWindowExportColumns(), exportFile, exportFormat);
        if (!result)
            view.ShowMessage(result.error);
        else if (const Text notice = ExportNotice(result); !notice.empty())
            view.ShowMessage(notice);
        exported = static_cast<bool>(result);
    }
    if (outcome != RunOutcome::Completed || !published || !exported)
        return kExitFailed;
    return summary.pagesFailed > 0 || summary.filesNotSaved > 0 ? kExitIncomplete : kExitOk;
}

} // namespace gleaner::cli
