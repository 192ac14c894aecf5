/*
 * Runs one task's collection on the calling thread. PrepareTaskRun copies two rule values into the
 * task's settings and sets its stop flag. TaskRunContext points a context at the task's folder,
 * records and ports. RunPreparedTask then runs the single- or two-level collection and records the
 * outcome in the task. Runs that use the pane, and publishing, are serialized by one process-wide
 * mutex. TaskView forwards view calls to the task and an optional outer view.
 */
#include "tasks/TaskRun.h"

#include "collect/SavedFiles.h"
#include "config/RulesFile.h"

#include <mutex>

namespace gleaner {
namespace {

// Overwrites the last-run fields and adds rows to the total, so recording one run twice counts its
// rows twice.
void Record(TaskRecord& record, const Text& started, RunOutcome outcome, std::int64_t rows) {
    record.lastRun = started;
    record.lastRows = rows;
    record.lastOutcome = OutcomeText(outcome);
    record.totalRows += rows;
}

// The browser pane shows one page at a time: runs that take their pages through it go one by one,
// while Direct runs go on beside them.
std::mutex& PaneMutex() {
    static std::mutex mutex;
    return mutex;
}

bool TakesPagesThroughThePane(const RunContext& context) {
    // Only mode values 1 and 2, with a pane present, take the lock. Any other value, or a null
    // pane, runs beside other runs.
    const std::int32_t mode = RulesFile(context.programDir).ReadRuleInt("模拟人工"_t);
    return context.pane && (mode == 1 || mode == 2);
}

} // namespace

// Load, update and save: the record is rewritten whole.
void RecordRunInFolder(const std::string& folder, const Text& started, RunOutcome outcome, std::int64_t rows) {
    TaskRecord record = LoadTaskRecord(folder);
    Record(record, started, outcome, rows);
    SaveTaskRecord(folder, record);
}

RunContext TaskRunContext(Task& task, const TaskRunPorts& ports) {
    RunContext context;
    // The folder serves as both program and working folder, so the run's files land below it.
    context.programDir = task.Folder();
    context.workingDir = task.Folder();
    context.settings = &task.Settings();
    context.results = &task.Results();
    context.view = ports.view;
    context.pane = ports.pane;
    context.automation = ports.automation;
    context.pictures = ports.pictures;
    context.clock = ports.clock;
    return context;
}

bool PrepareTaskRun(Task& task) {
    CollectionSettings& settings = task.Settings();
    settings.SetStopFlag("开"_t);
    const RulesFile rules(task.Folder());
    const std::int32_t twoLevel = rules.ReadRuleInt("采集二级页面"_t);
    const std::int32_t repeatHours = rules.ReadRuleInt("定时时间"_t);
    settings.Modify([&](CollectionValues& v) {
        v.TwoLevel = twoLevel;
        v.RepeatHours = repeatHours;
    });
    // Only the value 1 selects the two-level run.
    return twoLevel == 1;
}

Text OutcomeText(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::Completed: return "完成"_t;
    case RunOutcome::Stopped: return "已停止"_t;
    case RunOutcome::Refused: return "失败"_t;
    }
    return {};
}

TaskState RunPreparedTask(Task& task, bool twoLevel, RunContext context, const TaskRunPorts& ports,
                          RunSummary* summary) {
    const Clock& clock = ports.clock ? *ports.clock : CurrentClock();
    // The start is taken before waiting for the pane, so the recorded start includes that wait.
    const Text started = TimeText(clock.Now());
    RunSummary own;
    // Without a caller's summary, a local one still collects the rows to record.
    context.summary = summary ? summary : &own;
    CreateProgramFolders(context.programDir);
    std::unique_lock<std::mutex> pane(PaneMutex(), std::defer_lock);
    if (TakesPagesThroughThePane(context))
        pane.lock();
    const RunOutcome outcome = twoLevel ? RunTwoLevel(context) : RunSingleLevel(context);
    // Released before recording. Publishing locks again on its own, so another pane run may take
    // the pane in between.
    if (pane.owns_lock())
        pane.unlock();
    const std::int64_t rows = context.summary->rows;
    task.UpdateRecord([&](TaskRecord& record) { Record(record, started, outcome, rows); });
    // Both callbacks must be set and wantsPublishing must return true. The publishing lock is
    // released when this block ends.
    if (ports.publish && ports.wantsPublishing && ports.wantsPublishing(task, outcome)) {
        task.SetState(TaskState::Publishing);
        // The publisher logs in through the pane.
        std::unique_lock<std::mutex> publishing(PaneMutex(), std::defer_lock);
        // Locked whenever a pane exists, whatever the rules' mode.
        if (ports.pane)
            publishing.lock();
        ports.publish(task);
    }
    // Completed ends Idle, Stopped ends Stopped, and Refused ends Failed.
    switch (outcome) {
    case RunOutcome::Completed: return TaskState::Idle;
    case RunOutcome::Stopped: return TaskState::Stopped;
    case RunOutcome::Refused: return TaskState::Failed;
    }
    return TaskState::Failed;
}

// Status and progress always go to the task, and to out only with passStatus. Button captions go
// only to out. Previews, pictures, messages and completion go to out whenever it is non-null.
void TaskView::SetStatus(const Text& status) {
    task_.SetStatus(status);
    if (out_ && passStatus_)
        out_->SetStatus(status);
}

void TaskView::SetButtonCaption(const Text& caption) {
    if (out_ && passStatus_)
        out_->SetButtonCaption(caption);
}

void TaskView::SetProgress(std::int64_t done, std::int64_t total) {
    task_.SetProgress(done, total);
    if (out_ && passStatus_)
        out_->SetProgress(done, total);
}

void TaskView::ShowPreview() {
    if (out_)
        out_->ShowPreview();
}

void TaskView::SetPreviewPicture(const Bytes& bmp) {
    if (out_)
        out_->SetPreviewPicture(bmp);
}

void TaskView::ShowMessage(const Text& message) {
    if (out_)
        out_->ShowMessage(message);
}

void TaskView::RunCompleted() {
    if (out_)
        out_->RunCompleted();
}

} // namespace gleaner
