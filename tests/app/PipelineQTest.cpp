// The hands-off pipeline in the main window: a completed run (a click or a monitoring tick) starts
// a publishing pass by itself when [采集后发布] is 1, through the real browser pane to the loopback
// back end; a stopped run does not. And "清空采集数据", which empties the list but not the history.

#include "browser/CookieBridge.h"
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "browser/WebEnginePane.h"
#include "collect/ResultList.h"
#include "config/CollectionSettings.h"
#include "fixtures/DedeBackend.h"
#include "fixtures/TestSite.h"
#include "WindowTestSupport.h"
#include "http/CookieStore.h"
#include "output/PublishSettings.h"
#include "store/HistoryStore.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace gleaner;
namespace t = gleaner::test;

namespace {



} // namespace

// init gives each test a fresh temporary folder as the current directory, with a new result list,
// main window, browser pane and cookie bridge.
class PipelineQTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<t::TempDir> dir_;
    std::unique_ptr<ResultList> results_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<WebEnginePane> pane_;
    std::unique_ptr<CookieBridge> bridge_;
    // The working directory before init; cleanup restores it before the temporary folder is
    // removed.
    QString previousDir_;

    // The window's controls are found by object name: the label named "标签2" shows the status text
    // and the button named "采集" starts and stops a run.
    QLabel* Status() { return window_->findChild<QLabel*>(QStringLiteral("标签2")); }
    QPushButton* StartStop() { return window_->findChild<QPushButton*>(QStringLiteral("采集")); }

    // Writes the publish file into the temporary folder. It holds the loopback back end's admin
    // address, fixed account, password and column 3, and the two switches as text.
    void WriteSettings(const t::DedeBackend& backend, bool publishAfterRun, bool onlyNew) {
        PublishSettings s;
        s.backendAddress = FromUtf8(backend.AdminUrl());
        s.account = "admin";
        s.password = "admin";
        s.columnId = "3";
        s.publishAfterRun = SwitchText(publishAfterRun);
        s.onlyNew = SwitchText(onlyNew);
        QVERIFY(SavePublishSettings(dir_->Path(), s));
    }

    // Looks up a menu item by the caption of its top menu and its own caption, and returns nullptr
    // if either is absent.
    QAction* MenuAction(const QString& menu, const QString& text) {
        for (QAction* top : window_->menuBar()->actions())
            if (top->text() == menu && top->menu())
                for (QAction* action : top->menu()->actions())
                    if (action->text() == text)
                        return action;
        return nullptr;
    }

private slots:
    void init() {
        dir_ = std::make_unique<t::TempDir>();
        previousDir_ = QDir::currentPath();
        // The temporary folder becomes the current directory before the window is built, and stays
        // so until cleanup.
        QVERIFY(QDir::setCurrent(QString::fromStdString(dir_->Path())));
        // Process-wide settings and both cookie stores (the browser profile's and the process one)
        // are emptied, so no test inherits state from an earlier one.
        ProcessSettings().Reset();
        results_ = std::make_unique<ResultList>();
        window_ = std::make_unique<MainWindow>(dir_->Path(), *results_);
        pane_ = std::make_unique<WebEnginePane>(window_->BrowserView());
        bridge_ = std::make_unique<CookieBridge>(window_->BrowserView()->page()->profile(), ProcessCookieStore());
        window_->BrowserView()->page()->profile()->cookieStore()->deleteAllCookies();
        ProcessCookieStore().Clear();
        // The pane is built over the window's own browser view, then handed to the window.
        window_->SetBrowserPane(pane_.get());
        window_->show();
    }
    void cleanup() {
        // The window is destroyed first, because it was built with a reference to results_ and was
        // given pane_.
        window_.reset();
        bridge_.reset();
        pane_.reset();
        results_.reset();
        QDir::setCurrent(previousDir_);
        dir_.reset();
        // Removes the question answerer, whose lambda in the clear test captures a local that no
        // longer exists.
        SetQuestionAnswerer({});
    }

    void completedRunsPublishByThemselves() {
        t::TestSite site;
        t::DedeBackend backend(t::DedeBackend::Edition::Utf8);
        t::WriteFileBytes(dir_->File("采集配置.txt"), t::SiteRules(site, 3));
        // Both the publish-after-run switch and the only-new switch are on.
        WriteSettings(backend, true, true);

        QTest::mouseClick(StartStop(), Qt::LeftButton);
        // The clicked run completes, and its publishing pass posts six articles, one per collected
        // row.
        QTRY_COMPARE_WITH_TIMEOUT(backend.Articles().size(), std::size_t(6), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(Status()->text(), QStringLiteral("发布成功6条"), 10000);
        const auto articles = backend.Articles();
        QCOMPARE(articles[0].Field("title"), std::string("/content/1_1.html"));
        QCOMPARE(articles[5].Field("body"), std::string("标题2_3"));

        // A monitoring tick's run completes as well: its pass finds every row published before.
        window_->OnMonitorTick();
        QTRY_COMPARE_WITH_TIMEOUT(Status()->text(), QStringLiteral("跳过已发布12条"), 60000);
        QCOMPARE(results_->RowCount(), 12);
        QCOMPARE(backend.ArticlePosts().size(), std::size_t(6));
    }

    void stoppedRunsAndTheSwitchOffPublishNothing() {
        t::TestSite site;
        t::DedeBackend backend(t::DedeBackend::Edition::Utf8);
        t::Gate gate;
        // Counts the run's own requests, which the test polls while the handler holds them.
        std::atomic<int> listRequests{0};
        site.Handle("/list_*", [&](const t::SiteRequest& request) {
            // The run's own downloads; the pane's start navigation may come too, and is held as well.
            if (request.Header("User-Agent").find("MSIE") != std::string::npos)
                ++listRequests;
            // Every list reply is held at the gate until it opens, so the stop click lands while
            // the first list page is still in flight.
            gate.Wait();
            // "/list_" is 6 characters and stoi stops at the first non-digit, so "/list_2.html"
            // gives page 2.
            const int page = std::stoi(request.path.substr(6));
            return t::SiteResponse{
                200, {{"Content-Type", "text/html; charset=gbk"}}, t::TestSite::ListPageHtml(page, 3, false)};
        });
        t::WriteFileBytes(dir_->File("采集配置.txt"), t::SiteRules(site, 5));
        WriteSettings(backend, true, false);
        QTest::mouseClick(StartStop(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(listRequests.load(), 1, 10000);
        QTest::mouseClick(StartStop(), Qt::LeftButton); // stop
        // Once the gate opens the held page is answered, and its 3 rows still arrive even though
        // the run was stopped.
        gate.Open();
        QTRY_COMPARE_WITH_TIMEOUT(results_->RowCount(), 3, 10000);
        // The stopped run ends without a publishing pass, although publish-after-run was on.
        QTRY_COMPARE_WITH_TIMEOUT(Status()->text(), QStringLiteral("采集已停止"), 10000);

        // Completed, but with the switch off.
        WriteSettings(backend, false, false);
        // The button's caption is reset to the start text before the click that begins the second
        // run.
        StartStop()->setText(QStringLiteral("开启采集"));
        QTest::mouseClick(StartStop(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(Status()->text(), QStringLiteral("采集保存完毕"), 20000);
        // After a further 1.5 s the status is unchanged, so no pass started late.
        QTest::qWait(1500);
        QCOMPARE(Status()->text(), QStringLiteral("采集保存完毕"));
        QVERIFY(backend.ArticlePosts().empty());
        // Across both runs the back end saw no login, so neither the stopped run nor the
        // switch-off run began publishing.
        QCOMPARE(backend.LoginAttempts(), 0);
    }

    void clearEmptiesTheListButNotTheHistory() {
        HistoryStore store;
        // An empty Text from Open means success. The entry stored here must survive the clear.
        QCOMPARE(store.Open(HistoryStorePath(dir_->Path())), Text());
        QVERIFY(store.Remember("site", {"http://a/1"}));
        for (int i = 0; i < 5; ++i)
            results_->AppendResultRow({"row" + std::to_string(i)});
        auto* view = window_->findChild<QTableView*>(QStringLiteral("超级列表框1"));
        QTRY_COMPARE(view->model()->rowCount(), 5);
        QAction* clear = MenuAction(QStringLiteral("文件"), QStringLiteral("清空采集数据"));
        QVERIFY(clear);

        QStringList asked;
        // The comma expression records the question, then declines it, so the list must stay at 5
        // rows.
        SetQuestionAnswerer([&](const QString& text) { return asked << text, false; });
        clear->trigger();
        QCOMPARE(asked.size(), 1);
        // The question names the number of rows that would be cleared.
        QVERIFY2(asked[0].contains(QStringLiteral("5")), qPrintable(asked[0]));
        QCOMPARE(results_->RowCount(), 5);

        SetQuestionAnswerer([&](const QString& text) { return asked << text, true; });
        clear->trigger();
        QCOMPARE(results_->RowCount(), 0);
        QCOMPARE(view->model()->rowCount(), 0);
        results_->AppendResultRow({"again"});
        QTRY_COMPARE(view->model()->rowCount(), 1);
        // The first row added after clearing shows "1" in its first column, so numbering starts
        // again.
        QCOMPARE(view->model()->data(view->model()->index(0, 0)).toString(), QStringLiteral("1"));
        QVERIFY(store.Contains("site", "http://a/1"));
        // Reopening the store from disk shows that its one folder survived the clear as well.
        HistoryStore reopened;
        QCOMPARE(reopened.Open(HistoryStorePath(dir_->Path())), Text());
        QCOMPARE(reopened.Folders().size(), std::size_t(1));
    }
};

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    PipelineQTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PipelineQTest.moc"
