// tasks-ui-stall: how long the window's UI thread stalls while tasks collect.
//
//   tasks-ui-stall [--tasks 4] [--pages 20] [--delay-ms 20]
//
// Opens the main window (offscreen unless QT_QPA_PLATFORM says otherwise) on a fresh program folder
// with TASKS tasks of PAGES list pages of 20 rows each from an in-process loopback site (every answer
// DELAY_MS late), the queue's limit at TASKS, the first task's rows in the result list; then
// 全部开始. A 10 ms timer on the UI thread notes the gap between its ticks until every task ended:
// any gap beyond 10 ms is time the UI thread could not answer. Target: no stall over 100 ms.

#include "app/MainWindow.h"
#include "collect/ResultList.h"
#include "config/CollectionSettings.h"
#include "fixtures/TestSite.h"
#include "support/TestSupport.h"
#include "text/Text.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <time.h>
#include <vector>

namespace {

// CPU time of the calling thread: what the UI thread itself spent, beside what the machine let it run.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int NumberArg(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}

double LoadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : 0;
}

} // namespace

int main(int argc, char** argv) {
    using namespace gleaner;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 0);
    const int tasks = NumberArg(argc, argv, "--tasks", 4);
    const int pages = NumberArg(argc, argv, "--pages", 20);
    const int delayMs = NumberArg(argc, argv, "--delay-ms", 20);
    QApplication app(argc, argv);

    test::TestSite site;
    site.SetItemCount(20);
    site.Handle("/list_*", [delayMs](const test::SiteRequest& request) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        return test::SiteResponse{200, {{"Content-Type", "text/html; charset=gbk"}},
                                  test::TestSite::ListPageHtml(std::atoi(request.path.c_str() + 6), 20, false)};
    });
    test::TempDir dir;
    test::WriteFileBytes(dir.File("程序设置.txt"), FromUtf8("[同时运行任务]" + std::to_string(tasks) + "[/同时运行任务]"));
    for (int i = 1; i <= tasks; ++i) {
        const std::string folder = dir.File("采集任务/站点" + std::to_string(i));
        std::filesystem::create_directories(folder);
        const std::string rules = "[起始页]1[/起始页][结束页]" + std::to_string(pages + 1) + "[/结束页][采集网址前面]" +
                                  site.Url("/list_") + "[/采集网址前面][采集网址结尾].html[/采集网址结尾]"
                                  R"re([内容页面规则]<a href="([^"]+)">([^<]+)</a>[/内容页面规则])re"
                                  "[目录名]bench[/目录名][是否保存网页]1[/是否保存网页][即时保存]1[/即时保存]";
        test::WriteFileBytes(folder + "/采集配置.txt", FromUtf8(rules));
    }

    ProcessSettings().Reset();
    ResultList results;
    MainWindow window(dir.Path(), results);
    window.show();
    window.SelectTask(window.Tasks().Tasks().at(1)); // its rows fill the list as they come

    std::vector<qint64> gaps;
    QElapsedTimer clock, sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    bool started = false;
    double cpuAtStart = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        gaps.push_back(sinceTick.restart());
        if (started && window.Queue().Running() + window.Queue().Waiting() == 0)
            app.quit();
    });
    QTimer::singleShot(500, [&] { // the window settled
        clock.start();
        cpuAtStart = ThreadCpuMs();
        sinceTick.start();
        ticker.start();
        window.findChild<QPushButton*>(QStringLiteral("全部开始"))->click();
        started = true;
    });
    app.exec();
    const double seconds = clock.elapsed() / 1000.0;
    const double uiCpuMs = ThreadCpuMs() - cpuAtStart;

    std::vector<qint64> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](double q) { return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, std::size_t(q * sorted.size()))]; };
    const long over100 = std::count_if(gaps.begin(), gaps.end(), [](qint64 g) { return g > 110; });
    long rows = 0;
    for (Task* task : window.Tasks().Tasks())
        rows += task->Results().RowCount();
    std::printf("%d tasks x %d pages, %ld rows in %.2f s; UI timer gaps (10 ms asked): median %lld ms, p99 %lld ms, "
                "max %lld ms; stalls over 100 ms: %ld; UI thread CPU %.0f ms, load %.1f\n",
                tasks, pages, rows, seconds, static_cast<long long>(at(0.5)), static_cast<long long>(at(0.99)),
                static_cast<long long>(sorted.empty() ? 0 : sorted.back()), over100, uiCpuMs, LoadAverage());
    std::fflush(stdout);
    std::_Exit(over100 == 0 ? 0 : 1);
}
