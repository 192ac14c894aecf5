// The main window's tasks offscreen: the list and its actions, each task's own rows, status and
// timer, and the run queue's limit, with tasks collecting from the loopback site.

#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "app/TaskListModel.h"
#include "collect/ResultList.h"
#include "config/CollectionSettings.h"
#include "fixtures/TestSite.h"
#include "support/TestSupport.h"
#include "tasks/TaskRecord.h"
#include "WindowTestSupport.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <memory>

using namespace gleaner;
namespace t = gleaner::test;
namespace fs = std::filesystem;

namespace {

// Single-level rules over the site's list pages /PREFIX/list_1 .. list_(end - 1).
std::string TaskRules(const t::TestSite& site, const std::string& prefix, int endPage, const std::string& extra = {}) {
    // The fixed tags come first and the extra tags, written in UTF-8 and passed through FromUtf8,
    // are appended last, so a test can add a tag such as the timer's [定时时间]1[/定时时间]. Each list
    // page gives three rows in these tests: an end page of 2 gives one page and three rows, an end
    // page of 3 gives two pages and six.
    return "[起始页]1[/起始页][结束页]"_t + std::to_string(endPage) + "[/结束页][采集网址前面]"_t +
           site.Url("/" + prefix + "/list_") + "[/采集网址前面][采集网址结尾].html[/采集网址结尾]"_t +
           "[内容页面规则]<li><a href=\"(.*?)\">(.*?)</a></li>[/内容页面规则][目录名]site[/目录名]"_t +
           "[同时下载]1[/同时下载]"_t + FromUtf8(extra);
}

// Holds every page of the named prefixes until opened, and counts the requests that came.
struct HeldPages {
    // Guards asked and open, which the site's handler threads and the test thread both touch.
    std::mutex mutex;
    // Woken on each counted request and on each Open, so waiters re-check their condition.
    std::condition_variable cv;
    // Requests seen per prefix, counted when they arrive rather than when they are answered.
    std::map<std::string, int> asked;
    // Prefixes whose pages are answered without waiting.
    std::set<std::string> open;
    // Every request under /PREFIX/ is counted first and then held, so a test can see a run that is
    // waiting in the middle of a page.
    void Serve(t::TestSite& site, const std::string& prefix) {
        // The handler captures this, so the HeldPages must outlive the site's handling; the tests
        // declare it after the site for that reason.
        site.Handle("/" + prefix + "/*", [this, prefix](const t::SiteRequest& request) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Counting and notifying happen before the wait, so Asked already sees a request
                // while the handler is still held on it.
                ++asked[prefix];
                cv.notify_all();
                // Returns once the prefix is opened or after 20 s; on a time-out it falls through
                // and the page is served anyway.
                cv.wait_for(lock, std::chrono::seconds(20), [&] { return open.count(prefix) > 0; });
            }
            // Reads the number after "list_": for "/a/list_2.html", atoi reads "2.html" and gives
            // 2.
            const int page = std::atoi(request.path.c_str() + request.path.find("list_") + 5);
            return t::SiteResponse{200, {{"Content-Type", "text/html; charset=gbk"}},
                                   t::TestSite::ListPageHtml(page, 3, false)};
        });
    }
    // operator[] inserts a zero for an unseen prefix, so a prefix with no request yet reads 0.
    int Asked(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(mutex);
        return asked[prefix];
    }
    // Releases every held handler of the prefix at once, and later requests for it pass straight
    // through.
    void Open(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(mutex);
        open.insert(prefix);
        cv.notify_all();
    }
};

} // namespace

// Each test gets a fresh temporary folder as the working directory, a fresh default result list
// and scripted answers for every dialog; cleanup stops all runs before anything is destroyed.
class TasksWindowQTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<t::TempDir> dir_;
    std::unique_ptr<ResultList> results_;
    std::unique_ptr<MainWindow> window_;
    // The working directory from before init, restored in cleanup before the temporary folder
    // goes.
    QString previousDir_;
    std::deque<std::optional<QString>> names_; // the next answers to the name dialog
    std::deque<bool> answers_;                 // the next answers to yes/no questions
    // Texts of the message boxes in the order they were shown, so a test can check refusals by
    // their wording.
    QStringList messages_;

    // Looks a control up by object name anywhere under the window.
    template <class T> T* Find(const char* name) { return t::FindControl<T>(window_.get(), name); }
    void Click(const char* name) { QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton); }
    QTableView* List() { return Find<QTableView>("任务列表"); }
    // Reads the displayed text through the model, so it sees what the view shows.
    QString Cell(int row, int column) { return List()->model()->index(row, column).data().toString(); }
    // Task names in model row order; StateOf and the row lookups rely on this order matching the
    // rows.
    QStringList Names() {
        QStringList names;
        for (int row = 0; row < List()->model()->rowCount(); ++row)
            names << Cell(row, TaskListModel::NameColumn);
        return names;
    }
    // A name that is not listed gives row -1, an invalid index and an empty string.
    QString StateOf(const QString& name) { return Cell(Names().indexOf(name), TaskListModel::StateColumn); }
    QString Status() { return Find<QLabel>("标签2")->text(); }
    // Row count of the result table, which shows the rows of whichever task is selected.
    int Rows() { return Find<QTableView>("超级列表框1")->model()->rowCount(); }
    // Selecting happens through the view's current index; the last check confirms that the window
    // took this as the selected task.
    void Select(const char* name) {
        const int row = Names().indexOf(QString::fromUtf8(name));
        QVERIFY(row >= 0);
        List()->setCurrentIndex(List()->model()->index(row, 0));
        QCOMPARE(window_->SelectedTask()->Name(), std::string(name));
    }
    // Looks the task up in the window's own task set, so it also finds tasks that are not
    // selected.
    Task& TaskNamed(const char* name) {
        Task* task = window_->Tasks().Find(name);
        Q_ASSERT(task);
        return *task;
    }
    std::string TaskFolder(const std::string& name) { return dir_->File("采集任务/" + name); }
    // A task folder with a 采集配置.txt file has rules; a bare folder, as 无规则 and 任务d, is a task
    // without rules.
    void MakeTask(const std::string& name, const std::string& rules) {
        fs::create_directories(TaskFolder(name));
        t::WriteFileBytes(TaskFolder(name) + "/采集配置.txt", rules);
    }
    void OpenWindow() {
        // The window shares results_ as the default task's rows, so the fixture has to keep it
        // alive longer than the window.
        window_ = std::make_unique<MainWindow>(dir_->Path(), *results_);
        window_->SetTrash([](const std::string&) { return false; }); // no desktop trash here
        window_->show();
    }

private slots:
    // Runs before each test, so no folder, setting or scripted answer carries over from the
    // previous one.
    void init() {
        dir_ = std::make_unique<t::TempDir>();
        previousDir_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QString::fromStdString(dir_->Path())));
        // Process-wide settings would otherwise keep values such as the run limit from an earlier
        // test.
        ProcessSettings().Reset();
        results_ = std::make_unique<ResultList>();
        names_.clear();
        answers_.clear();
        messages_.clear();
        // Each dialog takes the next scripted name; an empty queue answers nullopt, which the
        // window treats as a cancel.
        SetTextAnswerer([this](const QString&, const QString&) {
            std::optional<QString> name = names_.empty() ? std::nullopt : names_.front();
            if (!names_.empty())
                names_.pop_front();
            return name;
        });
        // Each question takes the next scripted answer; an empty queue answers no.
        SetQuestionAnswerer([this](const QString&) {
            const bool yes = !answers_.empty() && answers_.front();
            if (!answers_.empty())
                answers_.pop_front();
            return yes;
        });
        SetMessageBoxRecorder([this](const QString& text) { messages_ << text; });
    }
    // Every run is stopped and the queue drained before the window goes, so no run still touches
    // the window, its results or the folders being removed.
    void cleanup() {
        if (window_) {
            window_->findChild<QPushButton*>(QStringLiteral("全部停止"))->click();
            window_->Queue().WaitIdle();
        }
        // The window goes before results_, since it holds a reference to it.
        window_.reset();
        results_.reset();
        // The old directory is restored before the temporary folder is deleted, so the process is
        // not left inside it.
        QDir::setCurrent(previousDir_);
        dir_.reset();
        SetTextAnswerer({});
        SetQuestionAnswerer({});
        SetMessageBoxRecorder({});
    }

    void createCopyRenameDelete() {
        // The program folder's own rules file belongs to the default task.
        t::WriteFileBytes(dir_->File("采集配置.txt"), "[起始页]7[/起始页]");
        OpenWindow();
        // Parented to the test object, the tester checks every signal of the task list model for
        // the rest of the test.
        new QAbstractItemModelTester(List()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest, this);
        // A program folder without tasks looks as it did: the panel waits in the menu.
        QVERIFY(!Find<QDockWidget>("任务列表面板")->isVisible());
        QCOMPARE(Names(), QStringList{"默认任务"});

        names_ = {QStringLiteral("甲")};
        // Answering no to the question makes the new task with an empty rules file.
        answers_ = {false}; // empty rules
        window_->OnNewTask();
        QVERIFY(Find<QDockWidget>("任务列表面板")->isVisible());
        QCOMPARE(Names(), (QStringList{"默认任务", "甲"}));
        QCOMPARE(window_->SelectedTask()->Name(), std::string("甲"));
        QCOMPARE(t::ReadFileBytes(TaskFolder("甲") + "/采集配置.txt"), std::string());

        names_ = {QStringLiteral("乙")};
        // Answering yes copies the rules of the selected task, here the default's start-page-7
        // rules.
        answers_ = {true}; // the selected task's rules: the default's
        Select("默认任务");
        Click("新建任务");
        QCOMPARE(t::ReadFileBytes(TaskFolder("乙") + "/采集配置.txt"), std::string("[起始页]7[/起始页]"));

        // Refused names say why and make nothing.
        for (const char* bad : {"", "a/b", ".x", "乙", "默认任务"}) {
            // Each refused name takes one dialog answer and records one message, so the five
            // messages come in the order of the loop.
            names_ = {QString::fromUtf8(bad)};
            Click("复制任务");
        }
        QCOMPARE(messages_, (QStringList{"任务名称不能为空", "任务名称不能含有“/”", "任务名称不能以“.”开头",
                                         "任务“乙”已存在", "任务“默认任务”已存在"}));
        names_ = {std::nullopt}; // cancelled
        Click("复制任务");
        // The default stays first and the others follow in code-point order: 乙 (U+4E59) comes
        // before 甲 (U+7532).
        QCOMPARE(Names(), (QStringList{"默认任务", "乙", "甲"}));

        // 复制任务 of 乙, then renamed; 甲 deleted with a confirmation.
        Select("乙");
        names_ = {QStringLiteral("丙")};
        // Copying selects the new task and copies the rules of the task it was made from.
        Click("复制任务");
        QCOMPARE(window_->SelectedTask()->Name(), std::string("丙"));
        QCOMPARE(t::ReadFileBytes(TaskFolder("丙") + "/采集配置.txt"), std::string("[起始页]7[/起始页]"));
        names_ = {QStringLiteral("丁")};
        // Renames the selected task, so 丙's folder becomes 丁's; 丁 (U+4E01) then sorts first.
        Click("重命名");
        QCOMPARE(Names(), (QStringList{"默认任务", "丁", "乙", "甲"}));
        QVERIFY(fs::is_directory(TaskFolder("丁")));
        QVERIFY(!fs::exists(TaskFolder("丙")));
        // Its rules, timer and runs follow the folder.
        QCOMPARE(window_->ControlOf(*window_->SelectedTask()).Context().programDir, TaskFolder("丁"));

        Select("甲");
        answers_ = {false};
        // The first scripted answer is no, so the folder stays; the second round answers yes.
        Click("删除任务"); // "否": kept
        QVERIFY(fs::is_directory(TaskFolder("甲")));
        answers_ = {true};
        Click("删除任务");
        QCOMPARE(Names(), (QStringList{"默认任务", "丁", "乙"}));
        // After a delete the selection falls back to the default task.
        QCOMPARE(window_->SelectedTask(), window_->Tasks().Default());
        // The deleted task's folder is moved into 采集任务/.已删除, which then holds exactly one entry.
        QCOMPARE(int(std::distance(fs::directory_iterator(dir_->File("采集任务/.已删除")), fs::directory_iterator())), 1);

        messages_.clear();
        // The default task is selected here, so both actions are refused, each with its own
        // message.
        Click("重命名");
        Click("删除任务");
        QCOMPARE(messages_, (QStringList{"默认任务不能改名", "默认任务不能删除"}));
    }

    void eachTaskHasItsOwnRowsAndStatus() {
        t::TestSite site;
        MakeTask("甲", TaskRules(site, "a", 3));
        MakeTask("乙", TaskRules(site, "b", 2));
        // A folder without rules, listed with the state 无规则.
        fs::create_directories(TaskFolder("无规则"));
        // r.path + 8 skips "/a/list_", so "/a/list_2.html" serves page 2.
        site.Handle("/a/*", [](const t::SiteRequest& r) {
            return t::SiteResponse{200, {{"Content-Type", "text/html; charset=gbk"}},
                                   t::TestSite::ListPageHtml(std::atoi(r.path.c_str() + 8), 3, false)};
        });
        // Every page of b serves page 9, so the first cell reads 标题9_1.
        site.Handle("/b/*", [](const t::SiteRequest&) {
            return t::SiteResponse{200, {{"Content-Type", "text/html; charset=gbk"}}, t::TestSite::ListPageHtml(9, 3, false)};
        });
        OpenWindow();
        QVERIFY(Find<QDockWidget>("任务列表面板")->isVisible());
        QCOMPARE(StateOf("无规则"), QStringLiteral("无规则"));

        Select("甲");
        Click("采集");
        // A run through the loopback site may take a while, hence the 20 s allowance.
        QTRY_COMPARE_WITH_TIMEOUT(Status(), QStringLiteral("采集保存完毕"), 20000);
        // Pages 1 and 2 at three rows each.
        QTRY_COMPARE(Rows(), 6);
        QCOMPARE(Find<QPushButton>("采集")->text(), QStringLiteral("开启采集"));
        QTRY_COMPARE(Cell(Names().indexOf("甲"), TaskListModel::RowsColumn), QStringLiteral("6"));
        QVERIFY(Cell(Names().indexOf("甲"), TaskListModel::LastRunColumn).endsWith(QStringLiteral("（6条）")));

        // Selecting another task switches both the result table and the status line to that task's
        // own.
        Select("乙");
        QCOMPARE(Rows(), 0);
        QCOMPARE(Status(), QStringLiteral("状态显示"));
        Click("采集");
        QTRY_COMPARE_WITH_TIMEOUT(Status(), QStringLiteral("采集保存完毕"), 20000);
        // End page 2 means page 1 only, three rows.
        QTRY_COMPARE(Rows(), 3);
        QCOMPARE(Find<QTableView>("超级列表框1")->model()->index(0, 2).data().toString(), QStringLiteral("标题9_1"));
        Select("甲");
        QCOMPARE(Rows(), 6);
        // results_ is the default task's list, which no named task writes to.
        QCOMPARE(results_->RowCount(), 0); // the default task's rows are the program's, untouched
        Select("默认任务");
        QCOMPARE(Rows(), 0);

        // A task without rules is refused when started; a folder removed by hand is said on the next action.
        Select("无规则");
        // Starting a task without rules is refused at once: it never enters the queue.
        Click("采集");
        QCOMPARE(Status(), QStringLiteral("任务没有规则文件（无规则），不能开始"));
        QCOMPARE(window_->Queue().Running(), 0);
        Select("乙");
        // The folder is removed behind the window's back; the next action finds it gone, says so,
        // drops the task and selects the default.
        fs::remove_all(TaskFolder("乙"));
        Click("采集");
        QCOMPARE(messages_.value(0), QStringLiteral("任务“乙”的文件夹已不存在"));
        QCOMPARE(Names(), (QStringList{"默认任务", "无规则", "甲"}));
        QCOMPARE(window_->SelectedTask(), window_->Tasks().Default());
    }

    void aTaskHasItsOwnTimerKeptOverARestart() {
        t::TestSite site;
        HeldPages held;
        held.Serve(site, "a");
        // A timer tag of 1 becomes a period of 3,600,000 ms.
        MakeTask("甲", TaskRules(site, "a", 2, "[定时时间]1[/定时时间]"));
        // No handler serves /b, but 乙 is never run here.
        MakeTask("乙", TaskRules(site, "b", 2));
        OpenWindow();
        Select("乙");
        QVERIFY(!Find<QCheckBox>("选择框1")->isChecked());
        Select("甲");
        // Ticking the box is saved at once into the task record.
        Find<QCheckBox>("选择框1")->click();
        QVERIFY2(Find<QCheckBox>("选择框1")->isChecked(), qPrintable(Status()));
        QVERIFY(LoadTaskRecord(TaskFolder("甲")).monitoring);
        // Opened before the start, so the run does not wait.
        held.Open("a");
        Click("采集");
        QTRY_COMPARE_WITH_TIMEOUT(TaskNamed("甲").Results().RowCount(), 3, 20000);
        CollectionControl& timer = window_->ControlOf(TaskNamed("甲"));
        QCOMPARE(timer.Monitor().Period(), 3'600'000);
        QCOMPARE(window_->ControlOf(TaskNamed("乙")).Monitor().Period(), 0);
        QCOMPARE(window_->Control().Monitor().Period(), 0); // the default task's "时钟1"
        QTRY_VERIFY(!Cell(Names().indexOf("甲"), TaskListModel::NextRunColumn).isEmpty());
        QVERIFY(!LoadTaskRecord(TaskFolder("甲")).nextRun.empty());

        // Its own ticks run it again, into its own rows.
        Select("乙");
        // A 10 ms period makes 甲 tick while 乙 is selected, which shows that its ticks do not
        // depend on the selection.
        timer.Monitor().SetPeriod(10);
        // Each extra run adds three more rows to 甲's own list.
        QTRY_VERIFY_WITH_TIMEOUT(TaskNamed("甲").Results().RowCount() >= 6, 20000);
        // The ticks stop and the queue drains before the window is destroyed, so no run is left in
        // progress.
        timer.Monitor().SetPeriod(0);
        window_->Queue().WaitIdle();
        QCOMPARE(TaskNamed("乙").Results().RowCount(), 0);

        // The box and the timer survive a restart.
        window_.reset();
        OpenWindow();
        // The box shows the selected task's state, and the default task is the one selected after
        // a restart.
        QVERIFY(!Find<QCheckBox>("选择框1")->isChecked()); // the default task's
        QCOMPARE(window_->ControlOf(TaskNamed("甲")).Monitor().Period(), 3'600'000);
        Select("甲");
        QVERIFY(Find<QCheckBox>("选择框1")->isChecked());
    }

    void aTickDuringARunIsSkippedAndSaid() {
        t::TestSite site;
        HeldPages held;
        held.Serve(site, "a");
        MakeTask("甲", TaskRules(site, "a", 2, "[定时时间]1[/定时时间]"));
        OpenWindow();
        Select("甲");
        Find<QCheckBox>("选择框1")->click();
        // The pages are never opened before this point, so the run stays held in its first
        // request.
        Click("采集");
        QTRY_COMPARE_WITH_TIMEOUT(held.Asked("a"), 1, 10000);
        // Each task with a timer has its own QTimer, named after the task.
        QVERIFY(window_->findChild<QTimer*>(QStringLiteral("时钟_甲")));
        MonitorTimer& timer = window_->ControlOf(TaskNamed("甲")).Monitor();
        // Every tick during the held run is skipped and said in the status line.
        timer.SetPeriod(10);
        QTRY_COMPARE_WITH_TIMEOUT(Status(), QStringLiteral("上次采集尚未结束，本次定时采集跳过"), 10000);
        // The ticks stop before the pages open, so only the held run goes on.
        timer.SetPeriod(0);
        held.Open("a");
        window_->Queue().WaitIdle();
        QTRY_COMPARE(TaskNamed("甲").Results().RowCount(), 3);
        QCOMPARE(held.Asked("a"), 1); // one run only
    }

    void theQueueRunsAtMostTheLimit() {
        t::TestSite site;
        HeldPages held;
        // a, b and c are held, so their runs stay busy until opened.
        for (const char* prefix : {"a", "b", "c"}) {
            held.Serve(site, prefix);
            MakeTask(std::string("任务") + prefix, TaskRules(site, prefix, 2));
        }
        fs::create_directories(TaskFolder("任务d")); // no rules: not started
        MakeTask("任务e", TaskRules(site, "e", 2));
        // e is served at once, always page 1.
        site.Handle("/e/*", [](const t::SiteRequest&) {
            return t::SiteResponse{200, {{"Content-Type", "text/html; charset=gbk"}}, t::TestSite::ListPageHtml(1, 3, false)};
        });
        OpenWindow();
        // The new limit is written into the program settings straight away.
        Find<QSpinBox>("同时运行任务")->setValue(2);
        QCOMPARE(LoadProgramSettings(dir_->Path()).concurrentTasks, 2);
        // Three tasks started: two collect, the third waits.
        for (const char* name : {"任务a", "任务b", "任务c"}) {
            Select(name);
            Click("采集");
        }
        // Only two requests arrive in total, because the third started task waits in the queue.
        QTRY_COMPARE_WITH_TIMEOUT(held.Asked("a") + held.Asked("b"), 2, 10000);
        QTRY_COMPARE(StateOf("任务a"), QStringLiteral("采集中"));
        QTRY_COMPARE(StateOf("任务b"), QStringLiteral("采集中"));
        QCOMPARE(StateOf("任务c"), QStringLiteral("排队中"));
        // The status line and button belong to the selected task, which is 任务c after the loop.
        QCOMPARE(Status(), QStringLiteral("排队中，等待其他任务采集完毕"));
        QCOMPARE(Find<QPushButton>("采集")->text(), QStringLiteral("停止采集"));
        QCOMPARE(held.Asked("c"), 0);
        QCOMPARE(StateOf("任务d"), QStringLiteral("无规则"));

        // One ends: the waiting one runs.
        held.Open("a");
        QTRY_COMPARE_WITH_TIMEOUT(held.Asked("c"), 1, 10000);
        QTRY_COMPARE(StateOf("任务c"), QStringLiteral("采集中"));
        QTRY_COMPARE(StateOf("任务a"), QStringLiteral("空闲"));
        QCOMPARE(window_->Queue().Running(), 2);
        held.Open("b");
        held.Open("c");
        window_->Queue().WaitIdle();
        for (const char* name : {"任务a", "任务b", "任务c"})
            QTRY_COMPARE(TaskNamed(name).Results().RowCount(), 3);

        // 全部开始 starts every task that has rules, through the same queue.
        Click("全部开始");
        QTRY_COMPARE_WITH_TIMEOUT(TaskNamed("任务e").Results().RowCount(), 3, 20000);
        window_->Queue().WaitIdle();
        for (const char* name : {"任务a", "任务b", "任务c"})
            QTRY_COMPARE(TaskNamed(name).Results().RowCount(), 6);
        QCOMPARE(TaskNamed("任务d").State(), TaskState::Idle);
    }

    void stopAllEndsRunsAndEmptiesTheQueue() {
        t::TestSite site;
        HeldPages held;
        for (const char* prefix : {"x", "y"}) {
            held.Serve(site, prefix);
            // End page 4 gives pages 1 to 3, and both are held.
            MakeTask(std::string("任务") + prefix, TaskRules(site, prefix, 4));
        }
        MakeTask("任务z", TaskRules(site, "z", 2));
        fs::create_directories(TaskFolder("新站点"));
        // Written before the window opens, so the window starts with a limit of one.
        t::WriteFileBytes(dir_->File("程序设置.txt"), "[同时运行任务]1[/同时运行任务]");
        OpenWindow();
        QCOMPARE(Find<QSpinBox>("同时运行任务")->value(), 1);
        for (const char* name : {"任务x", "任务y"}) {
            Select(name);
            Click("采集");
        }
        // With a limit of one, x runs and is held on its first page while y queues.
        QTRY_COMPARE_WITH_TIMEOUT(held.Asked("x"), 1, 10000);
        QTRY_COMPARE(StateOf("任务y"), QStringLiteral("排队中"));
        QTRY_COMPARE(StateOf("任务x"), QStringLiteral("采集中"));
        if (const QByteArray shots = qgetenv("GLEANER_SCREENSHOTS"); !shots.isEmpty()) {
            // Five tasks, one collecting, one waiting: looked at, not compared.
            Select("任务y");
            for (const QSize size : {QSize(1200, 850), QSize(926, 431)}) {
                window_->resize(size);
                // Waits for the paint after the resize, so the grab is not blank or stale.
                QTest::qWait(300); // the resized window paints before it is taken
                window_->grab().save(QString::fromUtf8(shots) + QStringLiteral("/tasks-%1.png").arg(size.width()));
            }
        }
        // The queued y is stopped at once, while x still sits inside its held request.
        Click("全部停止");
        QTRY_COMPARE(StateOf("任务y"), QStringLiteral("已停止"));
        // Releasing x lets its current page finish, and the run stops before asking for the next
        // one.
        held.Open("x");
        window_->Queue().WaitIdle();
        QTRY_COMPARE(StateOf("任务x"), QStringLiteral("已停止"));
        QCOMPARE(held.Asked("x"), 1); // stopped after the page it was taking
        QCOMPARE(held.Asked("y"), 0);
        QCOMPARE(ToUtf8(LoadTaskRecord(TaskFolder("任务x")).lastOutcome), std::string("已停止"));
    }
};

// Creates the application and runs each slot, with init and cleanup around every test.
QTEST_MAIN(TasksWindowQTest)
#include "TasksWindowQTest.moc"
