// The main window offscreen, with the real browser pane: its controls by name, the start and stop
// click, the monitoring timer's rules, the pane toggle, the tray, and closing while a run goes.

#include "app/AppTexts.h"
#include "app/CollectionControl.h"
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "browser/CookieBridge.h"
#include "collect/LoginCookies.h"
#include "collect/ResultList.h"
#include "config/CollectionSettings.h"
#include "config/ui/RuleEditorWindow.h"
#include "http/HttpFetch.h"
#include "fixtures/TestSite.h"
#include "WindowTestSupport.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <sys/stat.h>

using namespace gleaner;
namespace t = gleaner::test;

namespace {

// What one recorded start holds: the run kind the click or tick chose and the context handed over,
// so tests can compare the program folder, results, settings and view with the window's own.
struct StartedRun {
    bool twoLevel;
    RunContext context;
};

// Records each run a click or a tick starts instead of starting it.
struct RunRecorder {
    std::vector<StartedRun> runs;
    // The returned starter captures this recorder by pointer, so it records into the test's member
    // for as long as the window keeps it; each call appends one entry and starts nothing.
    RunStarter Starter() {
        return [this](bool twoLevel, RunContext context) { runs.push_back({twoLevel, std::move(context)}); };
    }
};

// Writes the rules file 采集配置.txt into the given folder byte for byte; tests pass _t literals, so
// the bytes are the Text encoding of those literals.
void WriteRules(const t::TempDir& dir, const std::string& rules) { t::WriteFileBytes(dir.File("采集配置.txt"), rules); }



} // namespace

// Each test gets a fresh temporary program folder that is also the current directory, reset
// process settings, a new result list and window, and a recorder in place of real runs; tests that
// need real runs swap in StartRun.
class MainWindowQTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<t::TempDir> dir_; // program folder and current directory
    std::unique_ptr<ResultList> results_;
    std::unique_ptr<MainWindow> window_;
    RunRecorder recorder_;
    // The current directory before init, put back in cleanup before the temporary folder is
    // removed.
    QString previousDir_;

    // Controls are looked up by their object names, the names the checks below use throughout.
    template <class T> T* Find(const char* name) { return t::FindControl<T>(window_.get(), name); }
    QPushButton* StartStop() { return Find<QPushButton>("采集"); }
    QLabel* Status() { return Find<QLabel>("标签2"); }
    QCheckBox* Monitor() { return Find<QCheckBox>("选择框1"); }
    QTimer* Timer() { return Find<QTimer>("时钟1"); }

private slots:
    // Order matters: the result list exists before the window, which takes a reference to it, and
    // the recorder is installed last so every click in a test reaches it.
    void init() {
        dir_ = std::make_unique<t::TempDir>();
        previousDir_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QString::fromStdString(dir_->Path())));
        // The settings are process-wide, so the stop flag and repeat hours of an earlier test
        // would otherwise carry over.
        ProcessSettings().Reset();
        results_ = std::make_unique<ResultList>();
        window_ = std::make_unique<MainWindow>(dir_->Path(), *results_);
        // Assigning a fresh value keeps the same member object, so the pointer captured by Starter
        // stays valid while the run list starts empty.
        recorder_ = {};
        window_->SetRunStarter(recorder_.Starter());
    }
    // The window goes before the result list it refers to, and the directory is restored before
    // the temporary folder is deleted; the message recorder is cleared so a lambda capturing a
    // finished test's locals is never called.
    void cleanup() {
        window_.reset();
        results_.reset();
        QDir::setCurrent(previousDir_);
        dir_.reset();
        SetMessageBoxRecorder({});
    }

    // One row per control: object name, geometry relative to the central widget, its button text,
    // label text or group title, and whether it is visible once the window is shown.
    void controlsByName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shown");
        QTest::newRow("发布") << "发布" << QRect(504, 352, 64, 24) << "点击发布" << true;
        QTest::newRow("发布配置") << "发布配置" << QRect(575, 352, 64, 24) << "发布配置" << true;
        QTest::newRow("编辑规则") << "编辑规则" << QRect(653, 352, 64, 24) << "编辑规则" << true;
        QTest::newRow("标签2") << "标签2" << QRect(23, 350, 249, 26) << "状态显示" << true;
        QTest::newRow("选择框1") << "选择框1" << QRect(831, 352, 70, 24) << "开启监控" << true;
        QTest::newRow("采集") << "采集" << QRect(732, 352, 83, 24) << "开启采集" << true;
        QTest::newRow("图片框1") << "图片框1" << QRect(576, 48, 176, 40) << "" << false;
        QTest::newRow("显示网页") << "显示网页" << QRect(321, 352, 91, 24) << "显示采集网址" << true;
        QTest::newRow("进度条1") << "进度条1" << QRect(40, 318, 840, 24) << "" << true;
        QTest::newRow("导出execl") << "导出execl" << QRect(429, 352, 64, 24) << "导出execl" << true;
        QTest::newRow("超文本浏览框1") << "超文本浏览框1" << QRect(28, 409, 864, 176) << "" << false;
        QTest::newRow("超级列表框1") << "超级列表框1" << QRect(19, 18, 877, 288) << "" << true;
        QTest::newRow("分组框1") << "分组框1" << QRect(9, 2, 897, 312) << "采集数据显示" << true;
        QTest::newRow("分组框2") << "分组框2" << QRect(10, 390, 896, 202) << "正在采集的网页显示" << true;
    }
    void controlsByName() {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        QFETCH(bool, shown);
        // The window is shown first because a child of an unshown window never reports itself
        // visible.
        window_->show();
        auto* control = window_->findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(control->geometry(), place);
        QCOMPARE(control->parentWidget(), window_->centralWidget());
        QCOMPARE(control->isVisible(), shown);
        // QAbstractButton covers the push buttons and the check box; the progress bar matches none
        // of the casts, so its empty text is never compared.
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            QCOMPARE(button->text(), text);
        else if (auto* label = qobject_cast<QLabel*>(control))
            QCOMPARE(label->text(), text);
        else if (auto* frame = qobject_cast<QGroupBox*>(control))
            QCOMPARE(frame->title(), text);
    }

    // Checks the starting state: title with the version text, size 926x431 at 50,50, monitoring
    // off with period 0, the dialog's name and first filter, a blank pane, the tray tip and icon,
    // and the three work folders.
    void windowAtStart() {
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QCOMPARE(window_->windowTitle(), QStringLiteral("网页采集器版本:V") + QStringLiteral(GLEANER_VERSION_TEXT));
        QCOMPARE(window_->size(), QSize(926, 431));
        QCOMPARE(window_->pos(), QPoint(50, 50));
        // The content area starts below the menu bar; the menu bar counts in the height.
        QCOMPARE(window_->centralWidget()->y(), window_->menuBar()->height());
        QVERIFY(!Monitor()->isChecked());
        QVERIFY(Timer());
        QVERIFY(!Timer()->isActive());
        // A period of 0 is the stopped state, matching the inactive timer checked above.
        QCOMPARE(window_->Control().Monitor().Period(), 0);
        QVERIFY(window_->FileDialog());
        QCOMPARE(window_->FileDialog()->objectName(), QStringLiteral("通用对话框1"));
        QCOMPARE(window_->FileDialog()->NameFilters().front(), QStringLiteral("Excel 工作簿 (*.xlsx)"));
        QCOMPARE(window_->BrowserView()->objectName(), QStringLiteral("超文本浏览框1"));
        QCOMPARE(window_->BrowserView()->url(), QUrl("about:blank"));
        QCOMPARE(window_->TrayIcon()->toolTip(), QStringLiteral("网页采集器"));
        QVERIFY(!window_->TrayIcon()->icon().isNull());
        // Equal cache keys mean the tray shows the same icon data as the window.
        QCOMPARE(window_->TrayIcon()->icon().cacheKey(), window_->windowIcon().cacheKey());
        // These relative paths resolve against the current directory, which init made the program
        // folder.
        for (const char* folder : {"下载网页", "采集完保存备份", "采集前保存备份"})
            QVERIFY2(QDir(QString::fromUtf8(folder)).exists(), folder);
    }

    // Sixteen columns: "ID" then the numbers 1 to 15 as headers, with the first three wider than
    // the rest, and fixed row heights.
    void listColumns() {
        auto* view = Find<QTableView>("超级列表框1");
        QVERIFY(view);
        QCOMPARE(view->model()->columnCount(), 16);
        const int widths[16] = {40, 100, 70, 70, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50};
        for (int c = 0; c < 16; ++c) {
            QCOMPARE(view->columnWidth(c), widths[c]);
            QCOMPARE(view->model()->headerData(c, Qt::Horizontal).toString(),
                     c == 0 ? QStringLiteral("ID") : QString::number(c));
        }
        QCOMPARE(view->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    }

    // Exactly four top menus, each with its entries in this order.
    void menus() {
        const QList<QAction*> top = window_->menuBar()->actions();
        QCOMPARE(top.size(), 4);
        const QStringList titles{"文件", "任务", "分享资源", "帮助"};
        const QList<QStringList> entries{{"导出数据", "清空采集数据", "登录网站", "退出"},
                                         {"任务列表", "新建任务", "全部开始", "全部停止"},
                                         {"规则分享"},
                                         {"升级信息"}};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(top[i]->text(), titles[i]);
            QStringList got;
            for (QAction* a : top[i]->menu()->actions())
                got << a->text();
            QCOMPARE(got, entries[i]);
        }
    }

    // The window is rebuilt over a download folder that already holds a file; creating the work
    // folders at start must leave that file as it was.
    void existingFoldersKeepTheirContent() {
        window_.reset();
        t::WriteFileBytes(dir_->File("下载网页/keep.html"), "kept");
        window_ = std::make_unique<MainWindow>(dir_->Path(), *results_);
        QCOMPARE(t::ReadFileBytes(dir_->File("下载网页/keep.html")), std::string("kept"));
    }

    // Only a value of 1 for 采集二级页面 chooses the two-level run, the full-width １ included; 0, 2, a
    // missing key and a missing file all give the single-level run.
    void startClickChoosesTheRun_data() {
        QTest::addColumn<std::string>("rules");
        QTest::addColumn<bool>("twoLevel");
        QTest::newRow("1") << "[采集二级页面]1[/采集二级页面]"_t << true;
        QTest::newRow("0") << "[采集二级页面]0[/采集二级页面]"_t << false;
        QTest::newRow("2") << "[采集二级页面]2[/采集二级页面]"_t << false;
        QTest::newRow("full-width 1") << "[采集二级页面]１[/采集二级页面]"_t << true;
        QTest::newRow("missing key") << "[定时时间]1[/定时时间]"_t << false;
        // An empty string means no rules file is written at all.
        QTest::newRow("no file") << std::string() << false;
    }
    // One click must flip the caption to 停止采集, show the waiting status, set the stop flag to 开 and
    // hand exactly one run to the recorder with this window's folder, results, process settings
    // and view.
    void startClickChoosesTheRun() {
        QFETCH(std::string, rules);
        QFETCH(bool, twoLevel);
        if (!rules.empty())
            WriteRules(*dir_, rules);
        QTest::mouseClick(StartStop(), Qt::LeftButton);
        QCOMPARE(StartStop()->text(), QStringLiteral("停止采集"));
        QCOMPARE(Status()->text(), QStringLiteral("正在采集中，请等待……"));
        QCOMPARE(ProcessSettings().StopFlag(), "开"_t);
        QCOMPARE(recorder_.runs.size(), std::size_t(1));
        QCOMPARE(recorder_.runs[0].twoLevel, twoLevel);
        const RunContext& context = recorder_.runs[0].context;
        QCOMPARE(context.programDir, dir_->Path());
        QCOMPARE(context.results, results_.get());
        QCOMPARE(context.settings, &ProcessSettings());
        QCOMPARE(context.view, window_->View());
        QVERIFY(!Timer()->isActive()); // box unticked: the timer is not touched
    }

    // A click while the caption reads 停止采集 sets the flag to 关 and still starts a run (the second
    // recorded, two-level from the file), leaving caption and status for that run to change.
    void stopClickStartsARunThatStops() {
        WriteRules(*dir_, "[采集二级页面]1[/采集二级页面]"_t);
        QTest::mouseClick(StartStop(), Qt::LeftButton);
        // A status set by hand shows that the stop click itself leaves the status untouched.
        Status()->setText(QStringLiteral("当前页1采集内容数量3"));
        QTest::mouseClick(StartStop(), Qt::LeftButton);
        QCOMPARE(ProcessSettings().StopFlag(), "关"_t);
        QCOMPARE(StartStop()->text(), QStringLiteral("停止采集")); // the runs set it back
        QCOMPARE(Status()->text(), QStringLiteral("当前页1采集内容数量3"));
        QCOMPARE(recorder_.runs.size(), std::size_t(2));
        QVERIFY(recorder_.runs[1].twoLevel);
        // The next start click lets runs go again.
        StartStop()->setText(QStringLiteral("开启采集"));
        QTest::mouseClick(StartStop(), Qt::LeftButton);
        QCOMPARE(ProcessSettings().StopFlag(), "开"_t);
    }

    // The login page sets an HttpOnly session cookie; the bridge over the pane's profile carries
    // it into the process store, the window saves it to the login cookie file, and a plain
    // download sends it both now and after the store is reloaded from that file.
    void loginShowsThePageAndItsCookiesOutliveTheProgram() {
        t::TestSite site;
        site.Handle("/login", [](const t::SiteRequest&) {
            return t::SiteResponse{200, {{"Set-Cookie", "sid=web1; Path=/; HttpOnly"}}, "<p>logged in</p>"};
        });
        WriteRules(*dir_, t::SiteRules(site, 3));
        ProcessCookieStore().Clear();
        // Made before the login is triggered, so the cookie the page sets reaches the store.
        auto bridge = std::make_unique<CookieBridge>(window_->BrowserView()->page()->profile(), ProcessCookieStore());
        QString preset;
        // The answerer records the address offered as the default and answers with the login page;
        // it is cleared right after the trigger, since it captures locals by reference.
        SetTextAnswerer([&](const QString&, const QString& offered) {
            preset = offered;
            return std::optional<QString>(QString::fromStdString(site.Url("/login")));
        });
        window_->show();
        auto* login = window_->findChild<QAction*>(QStringLiteral("登录网站"));
        QVERIFY(login);
        login->trigger();
        SetTextAnswerer({});
        // The offered default is the first list page taken from the rules file.
        QCOMPARE(preset, QString::fromStdString(site.Url("/list_1.html")));
        QVERIFY(window_->BrowserView()->isVisible());
        const std::string file = LoginCookiesPath(dir_->Path());
        // The file is written some time after the page loads, so it is polled for up to 20
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(t::ReadFileBytes(file).find("sid\tweb1") != std::string::npos, 20000);
        struct stat st {};
        QCOMPARE(::stat(file.c_str(), &st), 0);
        // Mode 0600: only the owner may read or write the saved cookies.
        QCOMPARE(st.st_mode & 0777, 0600u);
        // The pane's login goes with a plain download, now and after a restart.
        QVERIFY(FetchPage(site.Url("/echo-cookies")).body.find("sid=web1") != std::string::npos);
        // With the bridge gone and the store emptied, the next download can only carry what
        // LoadLoginCookies reads back from the file, exactly one cookie.
        bridge.reset();
        ProcessCookieStore().Clear();
        QCOMPARE(LoadLoginCookies(dir_->Path(), ProcessCookieStore()), 1);
        QVERIFY(FetchPage(site.Url("/echo-cookies")).body.find("sid=web1") != std::string::npos);
        // Emptied again so later tests do not start logged in.
        ProcessCookieStore().Clear();
    }

    // A real run over the three-page fixture site: it must end with the saved status and caption
    // reset, and the view must show six rows, polled since the model may update after the status.
    void runFillsTheView() {
        t::TestSite site;
        WriteRules(*dir_, t::SiteRules(site, 3));
        window_->SetRunStarter(&StartRun);
        window_->show();
        auto* view = Find<QTableView>("超级列表框1");
        QTest::mouseClick(StartStop(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(Status()->text(), QStringLiteral("采集保存完毕"), 20000);
        QCOMPARE(StartStop()->text(), QStringLiteral("开启采集"));
        QTRY_COMPARE(view->model()->rowCount(), 6);
        QCOMPARE(view->model()->data(view->model()->index(0, 0)).toString(), QStringLiteral("1"));
        QCOMPARE(view->model()->data(view->model()->index(0, 1)).toString(), QStringLiteral("/content/1_1.html"));
        QCOMPARE(view->model()->data(view->model()->index(5, 2)).toString(), QStringLiteral("标题2_3"));
    }

    // The gate holds every list request; only requests whose User-Agent contains MSIE are counted
    // as the run's own downloads.
    void stopEndsEveryRun() {
        t::TestSite site;
        t::Gate gate;
        std::atomic<int> listRequests{0};
        site.Handle("/list_*", [&](const t::SiteRequest& request) {
            // The run's own downloads; the pane's start navigation may come too, and is held as well.
            if (request.Header("User-Agent").find("MSIE") != std::string::npos)
                ++listRequests;
            gate.Wait();
            // The path looks like "/list_3.html": substr(6) starts after "/list_", and stoi stops
            // at the dot, giving 3.
            const int page = std::stoi(request.path.substr(6));
            return t::SiteResponse{200, {{"Content-Type", "text/html; charset=gbk"}},
                                   t::TestSite::ListPageHtml(page, 3, false)};
        });
        WriteRules(*dir_, t::SiteRules(site, 5));
        window_->SetRunStarter(&StartRun);
        window_->show();
        QTest::mouseClick(StartStop(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(listRequests.load(), 1, 10000); // the run waits on page 1
        QTest::mouseClick(StartStop(), Qt::LeftButton);           // stop: a second run ends at once
        QTRY_COMPARE_WITH_TIMEOUT(Status()->text(), QStringLiteral("采集已停止"), 10000);
        QCOMPARE(StartStop()->text(), QStringLiteral("开启采集"));
        Status()->setText(QString());
        gate.Open(); // the first run finishes its page, then stops at the next step
        QTRY_COMPARE_WITH_TIMEOUT(Status()->text(), QStringLiteral("采集已停止"), 10000);
        // The held first page still yields its three rows, and no second list page is requested.
        QTRY_COMPARE(results_->RowCount(), 3);
        QCOMPARE(listRequests.load(), 1);

        // Timer runs after the stop end at once as well.
        Status()->setText(QString());
        // A 10 ms period makes the timer itself start runs; with the flag still at 关 each one ends
        // at once.
        window_->Control().Monitor().SetPeriod(10);
        QTRY_COMPARE_WITH_TIMEOUT(Status()->text(), QStringLiteral("采集已停止"), 10000);
        // Period 0 stops the timer; the short wait then shows no later tick fetched pages or added
        // rows.
        window_->Control().Monitor().SetPeriod(0);
        QTest::qWait(200);
        QCOMPARE(listRequests.load(), 1);
        QCOMPARE(results_->RowCount(), 3);
    }

    // Hours become milliseconds at 3,600,000 each; zero and negatives give 0. 596 h is
    // 2,145,600,000, within int32; 597 h would be 2,149,200,000, over 2,147,483,647, so it clamps.
    // In 32 bits -597 h would wrap to 2,145,767,296 and 1194 h to 3,432,704, both positive, which
    // is why those rows exist.
    void periodForHours_data() {
        QTest::addColumn<int>("hours");
        QTest::addColumn<int>("period");
        const int most = std::numeric_limits<std::int32_t>::max();
        QTest::newRow("2 h") << 2 << 7'200'000;
        QTest::newRow("1 h") << 1 << 3'600'000;
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("-1") << -1 << 0;
        QTest::newRow("-597 would wrap to a positive period") << -597 << 0;
        QTest::newRow("596 h fits") << 596 << 2'145'600'000;
        QTest::newRow("597 h clamped") << 597 << most;
        QTest::newRow("1194 h clamped, not wrapped") << 1194 << most;
        QTest::newRow("largest") << most << most;
    }
    void periodForHours() {
        QFETCH(int, hours);
        QFETCH(int, period);
        QCOMPARE(MonitorTimer::PeriodForHours(hours), period);
    }

    // SetPeriod returns true only when the period changes; the same period leaves the running
    // timer alone, a new one restarts it at the full interval, and anything at or below 0 stops
    // it.
    void periodRules() {
        QTimer timer;
        MonitorTimer monitor(timer);
        QVERIFY(!monitor.SetPeriod(0)); // equal to the starting 0
        QVERIFY(!timer.isActive());
        QVERIFY(monitor.SetPeriod(7'200'000));
        QVERIFY(timer.isActive());
        QCOMPARE(timer.interval(), 7'200'000);
        const int before = timer.remainingTime();
        QTest::qWait(60);
        QVERIFY(!monitor.SetPeriod(7'200'000)); // same period: the phase is kept
        // After a 60 ms wait the remaining time has fallen by more than 30 ms, so the same-period
        // call did not restart the timer.
        QVERIFY(timer.remainingTime() < before - 30);
        QVERIFY(monitor.SetPeriod(3'600'000));
        QCOMPARE(timer.interval(), 3'600'000);
        // Within a second of the full hour: the new period restarted the countdown.
        QVERIFY(timer.remainingTime() > 3'600'000 - 1000);
        QVERIFY(monitor.SetPeriod(-5)); // negative counts as 0: stopped
        QVERIFY(!timer.isActive());
        QCOMPARE(monitor.Period(), 0);
        QVERIFY(!monitor.SetPeriod(-1));
        // A short period really fires.
        QVERIFY(monitor.SetPeriod(20));
        // The spy is attached after the 20 ms period is set and waits up to two seconds for one
        // timeout.
        QSignalSpy fired(&timer, &QTimer::timeout);
        QVERIFY(fired.wait(2000));
    }

    // With the box ticked, a click reads 定时时间 from the file: 2 hours gives 7,200,000 ms and
    // RepeatHours 2.
    void monitorBoxSetsTheTimer() {
        WriteRules(*dir_, "[定时时间]2[/定时时间][采集二级页面]1[/采集二级页面]"_t);
        Monitor()->setChecked(true);
        QTest::mouseClick(StartStop(), Qt::LeftButton);
        QVERIFY(Timer()->isActive());
        QCOMPARE(Timer()->interval(), 7'200'000);
        QCOMPARE(ProcessSettings().Get().RepeatHours, 2);
        const int before = Timer()->remainingTime();
        QTest::qWait(60);
        QTest::mouseClick(StartStop(), Qt::LeftButton); // stop click, same hours: same phase
        QVERIFY(Timer()->remainingTime() < before - 30);

        // Unticked: a click leaves the running timer alone, whatever the file says.
        WriteRules(*dir_, "[定时时间]0[/定时时间]"_t);
        Monitor()->setChecked(false);
        QTest::mouseClick(StartStop(), Qt::LeftButton);
        QVERIFY(Timer()->isActive());
        QCOMPARE(Timer()->interval(), 7'200'000);

        // Ticked with 0 hours: stopped.
        Monitor()->setChecked(true);
        QTest::mouseClick(StartStop(), Qt::LeftButton);
        QVERIFY(!Timer()->isActive());
    }

    // A tick repeats the run kind chosen by the last click instead of rereading the file, and
    // leaves the stop flag, caption and status as they were.
    void tickUsesTheLastClick() {
        WriteRules(*dir_, "[采集二级页面]1[/采集二级页面]"_t);
        QTest::mouseClick(StartStop(), Qt::LeftButton);
        WriteRules(*dir_, "[采集二级页面]0[/采集二级页面]"_t); // not read by the tick
        // Kept to show the tick does not touch the stop flag.
        const Text flag = ProcessSettings().StopFlag();
        StartStop()->setText(QStringLiteral("开启采集"));
        Status()->setText(QStringLiteral("采集保存完毕"));
        // A short period stands in for hours; the tick is the timer's own.
        window_->Control().Monitor().SetPeriod(10);
        // At least the click's run and one tick's run; the timer is stopped next so no more ticks
        // arrive during the checks.
        QTRY_VERIFY(recorder_.runs.size() >= 2);
        window_->Control().Monitor().SetPeriod(0);
        QVERIFY(recorder_.runs[1].twoLevel);
        QCOMPARE(ProcessSettings().StopFlag(), flag);
        QCOMPARE(StartStop()->text(), QStringLiteral("开启采集"));
        QCOMPARE(Status()->text(), QStringLiteral("采集保存完毕"));
    }

    // Showing the pane grows the window to 926x680 and hiding it gives 926x460; both times the
    // frame is centred on the screen's available area, within 2 pixels for rounding.
    void paneToggle() {
        window_->show();
        auto* toggle = Find<QPushButton>("显示网页");
        auto* pane = window_->BrowserView();
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(pane->isVisible());
        QCOMPARE(toggle->text(), QStringLiteral("关闭采集网址"));
        QCOMPARE(window_->size(), QSize(926, 680));
        const QPoint centre = window_->screen()->availableGeometry().center();
        QVERIFY((window_->frameGeometry().center() - centre).manhattanLength() <= 2);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!pane->isVisible());
        QCOMPARE(toggle->text(), QStringLiteral("显示采集网址"));
        QCOMPARE(window_->size(), QSize(926, 460));
        QVERIFY((window_->frameGeometry().center() - centre).manhattanLength() <= 2);
    }

    void minimiseWithoutATrayKeepsTheWindow() {
        // Without a tray, minimising must leave the window shown and minimised.
        window_->SetTrayAvailable(false);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        window_->showMinimized();
        QTest::qWait(50);
        QVERIFY(window_->isVisible()); // hidden, it could never come back
        QVERIFY(window_->isMinimized());
    }

    // With a tray, minimising hides the window; only a Trigger activation brings it back, at the
    // starting size and centred, while Context, DoubleClick and MiddleClick leave it hidden.
    void trayAndMinimise() {
        window_->SetTrayAvailable(true); // the offscreen platform has no tray of its own
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        window_->showMinimized();
        QTRY_VERIFY(!window_->isVisible());
        window_->OnTrayActivated(QSystemTrayIcon::Context);
        window_->OnTrayActivated(QSystemTrayIcon::DoubleClick);
        window_->OnTrayActivated(QSystemTrayIcon::MiddleClick);
        // A short wait so anything those activations posted has run before visibility is checked.
        QTest::qWait(20);
        QVERIFY(!window_->isVisible());
        window_->OnTrayActivated(QSystemTrayIcon::Trigger);
        QVERIFY(window_->isVisible());
        QVERIFY(!window_->isMinimized());
        QCOMPARE(window_->size(), QSize(926, 431));
        const QPoint centre = window_->screen()->availableGeometry().center();
        QVERIFY((window_->frameGeometry().center() - centre).manhattanLength() <= 2);

        // A maximised window is restored before it is centred.
        window_->showMaximized();
        window_->OnTrayActivated(QSystemTrayIcon::Trigger);
        QVERIFY(!window_->isMaximized());
    }

    // The second click must not build another editor, and OpenRuleEditor returns the one already
    // open.
    void ruleEditorOpensOnce() {
        window_->show();
        QTest::mouseClick(Find<QPushButton>("编辑规则"), Qt::LeftButton);
        RuleEditorWindow* first = window_->findChild<RuleEditorWindow*>();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QVERIFY(window_->isEnabled()); // not modal
        QTest::mouseClick(Find<QPushButton>("编辑规则"), Qt::LeftButton);
        QCOMPARE(window_->findChildren<RuleEditorWindow*>().size(), 1);
        QCOMPARE(window_->OpenRuleEditor(), first);
    }

    // The current directory holds other rules (7) before the window is built; folders must appear
    // only in the program folder, and the editor must show the program folder's rules (3).
    void programFolderWhateverTheCurrentDirectory() {
        t::TempDir elsewhere;
        t::WriteFileBytes(elsewhere.File("采集配置.txt"), "[起始页]7[/起始页]"_t);
        QVERIFY(QDir::setCurrent(QString::fromStdString(elsewhere.Path())));
        window_.reset();
        t::TempDir program;
        t::WriteFileBytes(program.File("采集配置.txt"), "[起始页]3[/起始页]"_t);
        window_ = std::make_unique<MainWindow>(program.Path(), *results_);
        for (const char* folder : {"下载网页", "采集完保存备份", "采集前保存备份"}) {
            QVERIFY2(t::FileExists(program.File(folder)), folder);
            QVERIFY2(!t::FileExists(elsewhere.File(folder)), folder);
        }
        RuleEditorWindow* editor = window_->OpenRuleEditor();
        QCOMPARE(editor->findChild<QPlainTextEdit*>("编辑框1")->toPlainText(), QStringLiteral("[起始页]3[/起始页]"));
        // The window is destroyed here, before the program folder's TempDir is removed at the end
        // of the scope.
        window_.reset();
    }

    // A worker drives the view as a run would; the recorder notes the status showing when the
    // message appears, so statuses set before the message are applied before it and later steps
    // wait until it is closed.
    void runViewKeepsTheOrderOfARun() {
        window_->show();
        QStringList seen;
        SetMessageBoxRecorder([&](const QString& text) { seen << Status()->text() + "|" + text; });
        RunView* view = window_->View();
        std::thread worker([view] {
            view->SetStatus("当前页1采集内容数量2"_t);
            view->ShowMessage("识别库加载失败"_t); // blocks this worker until the box is closed
            view->SetStatus("采集保存完毕"_t);
            view->SetButtonCaption("开启采集"_t);
            view->ShowPreview();
        });
        // Polling here processes events on the UI thread, which is what lets the worker's calls
        // take effect.
        QTRY_COMPARE(Status()->text(), QStringLiteral("采集保存完毕"));
        worker.join();
        QCOMPARE(seen, QStringList{"当前页1采集内容数量2|识别库加载失败"});
        QCOMPARE(StartStop()->text(), QStringLiteral("开启采集"));
        QVERIFY(Find<QLabel>("图片框1")->isVisible());
    }

    // The worker blocks in ShowMessage while the UI thread processes no events; destroying the
    // window must release it, checked for up to two seconds with sleeps that process nothing.
    void messageWaitEndsWhenTheWindowGoes() {
        RunView* view = window_->View();
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            view->ShowMessage("识别库加载失败"_t);
            view->SetStatus("late"_t); // after the window is gone: does nothing
            returned = true;
        });
        QTest::qSleep(100); // the worker posts and waits; no event is processed meanwhile
        window_.reset();
        for (int i = 0; i < 200 && !returned; ++i)
            QTest::qSleep(10);
        QVERIFY(returned);
        worker.join();
        // Delivers whatever the worker posted, now with no window left.
        QCoreApplication::processEvents();
    }

    void messageOnTheUiThreadAfterTheWindowWentShowsNothing() {
        // A run on the UI thread (the window tests run them there) must not reach the gone window.
        RunView* view = window_->View();
        QStringList shown;
        SetMessageBoxRecorder([&](const QString& text) { shown << text; });
        // Called on the UI thread, the message reaches the recorder at once.
        view->ShowMessage("识别库加载失败"_t);
        QCOMPARE(shown, QStringList{"识别库加载失败"});
        window_.reset();
        // With the window gone, the same call records nothing, so the count stays 1.
        view->ShowMessage("识别库加载失败"_t);
        QCOMPARE(shown.size(), 1);
    }

    // The starter launches a detached thread that waits for release; closing must return true,
    // emit Closed once and take under five seconds, and the thread's late calls must still land in
    // the result list, which outlives the window.
    void closeEndsTheWindowWithoutWaiting() {
        // A run that is still going when the window closes.
        std::mutex mutex;
        std::condition_variable cv;
        bool release = false, finished = false;
        window_->SetRunStarter([&](bool, RunContext context) {
            // The context is copied into the thread, while the mutex, condition variable and flags
            // are shared by reference and live until the wait below sees finished.
            std::thread([&, context] {
                std::unique_lock<std::mutex> lock(mutex);
                cv.wait(lock, [&] { return release; });
                context.view->SetStatus("采集已停止"_t);
                context.view->SetButtonCaption("开启采集"_t);
                const int row = context.results->AppendResultRow();
                context.results->SetCell(row, 1, "after close"_t);
                finished = true;
                cv.notify_all();
            }).detach();
        });
        window_->show();
        QTest::mouseClick(StartStop(), Qt::LeftButton);
        QSignalSpy closed(window_.get(), &MainWindow::Closed);
        const auto start = std::chrono::steady_clock::now();
        QVERIFY(window_->close());
        QCOMPARE(closed.count(), 1);
        QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(5));
        window_.reset();
        {
            std::unique_lock<std::mutex> lock(mutex);
            release = true;
            cv.notify_all();
            // Waits up to ten seconds for the thread to finish its calls on the view and the
            // result list.
            QVERIFY(cv.wait_for(lock, std::chrono::seconds(10), [&] { return finished; }));
        }
        // Delivers anything the thread posted, so the single appended row can be counted.
        QCoreApplication::processEvents();
        QCOMPARE(results_->RowCount(), 1);
    }
};

// QTEST_MAIN builds the application and runs every private slot, with init and cleanup around each
// test and the _data slots supplying rows.
QTEST_MAIN(MainWindowQTest)
#include "MainWindowQTest.moc"
