// The collection runs through the real browser pane (offscreen): a ViaBrowser run and a ClickNext
// run over three list pages, and a two-level ViaBrowser run, against the loopback site.

#include "browser/OffscreenBrowser.h"
#include "collect/Runs.h"
#include "collect/SavedFiles.h"
#include "config/TaggedText.h"
#include "fixtures/ScriptBuiltPages.h"
#include "fixtures/TestSite.h"
#include "support/OnWorker.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace gleaner;
using gleaner::test::OnWorker;
using gleaner::test::SiteRequest;
using gleaner::test::SiteResponse;
using gleaner::test::TempDir;
using gleaner::test::TestSite;

namespace {

// A list page whose "下一页" link leads to the next one (UTF-8).
std::string PagedList(int n) {
    std::string html = "<html><head><meta charset=\"utf-8\"></head><body><ul>";
    for (int j = 1; j <= 2; ++j) {
        const std::string id = std::to_string(n) + "_" + std::to_string(j);
        html += "<li><a href=\"/content/" + id + ".html\">标题" + id + "</a></li>";
    }
    html += "</ul><a href=\"/paged/list_" + std::to_string(n - 1) + ".html\">上一页</a>";
    html += "<a href=\"/paged/list_" + std::to_string(n + 1) + ".html\">下一页</a></body></html>";
    return html;
}

// The statuses a run sets, in UTF-8.
class StatusRecorder final : public RunView {
public:
    void SetStatus(const Text& s) override {
        std::lock_guard lock(mutex_);
        statuses_.push_back(ToUtf8(s));
    }
    void SetButtonCaption(const Text&) override {}
    void ShowPreview() override {}
    void SetPreviewPicture(const Bytes&) override {}
    void ShowMessage(const Text&) override {}
    QStringList Statuses() const {
        std::lock_guard lock(mutex_);
        QStringList all;
        for (const std::string& s : statuses_)
            all << QString::fromStdString(s);
        return all;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> statuses_;
};

} // namespace

class BrowserRunsQTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestSite> site_;
    std::unique_ptr<OffscreenBrowser> browser_;

    void WriteRules(const TempDir& dir, std::vector<std::pair<Text, Text>> fields) {
        const std::vector<std::pair<Text, Text>> common = {
            {"起始页"_t, "1"}, {"结束页"_t, "4"}, {"延迟时间"_t, "1"}, {"是否保存网页"_t, "0"},
            {"即时保存"_t, "0"}, {"目录名"_t, "t"}};
        fields.insert(fields.end(), common.begin(), common.end());
        QVERIFY(WriteTaggedText(dir.Path() + "/采集配置.txt", fields));
    }

    RunContext Context(const TempDir& dir, ResultList& results) {
        RunContext context;
        context.programDir = dir.Path();
        context.workingDir = dir.Path();
        context.results = &results;
        context.pane = &browser_->Pane();
        return context;
    }

    int Gets(const std::string& target) {
        int n = 0;
        for (const SiteRequest& r : site_->Requests())
            n += r.method == "GET" && r.target == target;
        return n;
    }

private slots:
    void initTestCase() {
        ProcessSettings().Reset();
        site_ = std::make_unique<TestSite>();
        site_->SetItemCount(3);
        site_->Handle("/paged/*", [](const SiteRequest& r) {
            const std::string name = r.path.substr(std::string("/paged/list_").size());
            SiteResponse res;
            res.headers = {{"Content-Type", "text/html; charset=utf-8"}};
            res.body = PagedList(std::atoi(name.c_str()));
            return res;
        });
        gleaner::test::ServeScriptBuiltPages(*site_);
        browser_ = std::make_unique<OffscreenBrowser>();
    }

    void cleanupTestCase() {
        browser_.reset();
        site_.reset();
    }

    void viaBrowser() {
        TempDir dir;
        WriteRules(dir, {{"采集网址前面"_t, site_->Url("/list_")},
                         {"采集网址结尾"_t, ".html"},
                         {"模拟人工"_t, "1"},
                         {"内容页面规则"_t, "<a href=\"(/content/[0-9_]+\\.html)\">([^<]+)</a>"}});
        site_->ClearRequests();
        ResultList results;
        RunContext context = Context(dir, results);
        QCOMPARE(OnWorker([&] { return RunSingleLevel(context); }), RunOutcome::Completed);
        QCOMPARE(results.RowCount(), 9);
        for (int p = 1; p <= 3; ++p)
            for (int j = 1; j <= 3; ++j) {
                const int row = (p - 1) * 3 + j - 1;
                const std::string id = std::to_string(p) + "_" + std::to_string(j);
                QCOMPARE(results.Cell(row, 1), Text("/content/" + id + ".html"));
                QCOMPARE(results.Cell(row, 2), "标题"_t + id);
            }
        // The pane showed each page (the start page twice) and HttpGetText took the address it read.
        // The start page's first load may be superseded by the first step's before it is sent.
        QVERIFY(Gets("/list_1.html") >= 2);
        QCOMPARE(Gets("/list_2.html"), 2);
        QCOMPARE(Gets("/list_3.html"), 2);
        QCOMPARE(Gets("/list_4.html"), 0);
    }

    void delayZeroReadsThePageAskedForFromItsFirstPage() {
        // Slow list pages, the first one named index.html: with no delay the run must still wait for
        // each page the pane was sent to, not read the one it showed before.
        site_->Handle("/slow/*", [](const SiteRequest& r) {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            const std::string name = r.path.substr(std::string("/slow/").size());
            const int page = name == "index.html" ? 1 : std::atoi(name.c_str() + std::string("list_").size());
            SiteResponse res;
            res.headers = {{"Content-Type", "text/html; charset=gbk"}};
            res.body = TestSite::ListPageHtml(page, 3, false);
            return res;
        });
        TempDir dir;
        WriteRules(dir, {{"延迟时间"_t, "0"},
                         {"第一页网址"_t, site_->Url("/slow/index.html")},
                         {"采集网址前面"_t, site_->Url("/slow/list_")},
                         {"采集网址结尾"_t, ".html"},
                         {"模拟人工"_t, "1"},
                         {"内容页面规则"_t, "<a href=\"(/content/[0-9_]+\\.html)\">([^<]+)</a>"}});
        site_->ClearRequests();
        ResultList results;
        RunContext context = Context(dir, results);
        QCOMPARE(OnWorker([&] { return RunSingleLevel(context); }), RunOutcome::Completed);
        QCOMPARE(results.RowCount(), 9);
        QCOMPARE(results.Cell(0, 2), "标题1_1"_t);
        QCOMPARE(results.Cell(3, 2), "标题2_1"_t);
        QCOMPARE(results.Cell(8, 2), "标题3_3"_t);
        QCOMPARE(Gets("/slow/list_1.html"), 0);
    }

    void clickNext() {
        TempDir dir;
        WriteRules(dir, {{"采集网址前面"_t, site_->Url("/paged/list_")},
                         {"采集网址结尾"_t, ".html"},
                         {"模拟人工"_t, "2"},
                         {"翻页关键字"_t, "下一页"_t},
                         {"内容页面规则"_t, "<a href=\"(/content/[0-9_]+\\.html)\">"}});
        site_->ClearRequests();
        ResultList results;
        RunContext context = Context(dir, results);
        QCOMPARE(OnWorker([&] { return RunSingleLevel(context); }), RunOutcome::Completed);
        QCOMPARE(results.RowCount(), 6);
        const char* expected[] = {"1_1", "1_2", "2_1", "2_2", "3_1", "3_2"};
        for (int row = 0; row < 6; ++row)
            QCOMPARE(results.Cell(row, 1), Text("/content/") + expected[row] + ".html");
        // Pages 2 to 4 were reached by clicks, never by building their addresses.
        QTRY_COMPARE_WITH_TIMEOUT(Gets("/paged/list_4.html"), 1, 5000);
        QCOMPARE(Gets("/paged/list_2.html"), 2); // the pane's click, then HttpGetText
        QCOMPARE(Gets("/paged/list_0.html"), 0);
    }

    void twoLevelViaBrowser() {
        TempDir dir;
        // The run uses the list rule's group 1 as it is, so the list pages carry whole addresses.
        site_->ClearRequests();
        site_->Handle("/whole/list_*", [this](const SiteRequest& r) {
            SiteResponse res;
            res.headers = {{"Content-Type", "text/html; charset=gbk"}};
            const int n = std::atoi(r.path.substr(std::string("/whole/list_").size()).c_str());
            std::string body = "<html><body>";
            for (int j = 1; j <= 2; ++j)
                body += "<a href=\"" + site_->Url("/content/" + std::to_string(n) + "_" + std::to_string(j) + ".html") +
                        "\">x</a>";
            res.body = body + "</body></html>";
            return res;
        });
        WriteRules(dir, {{"采集网址前面"_t, site_->Url("/whole/list_")},
                         {"采集网址结尾"_t, ".html"},
                         {"模拟人工"_t, "1"},
                         {"二级页面规则"_t, "href=\"(http[^\"]+)\""},
                         {"内容页面规则"_t, "<h1 class=\"title\">([^<]+)</h1>"}});
        ResultList results;
        RunContext context = Context(dir, results);
        QCOMPARE(OnWorker([&] { return RunTwoLevel(context); }), RunOutcome::Completed);
        QCOMPARE(results.RowCount(), 6);
        const char* expected[] = {"1_1", "1_2", "2_1", "2_2", "3_1", "3_2"};
        for (int row = 0; row < 6; ++row)
            QCOMPARE(results.Cell(row, 1), "标题"_t + expected[row]);
        // Each content page was shown in the pane and then downloaded.
        QCOMPARE(Gets("/content/2_1.html"), 2);
    }

    // Lists a script builds from fetched data: only the page as the browser built it has them.
    void scriptBuiltLists_data() {
        QTest::addColumn<int>("twoLevel");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("render");
        QTest::addColumn<QString>("scrolls");
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("lastRow");
        QTest::newRow("direct") << 0 << "0" << "1" << "0" << "/js/list_" << 0 << "";
        QTest::newRow("via browser, downloaded") << 0 << "1" << "0" << "0" << "/js/list_" << 0 << "";
        QTest::newRow("via browser, rendered") << 0 << "1" << "1" << "" << "/js/list_" << 6 << "标题2_3";
        QTest::newRow("click next, rendered") << 0 << "2" << "1" << "0" << "/js/list_" << 6 << "标题2_3";
        QTest::newRow("not scrolled") << 0 << "1" << "1" << "0" << "/js/scroll_" << 3 << "标题1_3";
        QTest::newRow("scrolled once") << 0 << "1" << "1" << "1" << "/js/scroll_" << 5 << "标题1_more_1_2";
        QTest::newRow("scrolled 3 times") << 0 << "1" << "1" << "3" << "/js/scroll_" << 9 << "标题1_more_3_2";
        // Scrolling stops once the page brings nothing more.
        QTest::newRow("scrolled 1000000 times") << 0 << "1" << "1" << "1000000" << "/js/scroll_" << 9
                                                << "标题1_more_3_2";
        QTest::newRow("two-level, direct") << 1 << "0" << "1" << "0" << "/js/list_" << 0 << "";
        QTest::newRow("two-level, downloaded") << 1 << "1" << "0" << "0" << "/js/list_" << 0 << "";
        QTest::newRow("two-level, rendered") << 1 << "1" << "1" << "0" << "/js/list_" << 3 << "标题1_3";
        QTest::newRow("two-level, scrolled") << 1 << "1" << "1" << "3" << "/js/scroll_" << 9 << "标题1_more_3_2";
    }

    void scriptBuiltLists() {
        QFETCH(int, twoLevel);
        QFETCH(QString, mode);
        QFETCH(QString, render);
        QFETCH(QString, scrolls);
        QFETCH(QString, list);
        QFETCH(int, rows);
        QFETCH(QString, lastRow);
        const bool single = twoLevel == 0;
        // Two list pages for single-level runs, where the items are the rows; one otherwise.
        TempDir dir;
        QVERIFY(CreateProgramFolders(dir.Path()));
        WriteRules(dir, {{"采集网址前面"_t, site_->Url(list.toStdString())},
                         {"采集网址结尾"_t, ".html"},
                         {"结束页"_t, list.contains("scroll") || !single ? "2" : "3"},
                         {"模拟人工"_t, Text(mode.toStdString())},
                         {"渲染页面"_t, Text(render.toStdString())},
                         {"滚动次数"_t, Text(scrolls.toStdString())},
                         {"翻页关键字"_t, "下一页"_t},
                         {"是否保存网页"_t, "1"},
                         {"二级页面规则"_t, "<a href=\"(/js/content/[^\"]+)\">"},
                         {"内容页面规则"_t, single ? "<a href=\"/js/content/[^\"]+\">([^<]+)</a>"_t
                                                 : "<h1 class=\"title\">([^<]+)</h1>"_t}});
        ResultList results;
        RunContext context = Context(dir, results);
        QCOMPARE(OnWorker([&] { return single ? RunSingleLevel(context) : RunTwoLevel(context); }),
                 RunOutcome::Completed);
        QCOMPARE(results.RowCount(), rows);
        if (rows > 0)
            QCOMPARE(ToUtf8(results.Cell(rows - 1, 1)), lastRow.toStdString());
        if (rows > 0 && single) {
            // Saved as the browser built it, in UTF-8 and saying so first.
            const std::string saved = gleaner::test::ReadFileBytes(dir.Path() + "/下载网页/t/1.html");
            const std::string head = "<html><head><meta charset=\"utf-8\"><meta charset=\"utf-8\"><title>";
            QVERIFY2(saved.rfind(head, 0) == 0, saved.substr(0, 200).c_str());
            QVERIFY(saved.find("<a href=\"/js/content/1_1.html\">标题1_1</a>") != std::string::npos);
        }
    }

    // Pages that fight back: each run ends, saying what happened to the page.
    void hostilePages_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("ownBrowser"); // the page may leave its renderer unusable
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("code"); // the HTTP status it is sent with
        const QString item = QStringLiteral("<a href=\"/js/content/9_1.html\">标题9_1</a>");
        QTest::newRow("scripts loop forever")
            << "/bad/busy_"
            << item + "<script>addEventListener('load', function () { setTimeout(function () { for (;;) {} }, 0); });"
                      "</script>"
            << true << "当前页1下载失败(页面无响应)" << 0 << 200;
        QTest::newRow("goes elsewhere when scrolled")
            << "/bad/leaving_"
            << item + "<div style=\"height: 5000px\"></div><script>addEventListener('scroll', function () {"
                      " location.href = '/js/list_1.html'; });</script>"
            << false << "当前页1下载失败(读取时页面已跳转)" << 0 << 200;
        QTest::newRow("100 MiB of markup")
            << "/bad/huge_"
            << item + "<script>document.body.appendChild(document.createComment('x'.repeat(100 << 20)));</script>"
            << true << "当前页1页面过大，已截断" << 1 << 200;
        QTest::newRow("never finishes loading")
            << "/bad/endless_" << item + QString::fromStdString("<img src=\"" + site_->RawUrl("/raw/never") + "\">")
            << false << "当前页1未加载完毕，已取当前所见" << 1 << 200;
        // An error page that looks like a list is still no list.
        QTest::newRow("not found") << "/bad/missing_" << item << false << "当前页1下载失败(HTTP 404)" << 0 << 404;
        QTest::newRow("server error") << "/bad/broken_" << item << false << "当前页1下载失败(HTTP 503)" << 0 << 503;
    }

    void hostilePages() {
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(bool, ownBrowser);
        QFETCH(QString, status);
        QFETCH(int, rows);
        QFETCH(int, code);
        const std::string html =
            "<html><head><meta charset=\"utf-8\"></head><body>" + body.toStdString() + "</body></html>";
        site_->Handle(path.toStdString() + "*", [html, code](const SiteRequest&) {
            return SiteResponse{code, {{"Content-Type", "text/html; charset=utf-8"}}, html};
        });
        std::unique_ptr<OffscreenBrowser> own = ownBrowser ? std::make_unique<OffscreenBrowser>() : nullptr;
        TempDir dir;
        WriteRules(dir, {{"采集网址前面"_t, site_->Url(path.toStdString())},
                         {"采集网址结尾"_t, ".html"},
                         {"结束页"_t, "2"},
                         {"模拟人工"_t, "1"},
                         {"渲染页面"_t, "1"},
                         {"滚动次数"_t, "1"},
                         {"内容页面规则"_t, "<a href=\"/js/content/[^\"]+\">([^<]+)</a>"}});
        ResultList results;
        StatusRecorder view;
        RunContext context = Context(dir, results);
        context.view = &view;
        if (own)
            context.pane = &own->Pane();
        QCOMPARE(OnWorker([&] { return RunSingleLevel(context); }), RunOutcome::Completed);
        QVERIFY2(view.Statuses().contains(status), qPrintable(view.Statuses().join(" / ")));
        QCOMPARE(results.RowCount(), rows);
    }

    // A page whose script never returns (from just after its load, before the run can read it): the
    // run after it, in the same browser, still reads its pages.
    void aHungPageDoesNotHoldUpTheNextRun() {
        site_->Handle("/hang/*", [](const SiteRequest&) {
            return SiteResponse{200, {{"Content-Type", "text/html; charset=utf-8"}},
                                "<html><body><a href=\"/js/content/9_1.html\">x</a><script>"
                                "addEventListener('load', function () { setTimeout(function () { for (;;) {} }, 0); });"
                                "</script></body></html>"};
        });
        const auto run = [&](const std::string& prefix, StatusRecorder& view, ResultList& results) {
            TempDir dir;
            WriteRules(dir, {{"采集网址前面"_t, site_->Url(prefix)},
                             {"采集网址结尾"_t, ".html"},
                             {"结束页"_t, "2"},
                             {"模拟人工"_t, "1"},
                             {"渲染页面"_t, "1"},
                             {"内容页面规则"_t, "<a href=\"(/content/[0-9_]+\\.html)\">([^<]+)</a>"}});
            RunContext context = Context(dir, results);
            context.view = &view;
            return OnWorker([&] { return RunSingleLevel(context); });
        };
        StatusRecorder hungView, nextView;
        ResultList hungRows, nextRows;
        QCOMPARE(run("/hang/list_", hungView, hungRows), RunOutcome::Completed);
        QVERIFY2(hungView.Statuses().contains("当前页1下载失败(页面无响应)"), qPrintable(hungView.Statuses().join(" / ")));
        QCOMPARE(run("/list_", nextView, nextRows), RunOutcome::Completed);
        QCOMPARE(nextView.Statuses(), QStringList({"当前页1采集内容数量3", "采集保存完毕"}));
        QCOMPARE(nextRows.RowCount(), 3);
    }

    // Rendered pages that never came: the browser's own error page is not read for items.
    void unreachablePagesFail() {
        std::string address;
        {
            TestSite gone; // its port is free again, and refuses
            address = gone.Url("/list_");
        }
        TempDir dir;
        WriteRules(dir, {{"采集网址前面"_t, address},
                         {"采集网址结尾"_t, ".html"},
                         {"结束页"_t, "2"},
                         {"模拟人工"_t, "1"},
                         {"渲染页面"_t, "1"},
                         {"内容页面规则"_t, "(.+)"}});
        ResultList results;
        StatusRecorder view;
        RunContext context = Context(dir, results);
        context.view = &view;
        QCOMPARE(OnWorker([&] { return RunSingleLevel(context); }), RunOutcome::Completed);
        QVERIFY2(view.Statuses().contains("当前页1下载失败(无法连接)"), qPrintable(view.Statuses().join(" / ")));
        QCOMPARE(results.RowCount(), 0);
    }
};

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    BrowserRunsQTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "BrowserRunsQTest.moc"
