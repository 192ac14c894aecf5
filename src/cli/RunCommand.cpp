// `gleaner-cli run`: start-up for the program folder, then one run as a click on "开启采集" starts it;
// or one task's run, or every task's through the run queue.

#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/Json.h"
#include "cli/RunSupport.h"

#include "collect/LoginCookies.h"
#include "collect/Runs.h"
#include "collect/SavedFiles.h"
#include "collect/VcodePictureReader.h"
#include "config/RulesFile.h"
#include "output/ArticlePublisher.h"
#include "output/PublishSettings.h"
#include "output/SpreadsheetExport.h"
#include "tasks/RunQueue.h"
#include "tasks/TaskList.h"
#include "tasks/TaskRun.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace gleaner::cli {

const char* const kRunHelp =
    "Usage: gleaner-cli run [--dir DIR] [--task NAME | --all] [--publish] [--export FILE]\n"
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
    "Tasks: --task NAME runs the task NAME instead, the folder DIR/采集任务/NAME (\"默认任务\" is DIR\n"
    "itself): its rules, files and history are in that folder, its publishing settings too when it has\n"
    "its own 发布配置.txt (else DIR's). --all runs every task, at most [同时运行任务] of DIR/程序设置.txt at\n"
    "once (default 2), the others waiting their turn; each status line then starts with \"[NAME] \", and\n"
    "stdout has one JSON object per task instead of the rows: task, status (its exit status), outcome,\n"
    "pages_taken, pages_failed, rows, files_not_saved. A program folder without a rules file of its own\n"
    "is passed over (outcome \"无规则\"). --export takes one task's rows, not --all's.\n"
    "\n"
    "Exit status: 0 the run completed with nothing failed (and every row was published and exported),\n"
    "1 it stopped or was refused (or a row was not published, or the export failed), 2 bad usage,\n"
    "3 it completed but some page failed or some file could not be saved. With --all: the worst of the\n"
    "tasks' (2, then 1, then 3, then 0). A --task naming no task is bad usage, and nothing is fetched.\n";

namespace {

struct RunOptions {
    std::string dir = ".";
    std::string task; // --task NAME
    bool all = false;
    bool publish = false;
    std::string exportFile;
    ExportFormat exportFormat = ExportFormat::Xlsx;
};

// Parses the arguments; an exit status when the command ends here (help, bad usage).
std::optional<int> ParseRunOptions(const Args& args, RunOptions& o) {
    for (std::size_t i = 0; i < args.size();) {
        if (IsHelp(args[i])) {
            std::fputs(kRunHelp, stdout);
            return kExitOk;
        }
        bool missing = false;
        if (auto value = OptionValue(args, i, "--dir", missing)) {
            if (missing || value->empty())
                return UsageError("--dir needs a folder", "run");
            o.dir = *value;
            continue;
        }
        if (auto value = OptionValue(args, i, "--task", missing)) {
            if (missing || value->empty())
                return UsageError("--task needs a task name", "run");
            o.task = *value;
            continue;
        }
        if (args[i] == "--all" || args[i] == "--publish") {
            (args[i] == "--all" ? o.all : o.publish) = true;
            ++i;
            continue;
        }
        if (auto value = OptionValue(args, i, "--export", missing)) {
            if (missing || value->empty())
                return UsageError("--export needs a file name", "run");
            const auto format = ExportFormatOfFile(*value);
            if (!format)
                return UsageError("--export needs a file ending in .xlsx, .xls or .csv: " + *value, "run");
            o.exportFile = *value;
            o.exportFormat = *format;
            continue;
        }
        return UsageError("unexpected argument '" + args[i] + "'", "run");
    }
    if (o.all && !o.task.empty())
        return UsageError("--task and --all cannot be given together", "run");
    if (o.all && !o.exportFile.empty())
        return UsageError("--export writes one task's rows; it cannot be used with --all", "run");
    return std::nullopt;
}

bool BrowserMode(const std::string& folder) {
    const std::int32_t mode = RulesFile(folder).ReadRuleInt("模拟人工"_t);
    return mode == 1 || mode == 2;
}

bool PublishesAfterRun(const std::string& programDir, const std::string& folder) {
    return SwitchOn(LoadPublishSettings(PublishFolderOf(programDir, folder)).publishAfterRun);
}

// Only DedeCMS logs in through the browser; WordPress is reached over HTTP alone.
bool PublishesThroughBrowser(const std::string& programDir, const std::string& folder) {
    return TargetOf(LoadPublishSettings(PublishFolderOf(programDir, folder))) == PublishTargetKind::DedeCms;
}

std::vector<std::string> PictureLibraries(const std::string& programDir) {
    std::vector<std::string> libraries = {programDir + "/libvcode.so", "libvcode.so"};
    const std::string exeFolder = ExecutableFolder();
    if (!exeFolder.empty())
        libraries.insert(libraries.begin() + 1, exeFolder + "/libvcode.so");
    return libraries;
}

Text SummaryText(const RunSummary& summary) {
    return "共取得页面"_t + NumberText(summary.pagesTaken) + "个，失败"_t + NumberText(summary.pagesFailed) + "个，采集"_t +
           NumberText(summary.rows) + "条，未能保存文件"_t + NumberText(summary.filesNotSaved) + "个"_t;
}

// The exit status of one run: a stopped or refused run, or rows not published, is a failure.
int RunStatus(RunOutcome outcome, const RunSummary& summary, bool published) {
    if (outcome != RunOutcome::Completed || !published)
        return kExitFailed;
    return summary.pagesFailed > 0 || summary.filesNotSaved > 0 ? kExitIncomplete : kExitOk;
}

// Of two exit statuses, the one that says more is wrong.
int Worse(int a, int b) {
    const auto rank = [](int status) {
        return status == kExitUsage ? 3 : status == kExitFailed ? 2 : status == kExitIncomplete ? 1 : 0;
    };
    return rank(b) > rank(a) ? b : a;
}

// One folder's run, as the program folder's run always was: the rules, files and history of
// `folder`, the publishing settings of `publishFolder`.
int RunFolder(const RunOptions& o, const std::string& folder, const std::string& publishFolder, BrowserPane* pane) {
    // Start-up, then the click: StopFlag "开" and the kind of run from [采集二级页面].
    CreateProgramFolders(folder);
    CollectionSettings& settings = ProcessSettings();
    settings.SetStopFlag("开"_t);
    const RulesFile rules(folder);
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
    LoadLoginCookies(folder, ProcessCookieStore());

    StderrView view;
    ResultList results;
    VcodePictureReader pictures(PictureLibraries(o.dir), &view, o.dir);

    RunContext context;
    context.programDir = folder;
    context.workingDir = folder;
    context.settings = &settings;
    context.results = &results;
    context.view = &view;
    context.pane = pane;
    context.pictures = &pictures;

    RunSummary summary;
    context.summary = &summary;
    // Read with the rules, before the run, as the browser for the pass was started on it.
    const bool publishAfterRun = SwitchOn(LoadPublishSettings(publishFolder).publishAfterRun);
    StopOnInterrupt stop([&settings] { settings.SetStopFlag("关"_t); });
    const Text started = TimeText(CurrentClock().Now());
    const RunOutcome outcome = twoLevel == 1 ? RunTwoLevel(context) : RunSingleLevel(context);
    stop.RunEnded();
    struct stat kept {};
    if (!ProcessCookieStore().AllCookies().empty() || ::stat(LoginCookiesPath(folder).c_str(), &kept) == 0)
        SaveLoginCookies(folder, ProcessCookieStore());
    RecordRunInFolder(folder, started, outcome, summary.rows);
    if (outcome != RunOutcome::Refused)
        view.SetStatus(SummaryText(summary));

    {
        JsonLines rows(stdout);
        results.VisitRows([&rows](const ResultList::RowView& cells) { rows.Add(cells); });
    }

    bool published = true;
    if (o.publish || (publishAfterRun && outcome == RunOutcome::Completed)) {
        PublishTally tally(view);
        PublishContext publishing;
        publishing.programDir = publishFolder;
        publishing.results = &results;
        publishing.view = &tally;
        publishing.pane = pane;
        RunArticlePublisher(publishing);
        published = tally.Failures() == 0;
    }
    bool exported = true;
    if (!o.exportFile.empty()) {
        const ExportResult result = ExportList(results, MainWindowExportColumns(), o.exportFile, o.exportFormat);
        if (!result)
            view.ShowMessage(result.error);
        else if (const Text notice = ExportNotice(result); !notice.empty())
            view.ShowMessage(notice);
        exported = static_cast<bool>(result);
    }
    const int status = RunStatus(outcome, summary, published);
    return status == kExitOk && !exported ? kExitFailed : status;
}

// Every task through the run queue, at most [同时运行任务] at once.
int RunAllTasks(const RunOptions& o, BrowserPane* pane) {
    struct Run {
        Task* task = nullptr;
        std::unique_ptr<StderrView> out;
        std::unique_ptr<TaskView> view;
        std::unique_ptr<VcodePictureReader> pictures;
        std::unique_ptr<PublishTally> tally;
        RunSummary summary;
        RunOutcome outcome = RunOutcome::Refused;
        int status = kExitFailed;
        bool skipped = false;
    };
    TaskList list(o.dir);
    RunQueue queue(LoadProgramSettings(o.dir).concurrentTasks);
    std::vector<std::unique_ptr<Run>> runs;
    for (Task* task : list.Tasks()) {
        auto run = std::make_unique<Run>();
        run->task = task;
        run->out = std::make_unique<StderrView>("[" + task->Name() + "] ");
        run->view = std::make_unique<TaskView>(*task, run->out.get(), true);
        run->tally = std::make_unique<PublishTally>(*run->out);
        run->pictures = std::make_unique<VcodePictureReader>(PictureLibraries(o.dir), run->out.get(), o.dir);
        runs.push_back(std::move(run));
    }
    StopOnInterrupt stop([&runs] {
        for (const auto& run : runs)
            run->task->Settings().SetStopFlag("关"_t);
    });
    for (const auto& owned : runs) {
        Run* run = owned.get();
        Task& task = *run->task;
        const std::string folder = task.Folder();
        if (task.IsDefault() && !HasRulesFile(folder)) {
            // A program folder that only holds tasks: nothing of its own to collect.
            run->skipped = true;
            run->status = kExitOk;
            continue;
        }
        if (BrowserMode(folder) && !pane) {
            run->out->ShowMessage("[模拟人工] 需要浏览器，此 gleaner-cli 没有"_t);
            run->status = kExitUsage;
            continue;
        }
        CreateProgramFolders(folder);
        const bool twoLevel = PrepareTaskRun(task);
        const std::string publishFolder = PublishFolderOf(o.dir, folder);
        const bool publishAfterRun = SwitchOn(LoadPublishSettings(publishFolder).publishAfterRun);
        TaskRunPorts ports;
        ports.view = run->view.get();
        ports.pane = pane;
        ports.pictures = run->pictures.get();
        ports.wantsPublishing = [&o, publishAfterRun](Task&, RunOutcome outcome) {
            return o.publish || (publishAfterRun && outcome == RunOutcome::Completed);
        };
        ports.publish = [run, publishFolder, pane](Task& t) {
            PublishContext publishing;
            publishing.programDir = publishFolder;
            publishing.results = &t.Results();
            publishing.view = run->tally.get();
            publishing.pane = pane;
            RunArticlePublisher(publishing);
        };
        queue.Submit(task, [run, twoLevel, ports] {
            const TaskState end = RunPreparedTask(*run->task, twoLevel, TaskRunContext(*run->task, ports), ports,
                                                  &run->summary);
            run->outcome = end == TaskState::Idle      ? RunOutcome::Completed
                           : end == TaskState::Stopped ? RunOutcome::Stopped
                                                       : RunOutcome::Refused;
            if (run->outcome != RunOutcome::Refused)
                run->out->SetStatus(SummaryText(run->summary));
            run->status = RunStatus(run->outcome, run->summary, run->tally->Failures() == 0);
            return end;
        });
    }
    queue.WaitIdle();
    stop.RunEnded();

    int worst = kExitOk;
    for (const auto& run : runs) {
        const RunSummary& s = run->summary;
        const std::string line = "{\"task\":" + JsonString(run->task->Name()) +
                                 ",\"status\":" + std::to_string(run->status) +
                                 ",\"outcome\":" + JsonString(run->skipped ? "无规则" : ToUtf8(OutcomeText(run->outcome))) +
                                 ",\"pages_taken\":" + std::to_string(s.pagesTaken) +
                                 ",\"pages_failed\":" + std::to_string(s.pagesFailed) +
                                 ",\"rows\":" + std::to_string(s.rows) +
                                 ",\"files_not_saved\":" + std::to_string(s.filesNotSaved) + "}\n";
        std::fputs(line.c_str(), stdout);
        worst = Worse(worst, run->status);
    }
    std::fflush(stdout);
    return worst;
}

// The folder a --task names; empty (and said) when there is no such task.
std::string TaskFolderOf(const RunOptions& o) {
    if (o.task.empty())
        return o.dir;
    for (const TaskFolder& folder : ListTaskFolders(o.dir))
        if (folder.name == o.task)
            return folder.path;
    return {};
}

} // namespace

bool RunNeedsBrowser(const Args& args) {
    // A light look at the arguments: bad usage is said by RunCommand, which needs no browser for it.
    RunOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool next = i + 1 < args.size();
        if (arg == "--publish")
            o.publish = true;
        else if (arg == "--all")
            o.all = true;
        else if ((arg == "--dir" || arg == "--task") && next)
            (arg == "--dir" ? o.dir : o.task) = args[++i];
        else if (arg.rfind("--dir=", 0) == 0)
            o.dir = arg.substr(6);
        else if (arg.rfind("--task=", 0) == 0)
            o.task = arg.substr(7);
    }
    std::vector<std::string> folders;
    if (o.all) {
        for (const TaskFolder& folder : ListTaskFolders(o.dir))
            folders.push_back(folder.path);
    } else if (const std::string folder = TaskFolderOf(o); !folder.empty()) {
        folders.push_back(folder);
    }
    for (const std::string& folder : folders)
        if (BrowserMode(folder) ||
            ((o.publish || PublishesAfterRun(o.dir, folder)) && PublishesThroughBrowser(o.dir, folder)))
            return true;
    return false;
}

int RunCommand(const Args& args, BrowserPane* pane) {
    RunOptions o;
    if (const std::optional<int> status = ParseRunOptions(args, o))
        return *status;
    if (!IsFolder(o.dir))
        return UsageError("no such folder: " + o.dir, "run");
    if (o.all)
        return RunAllTasks(o, pane);
    const std::string folder = TaskFolderOf(o);
    if (folder.empty())
        return UsageError("no task named '" + o.task + "' in " + o.dir + " (see 'gleaner-cli tasks')", "run");
    return RunFolder(o, folder, PublishFolderOf(o.dir, folder), pane);
}

} // namespace gleaner::cli
