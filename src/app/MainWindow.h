#pragma once
// The main window "网页采集器". Controls carry the form's names as objectName and sit at the form's
// client coordinates inside a content area below the menu bar. The window's height (Qt's geometry,
// without the title bar the window manager adds) is the form's height with the menu bar counted in
// it: 431 at start, 460 or 680 after the pane toggle.

#include "app/CollectionControl.h"
#include "collect/ResultList.h"
#include "tasks/RunQueue.h"
#include "tasks/TaskList.h"

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QDockWidget;
class QLabel;
class QSpinBox;
class QProgressBar;
class QPushButton;
class QCheckBox;
class QTableView;
class QTimer;
class QWebEngineView;

namespace gleaner {

class QtRunView;
class ResultListModel;
class RuleEditorWindow;
class SaveFileDialog;
class TaskListModel;
class TaskView;

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    /// programDir: the program's folder (the rules file the runs read, the files they write).
    MainWindow(std::string programDir, ResultList& results, QWidget* parent = nullptr);
    ~MainWindow() override;

    /// "超文本浏览框1", for the BrowserPane adapter.
    QWebEngineView* BrowserView() const { return browser_; }
    /// The pane the runs drive (may stay null: the runs then work without the browser).
    void SetBrowserPane(BrowserPane* pane);
    void SetPictureReader(PictureReader* reader);
    /// Replaces StartRun (tests observe which kind of run a click starts).
    void SetRunStarter(RunStarter starter);

    CollectionControl& Control() { return control_; }
    QSystemTrayIcon* TrayIcon() const { return tray_; }
    SaveFileDialog* FileDialog() const { return saveDialog_; }
    RunView* View() const;
    /// Whether a minimised window goes to the tray. Only with a tray to come back from: where the
    /// desktop has none, hiding would leave no way back to the window. Tests set it.
    void SetTrayAvailable(bool available) { trayAvailable_ = available; }
    RuleEditorWindow* OpenRuleEditor();
    /// "发布配置": the publishing settings window (brought to the front when it is open already).
    QWidget* OpenPublishSettings();

    // Tasks: the list "任务列表" in the dock "任务列表面板"; the result list, the status line, the
    // start button, the monitoring box, the export and the publishing act on the selected task.
    TaskList& Tasks() { return *tasks_; }
    RunQueue& Queue() { return *queue_; }
    Task* SelectedTask() const { return selected_; }
    void SelectTask(Task* task);
    /// The selected task's control (the default task's is Control()).
    CollectionControl& ControlOf(Task& task);
    /// How a deleted task's folder goes to the desktop's trash (false: there is none); tests replace it.
    void SetTrash(std::function<bool(const std::string& folder)> trash) { trash_ = std::move(trash); }

public slots:
    void OnStartStopClicked();
    void OnMonitorTick();
    void OnTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void OnPaneToggleClicked();
    void OnExportClicked();
    void OnPublishClicked();
    /// "清空采集数据": after a confirmation, empties the result list (not the history).
    void OnClearResultsClicked();
    /// "登录网站": asks for a page (the first list page, to begin with) and shows it in the pane, where
    /// the user logs in; the cookies reach the runs and are kept in "登录Cookie.txt".
    void OnLoginClicked();
    void OnNewTask();
    void OnCopyTask();
    void OnRenameTask();
    void OnDeleteTask();
    void OnOpenTaskFolder();
    void OnTestTaskRules();
    void OnStartAll();
    void OnStopAll();

signals:
    /// The window was closed (close box or "退出"): the program ends.
    void Closed();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void BuildMenus();
    void ShowCentred();
    void OpenInBrowser(const QString& address);
    void KeepLoginCookies();
    void SaveLoginCookiesNow();
    // One task's controls and views; the default task's are the window's own.
    struct TaskSlot {
        std::unique_ptr<CollectionControl> ownControl;
        CollectionControl* control = nullptr;
        QTimer* timer = nullptr;
        QtRunView* qtView = nullptr; // kept for the process's life, like runView_
        TaskView* view = nullptr;    // the runs' view: records into the task, then qtView
        ResultListModel* model = nullptr;
        TaskState shownState = TaskState::Idle;
    };
    TaskSlot& SlotOf(Task& task);
    void BuildTaskPanel();
    void ListenToTasks();
    void OnTasksChanged();
    void ShowSelectedTask();
    void SubmitRun(Task& task, bool twoLevel, RunContext context);
    RunStarter QueueStarter(Task& task);
    void OnTaskTick(Task& task);
    void NoteNextRun(Task& task);
    void StartTimersOfMonitoredTasks();
    /// Whether the task's folder is still there; when not, said, and the list is brought up to date.
    bool StillThere(Task& task);
    Task* AskTaskName(const QString& title, const Task* copyOf);
    void SaveLayout();

    std::string programDir_;
    ResultList& results_;

    QPushButton* publishButton_ = nullptr;
    QPushButton* publishSettingsButton_ = nullptr;
    QPushButton* editRulesButton_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QCheckBox* monitorCheckBox_ = nullptr;
    QTimer* monitorTimer_ = nullptr;
    QPushButton* startStopButton_ = nullptr;
    QLabel* picturePreview_ = nullptr;
    QPushButton* paneToggleButton_ = nullptr;
    SaveFileDialog* saveDialog_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QWebEngineView* browser_ = nullptr;
    QTableView* resultView_ = nullptr;
    ResultListModel* model_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    bool trayAvailable_ = false;
    QPointer<RuleEditorWindow> ruleEditor_;
    QPointer<QWidget> publishSettings_;
    QTimer* cookieSaveTimer_ = nullptr; // a burst of cookie changes is written once

    QtRunView* runView_ = nullptr; // kept for the process's life: detached workers may still call it
    CollectionControl control_;

    TaskList* tasks_ = nullptr; // kept for the process's life: the queue's threads hold its tasks
    RunQueue* queue_ = nullptr; // likewise
    std::map<Task*, TaskSlot> slots_;
    Task* selected_ = nullptr;
    TaskListModel* taskModel_ = nullptr;
    QTableView* taskView_ = nullptr;
    QDockWidget* taskDock_ = nullptr;
    QSpinBox* concurrentBox_ = nullptr;
    bool ticking_ = false; // a timer's tick is starting a run (not a click)
    std::function<bool(const std::string&)> trash_;
    struct TaskLink;
    std::shared_ptr<TaskLink> taskLink_;
    QPointer<QWidget> ruleTester_;
};

} // namespace gleaner
