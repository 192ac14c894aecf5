// The main window's tasks: the list and its actions, one control, timer, view and row model a task,
// the run queue, and which task the window's own controls act on.

#include "app/MainWindow.h"

#include "app/Dialogs.h"
#include "app/ProcessLife.h"
#include "app/QtRunView.h"
#include "app/ResultListModel.h"
#include "app/TaskListModel.h"
#include "config/FileIo.h"
#include "config/RulesFile.h"
#include "config/SettingsFile.h"
#include "config/ui/RuleEditorWindow.h"
#include "config/ui/RuleTesterWindow.h"
#include "page/PageAutomation.h"
#include "tasks/TaskRun.h"

#ifdef GLEANER_HAVE_PUBLISHER
#include "output/ArticlePublisher.h"
#include "output/PublishSettings.h"
#endif

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDockWidget>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <mutex>

namespace gleaner {

// Tasks change on the queue's threads; the window hears of it through this link, which its
// destruction cuts, and one queued refresh covers every change made before it runs.
struct MainWindow::TaskLink {
    // Guards the window pointer: the queue's threads read it under this lock, and the window's
    // destruction clears it under the same lock.
    std::mutex mutex;
    // Null once the window is destroyed; from then on a task change posts nothing.
    MainWindow* window = nullptr;
    // True from the first change after a refresh until OnTasksChanged runs; changes in between
    // post no second refresh.
    std::atomic<bool> pending{false};
};

namespace {

// Converts between the tasks' Text and Qt strings by way of UTF-16, in both directions.
QString Q(const Text& text) { return QString::fromStdU16String(ToUtf16(text)); }
Text T(const QString& text) { return FromUtf16(text.toStdU16String()); }

// The button's text and its objectName are the same name, so a test can find each action button by
// its caption.
QPushButton* PanelButton(QWidget* parent, const char16_t* name) {
    auto* button = new QPushButton(QString::fromUtf16(name), parent);
    button->setObjectName(QString::fromUtf16(name));
    return button;
}

} // namespace

void MainWindow::BuildTaskPanel() {
    taskDock_ = new QDockWidget(QStringLiteral("任务列表"), this);
    taskDock_->setObjectName(QStringLiteral("任务列表面板"));
    taskDock_->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    auto* panel = new QWidget(taskDock_);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(4, 2, 4, 2);

    taskView_ = new QTableView(panel);
    taskView_->setObjectName(QStringLiteral("任务列表"));
    taskModel_ = new TaskListModel(*tasks_, taskView_);
    taskView_->setModel(taskModel_);
    taskView_->verticalHeader()->hide();
    taskView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows keep a fixed height of the font's line height plus 6 pixels, so the list does not
    // change row heights with its content.
    taskView_->verticalHeader()->setDefaultSectionSize(taskView_->fontMetrics().height() + 6);
    taskView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    taskView_->setSelectionMode(QAbstractItemView::SingleSelection);
    taskView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    taskView_->setWordWrap(false);
    // One starting width per column; the name column is then set to stretch, so its 220 only holds
    // until the view is resized.
    const int widths[TaskListModel::ColumnCount] = {220, 70, 150, 110, 70};
    for (int column = 0; column < TaskListModel::ColumnCount; ++column)
        taskView_->setColumnWidth(column, widths[column]);
    taskView_->horizontalHeader()->setSectionResizeMode(TaskListModel::NameColumn, QHeaderView::Stretch);
    layout->addWidget(taskView_, 1);

    // The actions beside the list, two a row.
    auto* actions = new QGridLayout;
    QPushButton* create = PanelButton(panel, u"新建任务");
    QPushButton* copy = PanelButton(panel, u"复制任务");
    QPushButton* rename = PanelButton(panel, u"重命名");
    QPushButton* remove = PanelButton(panel, u"删除任务");
    QPushButton* open = PanelButton(panel, u"打开文件夹");
    QPushButton* startAll = PanelButton(panel, u"全部开始");
    QPushButton* stopAll = PanelButton(panel, u"全部停止");
    actions->addWidget(create, 0, 0);
    actions->addWidget(copy, 0, 1);
    actions->addWidget(rename, 1, 0);
    actions->addWidget(remove, 1, 1);
    actions->addWidget(open, 2, 0, 1, 2);
    actions->addWidget(startAll, 3, 0);
    actions->addWidget(stopAll, 3, 1);
    auto* limitLabel = new QLabel(QStringLiteral("同时运行任务"), panel);
    concurrentBox_ = new QSpinBox(panel);
    concurrentBox_->setObjectName(QStringLiteral("同时运行任务"));
    // The box starts at the queue's current limit, so opening the window never changes how many
    // tasks may run at once.
    concurrentBox_->setRange(MinConcurrentTasks, MaxConcurrentTasks);
    concurrentBox_->setValue(queue_->Limit());
    limitLabel->setBuddy(concurrentBox_);
    actions->addWidget(limitLabel, 4, 0);
    actions->addWidget(concurrentBox_, 4, 1);
    actions->setRowStretch(5, 1);
    layout->addLayout(actions);
    taskDock_->setWidget(panel);
    // Above the result list: the form's controls keep their width.
    addDockWidget(Qt::TopDockWidgetArea, taskDock_);

    connect(create, &QPushButton::clicked, this, &MainWindow::OnNewTask);
    connect(copy, &QPushButton::clicked, this, &MainWindow::OnCopyTask);
    connect(rename, &QPushButton::clicked, this, &MainWindow::OnRenameTask);
    connect(remove, &QPushButton::clicked, this, &MainWindow::OnDeleteTask);
    connect(open, &QPushButton::clicked, this, &MainWindow::OnOpenTaskFolder);
    connect(startAll, &QPushButton::clicked, this, &MainWindow::OnStartAll);
    connect(stopAll, &QPushButton::clicked, this, &MainWindow::OnStopAll);
    // Each change goes to the queue at once and into the program settings; the settings are
    // loaded, changed and saved back, so their other values are kept.
    connect(concurrentBox_, &QSpinBox::valueChanged, this, [this](int limit) {
        queue_->SetLimit(limit);
        ProgramSettings settings = LoadProgramSettings(programDir_);
        settings.concurrentTasks = limit;
        SaveProgramSettings(programDir_, settings);
    });
    // A click or a key that moves the current row selects that row's task; a move to the task
    // already selected does nothing.
    connect(taskView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (Task* task = taskModel_->TaskAt(current.row()); task && task != selected_)
                    SelectTask(task);
            });

    // The same actions on the list's context menu, with the rules of the task under the mouse.
    taskView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(taskView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A right click on a row first selects that task, so the menu acts on it; a click below
        // the rows leaves the menu acting on the task selected already.
        if (Task* task = taskModel_->TaskAt(taskView_->indexAt(at).row()))
            SelectTask(task);
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("任务菜单"));
        // selected_ is read without a null check: the menu needs a task to be selected before it
        // opens.
        const bool busy = selected_->Busy();
        menu.addAction(busy ? QStringLiteral("停止采集") : QStringLiteral("开启采集"), this,
                       &MainWindow::OnStartStopClicked);
        menu.addAction(QStringLiteral("编辑规则"), this, [this] { OpenRuleEditor(); });
        menu.addAction(QStringLiteral("测试规则"), this, &MainWindow::OnTestTaskRules);
        menu.addSeparator();
        menu.addAction(QStringLiteral("新建任务"), this, &MainWindow::OnNewTask);
        menu.addAction(QStringLiteral("复制任务"), this, &MainWindow::OnCopyTask);
        // The default task can be neither renamed nor deleted; the menu greys these two out, and
        // the handlers refuse them as well.
        menu.addAction(QStringLiteral("重命名"), this, &MainWindow::OnRenameTask)->setEnabled(!selected_->IsDefault());
        menu.addAction(QStringLiteral("删除任务"), this, &MainWindow::OnDeleteTask)->setEnabled(!selected_->IsDefault());
        menu.addAction(QStringLiteral("打开文件夹"), this, &MainWindow::OnOpenTaskFolder);
        menu.exec(taskView_->viewport()->mapToGlobal(at));
    });

    // Between "文件" and "分享资源".
    auto* tasksMenu = new QMenu(QStringLiteral("任务"), menuBar());
    // Inserting before the second menu puts "任务" right after the first; with one menu or none
    // there is no second, and a null position appends it.
    const QList<QAction*> menus = menuBar()->actions();
    menuBar()->insertMenu(menus.size() > 1 ? menus[1] : nullptr, tasksMenu);
    tasksMenu->addAction(taskDock_->toggleViewAction());
    tasksMenu->addAction(QStringLiteral("新建任务"), this, &MainWindow::OnNewTask);
    tasksMenu->addAction(QStringLiteral("全部开始"), this, &MainWindow::OnStartAll);
    tasksMenu->addAction(QStringLiteral("全部停止"), this, &MainWindow::OnStopAll);

    // The panel takes room of its own: the form's controls keep theirs.
    const int formHeight = minimumHeight();
    // The central widget keeps the form's size less the menu bar, so a docked panel makes the
    // window taller instead of squeezing the form's controls.
    centralWidget()->setMinimumSize(minimumWidth(), formHeight - menuBar()->sizeHint().height());
    connect(taskDock_, &QDockWidget::visibilityChanged, this, [this, formHeight](bool visible) {
        // Only a panel that is visible and docked takes room in the window. For example, a form
        // height of 431 and a panel hint of 120 give a minimum of 551; a floating or hidden panel
        // gives 431.
        const bool docked = visible && !taskDock_->isFloating();
        setMinimumHeight(docked ? formHeight + taskDock_->minimumSizeHint().height() : formHeight);
    });
    // The layout is stored as base64 text in the program settings; empty text or a state that Qt
    // cannot restore falls back to the rule below.
    const ProgramSettings settings = LoadProgramSettings(programDir_);
    const QByteArray layoutState = QByteArray::fromBase64(QByteArray::fromStdString(ToUtf8(settings.windowLayout)));
    if (layoutState.isEmpty() || !restoreState(layoutState))
        taskDock_->setVisible(tasks_->Tasks().size() > 1); // a program folder without tasks looks as it did
    // Selecting the first row fires currentRowChanged, which selects that row's task unless it is
    // selected already.
    taskView_->selectRow(0);
}

// The settings file is rewritten only when the saved layout differs from the stored one.
void MainWindow::SaveLayout() {
    ProgramSettings settings = LoadProgramSettings(programDir_);
    const Text layout = FromUtf8(saveState().toBase64().toStdString());
    if (settings.windowLayout == layout)
        return;
    settings.windowLayout = layout;
    SaveProgramSettings(programDir_, settings);
}

void MainWindow::ListenToTasks() {
    // The link is shared by the listener and by the destroyed hook, so it outlives the window for
    // as long as a queue thread still holds the listener.
    taskLink_ = std::make_shared<TaskLink>();
    taskLink_->window = this;
    std::shared_ptr<TaskLink> link = taskLink_;
    // The connection has no context object, so the hook runs while the window is being destroyed
    // and clears the pointer before a late task change could post to it.
    connect(this, &QObject::destroyed, [link] {
        std::lock_guard<std::mutex> lock(link->mutex);
        link->window = nullptr;
    });
    tasks_->SetListener([link](Task&) {
        // exchange returns the old value: only the change that turns pending from false to true
        // posts a refresh, and later ones return here.
        if (link->pending.exchange(true))
            return; // a refresh is on its way already
        // At most ten refreshes a second, however fast four runs report their pages.
        std::lock_guard<std::mutex> lock(link->mutex);
        // The refresh is queued onto the window's thread and then delayed by 100 ms, so 50 page
        // reports within those 100 ms lead to one refresh.
        if (MainWindow* window = link->window)
            QMetaObject::invokeMethod(
                window, [window] { QTimer::singleShot(100, window, [window] { window->OnTasksChanged(); }); },
                Qt::QueuedConnection);
    });
}

void MainWindow::OnTasksChanged() {
    // pending is cleared before the list is read, so a change made during this refresh posts
    // another refresh and is not lost.
    taskLink_->pending = false;
    taskModel_->Refresh();
    // The selected task is no longer in the list: selecting the default task shows that task's
    // results, status and button instead.
    if (std::find(tasks_->Tasks().begin(), tasks_->Tasks().end(), selected_) == tasks_->Tasks().end()) {
        SelectTask(tasks_->Default()); // the selected task left the list
        return;
    }
    const int row = taskModel_->RowOf(selected_);
    if (taskView_->currentIndex().row() != row) {
        // The blocker keeps selectRow from firing currentRowChanged and coming back into
        // SelectTask.
        const QSignalBlocker quiet(taskView_->selectionModel());
        taskView_->selectRow(row);
    }
    // A run of the selected task that started or ended changes what its button does.
    TaskSlot& slot = SlotOf(*selected_);
    const TaskState state = selected_->State();
    // The button's text is rewritten only when the task's state has changed since it was last
    // shown.
    if (state != slot.shownState) {
        slot.shownState = state;
        startStopButton_->setText(selected_->Busy() ? QStringLiteral("停止采集") : QStringLiteral("开启采集"));
    }
}

// Builds a task's slot on first use; operator[] adds an empty slot, and a set control marks one
// that is already built.
MainWindow::TaskSlot& MainWindow::SlotOf(Task& task) {
    TaskSlot& slot = slots_[&task];
    if (slot.control)
        return slot;
    Task* t = &task;
    // The view writes into the window's shared widgets; the last callback tells it whether this
    // task is the one shown, so a task in the background leaves those widgets alone.
    slot.qtView = KeepForProcessLife(std::make_unique<QtRunView>(
        this, QtRunView::Targets{statusLabel_, startStopButton_, picturePreview_, this, progressBar_, &task.Results(),
                                 [this, t] { ControlOf(*t).ShowNextRun(*statusLabel_); },
                                 [this, t] { return selected_ == t; }}));
    // Per the header, this view records into the task and then passes the calls on to qtView.
    slot.view = KeepForProcessLife(std::make_unique<TaskView>(task, slot.qtView, true));
    TaskRunPorts ports;
    ports.view = slot.view;
    ports.automation = &ProcessPageAutomation();
    RunContext context = TaskRunContext(task, ports);
    // Every task's runs use the same browser pane and picture reader as the default control,
    // whatever was set there.
    const RunContext& shared = control_.Context();
    context.pane = shared.pane;
    context.pictures = shared.pictures;
    slot.timer = new QTimer(this);
    // The timer is named after the task; OnRenameTask renames it as well.
    slot.timer->setObjectName(QStringLiteral("时钟_") + QString::fromStdString(task.Name()));
    connect(slot.timer, &QTimer::timeout, this, [this, t] { OnTaskTick(*t); });
    slot.ownControl = std::make_unique<CollectionControl>(context, *slot.timer);
    slot.control = slot.ownControl.get();
    // Clicks and ticks on this control start runs through the queue rather than directly.
    slot.control->SetRunStarter(QueueStarter(task));
    // Each task has its own result model, which is a child of the result view; ShowSelectedTask
    // swaps it into the view.
    slot.model = new ResultListModel(task.Results(), resultView_);
    slot.shownState = task.State();
    return slot;
}

CollectionControl& MainWindow::ControlOf(Task& task) { return *SlotOf(task).control; }

// The starter holds a plain pointer to the task; this relies on the task list being kept for the
// process's life.
RunStarter MainWindow::QueueStarter(Task& task) {
    Task* t = &task;
    return [this, t](bool twoLevel, RunContext context) { SubmitRun(*t, twoLevel, std::move(context)); };
}

void MainWindow::SubmitRun(Task& task, bool twoLevel, RunContext context) {
    // A renamed task's folder moved: the run takes the folder as it is now.
    if (!task.IsDefault())
        context.programDir = context.workingDir = task.Folder();
    TaskRunPorts ports;
    ports.view = context.view;
    ports.pane = context.pane;
    ports.automation = context.automation;
    ports.pictures = context.pictures;
#ifdef GLEANER_HAVE_PUBLISHER
    const std::string programDir = programDir_;
    // The publishing switch is read from the task's publishing settings when the run ends, and
    // only a completed run can publish.
    ports.wantsPublishing = [programDir](Task& t, RunOutcome outcome) {
        // Read when the run ends, so the box ticked during a run counts.
        return outcome == RunOutcome::Completed &&
               SwitchOn(LoadPublishSettings(PublishFolderOf(programDir, t.Folder())).publishAfterRun);
    };
    ports.publish = [programDir, ports](Task& t) {
        PublishContext publishing;
        publishing.programDir = PublishFolderOf(programDir, t.Folder());
        publishing.results = &t.Results();
        publishing.view = ports.view;
        publishing.pane = ports.pane;
        // Publishing falls back to the process-wide page automation when the run was given none.
        publishing.automation = ports.automation ? ports.automation : &ProcessPageAutomation();
        RunArticlePublisher(publishing);
    };
#endif
    Task* t = &task;
    // The job captures the context and the ports by value, so the queue's thread works on its own
    // copies.
    const RunQueue::Admission admission = queue_->Submit(task, [t, twoLevel, context, ports] {
        return RunPreparedTask(*t, twoLevel, context, ports);
    });
    switch (admission) {
    case RunQueue::Admission::Started:
        break;
    case RunQueue::Admission::Queued:
        // The status is stored in the task, and the label shows it only while this task is the one
        // on screen.
        task.SetStatus("排队中，等待其他任务采集完毕"_t);
        if (selected_ == &task)
            statusLabel_->setText(QStringLiteral("排队中，等待其他任务采集完毕"));
        break;
    case RunQueue::Admission::Busy:
        // Busy during a timer tick: the task already has a run, so this tick is dropped and the
        // task's status says so.
        if (ticking_) {
            // Two runs of one task never overlap: the tick is skipped, and said.
            const QString said = QStringLiteral("上次采集尚未结束，本次定时采集跳过");
            task.SetStatus(T(said));
            if (selected_ == &task)
                statusLabel_->setText(said);
        } else if (queue_->Withdraw(task)) {
            // The stop click on a waiting task: it leaves the queue.
            task.SetStatus("采集已停止"_t);
            if (selected_ == &task) {
                statusLabel_->setText(QStringLiteral("采集已停止"));
                startStopButton_->setText(QStringLiteral("开启采集"));
            }
        }
        break;
    }
}

// Whether this click starts or stops is read from the button's text, which ShowSelectedTask and
// OnTasksChanged keep in step with the task.
void MainWindow::OnStartStopClicked() {
    Task& task = *selected_;
    if (!StillThere(task))
        return;
    const bool starting = startStopButton_->text() == QStringLiteral("开启采集");
    // A task other than the default cannot start without a rules file; the message goes to the
    // label and into the task's status.
    if (starting && !task.IsDefault() && !HasRulesFile(task.Folder())) {
        statusLabel_->setText(QStringLiteral("任务没有规则文件（无规则），不能开始"));
        task.SetStatus(T(statusLabel_->text()));
        return;
    }
    CollectionControl& control = ControlOf(task);
    control.Click(*startStopButton_, *statusLabel_, monitorCheckBox_->isChecked());
    // A queued start keeps the status SubmitRun gave it; any other start copies the label's text
    // into the task.
    if (starting && task.State() != TaskState::Queued)
        task.SetStatus(T(statusLabel_->text()));
    NoteNextRun(task);
}

void MainWindow::OnTaskTick(Task& task) {
    // A timer may still fire for a task whose folder is gone; such a tick does nothing.
    if (task.Gone())
        return;
    // The flag is true only during Tick, so a Busy admission in SubmitRun can tell a tick from a
    // click.
    ticking_ = true;
    ControlOf(task).Tick();
    ticking_ = false;
    NoteNextRun(task);
}

void MainWindow::NoteNextRun(Task& task) {
    const int remaining = ControlOf(task).Monitor().RemainingTime();
    // A negative remaining time means no timed run, stored as empty text. For example, 7,200,000
    // ms left at 10:15 gives 12:15 of the same day.
    const QString when = remaining < 0 ? QString()
                                       : QDateTime::currentDateTime().addMSecs(remaining).toString(
                                             QStringLiteral("yyyy-MM-dd hh:mm"));
    const Text next = T(when);
    // The record is updated only when the text changes, so a tick that leaves the time as it was
    // writes nothing.
    if (task.Record().nextRun != next)
        task.UpdateRecord([&next](TaskRecord& r) { r.nextRun = next; });
}

void MainWindow::StartTimersOfMonitoredTasks() {
    // Each task's box and timer as they were left: a timed task goes on being timed after a restart.
    for (Task* task : tasks_->Tasks()) {
        // Only tasks whose record says they were monitored get their timer back.
        if (!task->Record().monitoring)
            continue;
        // The period comes from the rules' "定时时间" in hours; the run is prepared before the period
        // is set, so each tick starts the right kind of run.
        const std::int32_t hours = RulesFile(task->Folder()).ReadRuleInt("定时时间"_t);
        CollectionControl& control = ControlOf(*task);
        PrepareTaskRun(*task); // the kind of run each tick starts
        if (control.Monitor().SetPeriod(MonitorTimer::PeriodForHours(hours)))
            NoteNextRun(*task);
    }
    // The shared box shows the selected task's monitoring, as it was left.
    monitorCheckBox_->setChecked(selected_->Record().monitoring);
}

// A null task is ignored, and the selection stays as it was.
void MainWindow::SelectTask(Task* task) {
    if (!task)
        return;
    // selected_ is set first, because ShowSelectedTask and the view callbacks read it.
    selected_ = task;
    TaskSlot& slot = SlotOf(*task);
    // Syncing the shown state here keeps the next OnTasksChanged from rewriting the button for a
    // state that is already on it.
    slot.shownState = task->State();
    ShowSelectedTask();
    const int row = taskModel_->RowOf(task);
    if (taskView_->currentIndex().row() != row) {
        const QSignalBlocker quiet(taskView_->selectionModel());
        taskView_->selectRow(row);
    }
}

void MainWindow::ShowSelectedTask() {
    Task& task = *selected_;
    TaskSlot& slot = SlotOf(task);
    resultView_->setModel(slot.model);
    slot.model->Refresh();
    const Text status = task.Status();
    // A task without a status shows the form's placeholder "状态显示".
    statusLabel_->setText(status.empty() ? QStringLiteral("状态显示") : Q(status));
    startStopButton_->setText(task.Busy() ? QStringLiteral("停止采集") : QStringLiteral("开启采集"));
    const auto [done, total] = task.Progress();
    // With no total yet, the bar runs from 0 to 1 and stands at 0, so it shows as empty.
    const ProgressSteps steps = total > 0 ? ProgressBarSteps(done, total) : ProgressSteps{1, 0};
    progressBar_->setRange(0, steps.maximum);
    progressBar_->setValue(steps.value);
    monitorCheckBox_->setChecked(task.Record().monitoring);
}

bool MainWindow::StillThere(Task& task) {
    Text why;
    if (tasks_->StillThere(task, why))
        return true;
    // The reason comes from the task list; after it, the list is refreshed, and a task that is
    // gone gives way to the default task.
    ShowMessageBox(this, Q(why));
    taskModel_->Refresh();
    if (task.Gone())
        SelectTask(tasks_->Default());
    return false;
}

Task* MainWindow::AskTaskName(const QString& title, const Task* copyOf) {
    // A copy suggests the source's name plus "-副本"; a new empty task suggests nothing.
    const QString suggested = copyOf ? QString::fromStdString(copyOf->Name()) + QStringLiteral("-副本") : QString();
    const std::optional<QString> name = AskText(this, title, QStringLiteral("任务名称："), suggested);
    if (!name)
        return nullptr;
    // The name is trimmed of spaces at both ends before the list checks it.
    const std::string utf8 = name->trimmed().toStdString();
    const Text why = tasks_->Create(utf8, copyOf);
    // The list is refreshed before the result is checked, so it shows the list as it is even after
    // a failed create.
    taskModel_->Refresh();
    if (!why.empty()) {
        ShowMessageBox(this, Q(why));
        return nullptr;
    }
    Task* created = tasks_->Find(utf8);
    // The panel is shown so the new task is visible even when it was hidden.
    taskDock_->show();
    SelectTask(created);
    return created;
}

void MainWindow::OnNewTask() {
    // Empty rules, or a start from the selected task's.
    const bool copyRules = AskYesNo(this, QStringLiteral("新任务以所选任务“%1”的规则开始吗？（否：空规则）")
                                              .arg(QString::fromStdString(selected_->Name())));
    // Rules are copied only from a task whose folder is still there; a plain empty task needs no
    // check.
    if (copyRules && !StillThere(*selected_))
        return;
    AskTaskName(QStringLiteral("新建任务"), copyRules ? selected_ : nullptr);
}

void MainWindow::OnCopyTask() {
    if (StillThere(*selected_))
        AskTaskName(QStringLiteral("复制任务"), selected_);
}

void MainWindow::OnRenameTask() {
    Task& task = *selected_;
    if (task.IsDefault()) {
        ShowMessageBox(this, QStringLiteral("默认任务不能改名"));
        return;
    }
    const std::optional<QString> name =
        AskText(this, QStringLiteral("重命名"), QStringLiteral("任务名称："), QString::fromStdString(task.Name()));
    if (!name)
        return;
    const std::string oldName = task.Name();
    // Empty text means the rename worked; otherwise it holds the reason to show.
    const Text why = tasks_->Rename(task, name->trimmed().toStdString());
    taskModel_->Refresh();
    if (!why.empty()) {
        ShowMessageBox(this, Q(why));
        // A failed rename can find the folder gone; the default task is then selected.
        if (task.Gone())
            SelectTask(tasks_->Default());
        return;
    }
    // The rule editor of the old folder edits a file that moved.
    if (ruleEditor_ && ruleEditor_->property("taskFolder").toString().toStdString() != selected_->Folder() &&
        !task.IsDefault()) {
        ruleEditor_->close();
        ruleEditor_ = nullptr;
    }
    TaskSlot& slot = SlotOf(task);
    slot.timer->setObjectName(QStringLiteral("时钟_") + QString::fromStdString(task.Name()));
    // The control's context now points at the new folder, like the runs SubmitRun starts.
    slot.control->Context().programDir = slot.control->Context().workingDir = task.Folder();
    SelectTask(&task);
}

void MainWindow::OnDeleteTask() {
    Task& task = *selected_;
    if (task.IsDefault()) {
        ShowMessageBox(this, QStringLiteral("默认任务不能删除"));
        return;
    }
    if (!AskYesNo(this, QStringLiteral("确定删除任务“%1”吗？它的文件夹（规则、下载的网页、采集记录）将移到回收站。")
                            .arg(QString::fromStdString(task.Name()))))
        return;
    // The folder goes to the trash through trash_; a message with the task gone still goes on with
    // the cleanup below.
    const Text why = tasks_->Delete(task, trash_, CurrentClock());
    taskModel_->Refresh();
    if (!why.empty()) {
        ShowMessageBox(this, Q(why));
        if (!task.Gone())
            return;
    }
    // A period of 0 stops the deleted task's timer, so no tick starts a run for it.
    SlotOf(task).control->Monitor().SetPeriod(0); // a deleted task is timed no more
    SelectTask(tasks_->Default());
}

void MainWindow::OnOpenTaskFolder() {
    if (StillThere(*selected_))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(selected_->Folder())));
}

// The rules tester opens on the text of the selected task's "采集配置.txt", with that folder.
void MainWindow::OnTestTaskRules() {
    if (!StillThere(*selected_))
        return;
    const std::string folder = selected_->Folder();
    const QString rules = Q(ReadSettingsFile(JoinPath(folder, "采集配置.txt")).text);
    // The pointer is a QPointer, so it turns null when the tester closes.
    ruleTester_ = OpenRuleTester(this, rules, folder);
}

void MainWindow::OnStartAll() {
    // The list is reloaded first, so tasks added or removed outside the program are taken into
    // account.
    tasks_->Reload();
    taskModel_->Refresh();
    for (Task* task : tasks_->Tasks()) {
        // A task that is already running or waiting, or that has no rules file, is left as it is.
        if (task->Busy() || !HasRulesFile(task->Folder()))
            continue;
        CollectionControl& control = ControlOf(*task);
        control.StartFromRules(task->Record().monitoring);
        // Only a task that started at once gets this status; a queued one already has the queue's
        // message from SubmitRun.
        if (task->State() == TaskState::Collecting)
            task->SetStatus("正在采集中，请等待……"_t);
        NoteNextRun(*task);
    }
    ShowSelectedTask();
}

void MainWindow::OnStopAll() {
    for (Task* task : tasks_->Tasks()) {
        // A waiting task is taken out of the queue, so it never starts; a running one is asked to
        // stop through the stop flag in its settings.
        if (queue_->Withdraw(*task))
            task->SetStatus("采集已停止"_t);
        else if (task->Busy())
            task->Settings().SetStopFlag("关"_t);
    }
    ShowSelectedTask();
}

} // namespace gleaner
