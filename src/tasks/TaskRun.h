#pragma once
// One run of a task, as a click on "开启采集" starts it for that task: its own rules record, stop
// flag and rows, every file below its folder. Runs on the calling thread (a queue thread).

#include "collect/Runs.h"
#include "tasks/Task.h"

#include <functional>

namespace gleaner {

/// What a task's runs share with the rest of the program.
struct TaskRunPorts {
    RunView* view = nullptr;               // null: nothing shown (a TaskView records into the task)
    BrowserPane* pane = nullptr;
    PageAutomation* automation = nullptr;
    PictureReader* pictures = nullptr;
    const Clock* clock = nullptr;          // null: CurrentClock()
    /// After the run, while the task shows "发布中" when it returns true from wantsPublishing.
    std::function<bool(Task&, RunOutcome)> wantsPublishing;
    std::function<void(Task&)> publish;
};

/// The task's context: its folder as program and working folder, its records, the ports.
RunContext TaskRunContext(Task& task, const TaskRunPorts& ports);
/// The two keys a click reads into the task's record ([采集二级页面], [定时时间]) and StopFlag "开";
/// gives whether the run is the two-level one.
bool PrepareTaskRun(Task& task);
/// Runs the prepared task with that context, records the run in the task's record (the start, rows,
/// outcome, the total), publishes when wanted, and gives the state the task ends in.
TaskState RunPreparedTask(Task& task, bool twoLevel, RunContext context, const TaskRunPorts& ports,
                          RunSummary* summary = nullptr);
/// Records a run that started at `started` in the record of the task in `folder` (for a run that
/// has no Task object: gleaner-cli's run of one folder).
void RecordRunInFolder(const std::string& folder, const Text& started, RunOutcome outcome, std::int64_t rows);
/// "完成" / "已停止" / "失败".
Text OutcomeText(RunOutcome outcome);

/// A RunView that keeps the run's status and progress in its task (for a list that shows every
/// task) and passes messages and pictures on to `out` (may be null), the status texts too when
/// `passStatus` (a log of every line; a window shows the selected task's from the task instead).
class TaskView final : public RunView {
public:
    TaskView(Task& task, RunView* out, bool passStatus = false) : task_(task), out_(out), passStatus_(passStatus) {}
    void SetStatus(const Text& status) override;
    void SetButtonCaption(const Text& caption) override;
    void ShowPreview() override;
    void SetPreviewPicture(const Bytes& bmp) override;
    void ShowMessage(const Text& message) override;
    void SetProgress(std::int64_t done, std::int64_t total) override;
    void RunCompleted() override;

private:
    Task& task_;
    RunView* out_;
    bool passStatus_;
};

} // namespace gleaner
