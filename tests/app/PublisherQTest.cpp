// The publisher end to end: the real browser offscreen logs in to the loopback DedeCMS-like back
// end (UTF-8 and GBK editions), the login cookie reaches the HTTP posts through the cookie bridge,
// and every row's outcome shows as a status text.

#include "browser/CookieBridge.h"
#include "browser/WebEnginePane.h"
#include "collect/ResultList.h"
#include "fixtures/DedeBackend.h"
#include "http/CookieStore.h"
#include "output/ArticlePublisher.h"
#include "output/PublishSettings.h"
#include "store/HistoryStore.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

using namespace gleaner;
using test::DedeBackend;

// Each case writes publish settings into a fresh temporary folder, fills a ResultList from kRows
// and runs RunArticlePublisher on worker threads through PublishTogether. Meanwhile the UI thread
// keeps processing events in QTest::qWaitFor, so the shared browser pane can load pages. The view,
// pane and cookie bridge live for the whole run, and init wipes both cookie jars and blanks the
// page, so no case inherits a login. Status texts are compared as UTF-8 lists built by Outcomes,
// and the fixture's records of logins, posts and stored articles show what reached the back end.
Q_DECLARE_METATYPE(DedeBackend::Edition)

namespace {

// Keeps only status texts, in arrival order. SetStatus runs on a publishing worker thread while
// the test thread reads after the join, so both sides lock. Every other view call is dropped.
class RecordingView final : public RunView {
public:
    void SetStatus(const Text& status) override {
        std::lock_guard lock(mutex_);
        statuses_.push_back(status);
    }
    void SetButtonCaption(const Text&) override {}
    void ShowPreview() override {}
    void SetPreviewPicture(const Bytes&) override {}
    void ShowMessage(const Text&) override {}
    // Returns a copy so the comparison happens after the lock is released.
    std::vector<Text> Statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }

private:
    // Mutable so the const Statuses can lock it.
    mutable std::mutex mutex_;
    std::vector<Text> statuses_;
};

// One frozen moment keeps the pubdate field predictable. publishesEveryRowIntact expects it back
// with the minute unpadded and the seconds dropped.
class FixedClock final : public Clock {
public:
    LocalTime Now() const override { return {2014, 1, 1, 10, 8, 30}; }
};

// Readable failure output: the status texts as UTF-8.
QStringList Shown(const std::vector<Text>& texts) {
    QStringList list;
    for (const Text& t : texts)
        list << QString::fromStdString(ToUtf8(t));
    return list;
}

// Builds the expected status list: the preparing text first, then one line per row. For example,
// prefix "发布成功" with rows 3 gives the preparing text, "发布成功1条", "发布成功2条" and "发布成功3条". With rows 0
// only the preparing text remains, and cases append their own summary lines.
QStringList Outcomes(const char* prefix, int rows) {
    QStringList list{QStringLiteral("正在准备发布，请等待……")};
    for (int i = 1; i <= rows; ++i)
        list << QString::fromUtf8(prefix) + QString::number(i) + QStringLiteral("条");
    return list;
}

// The raw UTF-8 literals go through FromUtf8 when cells are filled. kRows holds three entries, so
// Fill must never be asked for more than three rows.
struct Row {
    const char* title; // UTF-8
    const char* body;
};

// Titles and bodies with what a form body must not hold raw, and Chinese.
const Row kRows[] = {
    {"第一篇 & a=b + c % d", "&nbsp;正文 \"引号\" 'single' 100%&body=x&title=y"},
    {"标题=二 &cfg_x=1", "<p>第二段&amp;</p>\r\n<p>a+b=c</p>"},
    {"Third + %41 &nbsp;", "三 &#20013; &lt;end&gt;"},
};

} // namespace

class PublisherQTest : public QObject {
    Q_OBJECT

private:
    // Created in initTestCase and deleted in cleanupTestCase only after the pane and bridge that
    // refer to it are gone.
    QWebEngineView* view_ = nullptr;
    std::unique_ptr<WebEnginePane> pane_;
    std::unique_ptr<CookieBridge> bridge_;
    // Replaced in init and dropped in cleanup; it holds the settings file and the history store of
    // one case.
    std::unique_ptr<test::TempDir> dir_;
    FixedClock clock_;

    // The switches pass through SwitchText. Column, tags and keywords are fixed so
    // publishesEveryRowIntact can check them on each article. QVERIFY leaves only this helper on
    // failure: the failure is recorded, but the calling case carries on.
    void WriteSettings(const std::string& address, const char* account, const char* password, bool onlyNew = false,
                       bool remotePictures = false) {
        PublishSettings s;
        s.onlyNew = SwitchText(onlyNew);
        s.remotePictures = SwitchText(remotePictures);
        s.backendAddress = FromUtf8(address);
        s.account = FromUtf8(account);
        s.password = FromUtf8(password);
        s.columnId = "12";
        s.tags = "标签,测试"_t;
        s.keywords = "关键字 k&w"_t;
        s.publish = "否"_t; // publishing does not depend on it
        QVERIFY(SavePublishSettings(dir_->Path(), s));
    }

    // The title goes to column 1 and the body to column 2 of each appended row.
    static void Fill(ResultList& results, int rows) {
        for (int i = 0; i < rows; ++i) {
            const int row = results.AppendResultRow();
            results.SetCell(row, 1, FromUtf8(kRows[i].title));
            results.SetCell(row, 2, FromUtf8(kRows[i].body));
        }
    }

    // One pass on a worker thread while the UI thread keeps the browser going.
    std::vector<Text> Publish(ResultList& results) { return PublishTogether(results, 1)[0]; }

    // `passes` passes started at the same moment, each on its own thread; the statuses of each.
    std::vector<std::vector<Text>> PublishTogether(ResultList& results, int passes) {
        // Each pass gets its own view, automation and context. All passes share the result list,
        // pane and clock, which is what twoPassesAtOnceTakeTurns relies on.
        std::vector<RecordingView> views(passes);
        std::atomic<int> done{0};
        std::vector<std::thread> workers;
        for (int i = 0; i < passes; ++i) {
            workers.emplace_back([&, i] {
                PageAutomation automation;
                PublishContext context;
                context.programDir = dir_->Path();
                context.results = &results;
                context.view = &views[i];
                context.pane = pane_.get();
                context.clock = &clock_;
                context.leastWaitMs = 100;
                context.loadTimeoutMs = 10000;
                context.automation = &automation;
                RunArticlePublisher(context);
                ++done;
            });
        }
        // The UI thread must keep processing events while the passes run, because the pane loads
        // pages through it; blocking in join first would stall them. The limit is 45 seconds per
        // pass.
        const bool finished = QTest::qWaitFor([&] { return done.load() == passes; }, 45000 * passes);
        for (std::thread& worker : workers)
            worker.join();
        // A time-out only warns; the status comparisons that follow report the failure.
        if (!finished)
            qWarning("the publishing passes did not end in time");
        std::vector<std::vector<Text>> statuses;
        for (const RecordingView& view : views)
            statuses.push_back(view.Statuses());
        return statuses;
    }

private slots:
    // One view serves every case. It is shown so pages load as in the program.
    void initTestCase() {
        view_ = new QWebEngineView;
        view_->resize(800, 600);
        view_->show();
        pane_ = std::make_unique<WebEnginePane>(view_);
        // The bridge ties the view profile's cookies to the process-wide store used by the HTTP
        // posts, so a browser login reaches the posts.
        bridge_ = std::make_unique<CookieBridge>(view_->page()->profile(), ProcessCookieStore());
    }

    void cleanupTestCase() {
        // Reverse order of creation: bridge and pane both refer to the view deleted after them.
        bridge_.reset();
        pane_.reset();
        delete view_;
    }

    void init() {
        dir_ = std::make_unique<test::TempDir>();
        // Every case starts logged out, on an empty page.
        view_->page()->profile()->cookieStore()->deleteAllCookies();
        ProcessCookieStore().Clear();
        // Waiting for the blank page keeps a load left from the previous case from finishing
        // inside this one.
        pane_->Navigate("about:blank");
        QVERIFY(pane_->WaitForLoad(5000));
    }

    void cleanup() { dir_.reset(); }

    void publishesEveryRowIntact_data() {
        QTest::addColumn<DedeBackend::Edition>("edition");
        QTest::newRow("utf-8") << DedeBackend::Edition::Utf8;
        QTest::newRow("gbk") << DedeBackend::Edition::Gbk;
    }
    // The account name is Chinese and the password holds &, = and +, so the login form must encode
    // them under both editions. One accepted login for three posts shows the session is reused.
    // The remaining checks verify that every field arrives exactly as written after decoding.
    void publishesEveryRowIntact() {
        QFETCH(DedeBackend::Edition, edition);
        DedeBackend backend(edition, "管理员", "p&ss=w+rd");
        WriteSettings(backend.AdminUrl(), "管理员", "p&ss=w+rd");
        ResultList results;
        Fill(results, 3);

        QCOMPARE(Shown(Publish(results)), Outcomes("发布成功", 3));
        QCOMPARE(backend.AcceptedLogins(), 1);
        const auto articles = backend.Articles();
        QCOMPARE(int(articles.size()), 3);
        for (int i = 0; i < 3; ++i) {
            const auto& a = articles[i];
            QCOMPARE(QString::fromStdString(a.Field("title")), QString::fromUtf8(kRows[i].title));
            QCOMPARE(QString::fromStdString(a.Field("body")), QString::fromUtf8(kRows[i].body));
            QCOMPARE(QString::fromStdString(a.Field("tags")), QStringLiteral("标签,测试"));
            QCOMPARE(QString::fromStdString(a.Field("keywords")), QStringLiteral("关键字 k&w"));
            QCOMPARE(a.Field("typeid"), std::string("12"));
            QCOMPARE(a.Field("pubdate"), std::string("2014-1-1 10:8"));
            QCOMPARE(a.Field("channelid"), std::string("1"));
            QCOMPARE(a.Field("litpic"), std::string("; filename===Content-Type: application/octet-stream"));
            QVERIFY(a.Field("description").empty());
        }
        // Every article post carried the add page as referer, form encoding and a logged-in
        // session.
        for (const auto& post : backend.ArticlePosts()) {
            QCOMPARE(post.referer, backend.AdminUrl() + "/article_add.php");
            QVERIFY(post.contentType.find("application/x-www-form-urlencoded") != std::string::npos);
            QVERIFY(post.loggedIn);
        }
    }

    // The login attempt count stays at 1 after two passes, and two articles are stored.
    void aSecondPassFindsTheSessionLoggedIn() {
        DedeBackend backend(DedeBackend::Edition::Utf8);
        WriteSettings(backend.AdminUrl(), "admin", "admin");
        ResultList results;
        Fill(results, 1);
        QCOMPARE(Shown(Publish(results)), Outcomes("发布成功", 1));
        // The admin folder now shows its main page, with no login form to fill: the pass posts at once.
        QCOMPARE(Shown(Publish(results)), Outcomes("发布成功", 1));
        QCOMPARE(backend.LoginAttempts(), 1);
        QCOMPARE(int(backend.Articles().size()), 2);
    }

    // A failed login does not stop the posts: all three go out, and the fixture stores none, so
    // every row reports failure.
    void wrongPasswordFailsEveryRow() {
        DedeBackend backend(DedeBackend::Edition::Utf8, "admin", "right");
        WriteSettings(backend.AdminUrl(), "admin", "wrong");
        ResultList results;
        Fill(results, 3);
        QCOMPARE(Shown(Publish(results)), Outcomes("发布失败了！", 3));
        QCOMPARE(backend.LoginAttempts(), 1);
        QCOMPARE(backend.AcceptedLogins(), 0);
        QVERIFY(backend.Articles().empty());
        QCOMPARE(int(backend.ArticlePosts().size()), 3); // posted all the same, without a login
    }

    // Without a settings file the fixture is never contacted: no login and no post.
    void noSettingsFileFailsEveryRow() {
        DedeBackend backend(DedeBackend::Edition::Utf8);
        ResultList results;
        Fill(results, 2);
        QCOMPARE(Shown(Publish(results)), Outcomes("发布失败了！", 2));
        QCOMPARE(backend.LoginAttempts(), 0);
        QVERIFY(backend.ArticlePosts().empty());
    }

    // The address is taken before Stop, so the saved settings point at a back end that no longer
    // answers.
    void backEndDownFailsEveryRow() {
        auto backend = std::make_unique<DedeBackend>(DedeBackend::Edition::Utf8);
        const std::string address = backend->AdminUrl();
        backend->Stop();
        WriteSettings(address, "admin", "admin");
        ResultList results;
        Fill(results, 3);
        QCOMPARE(Shown(Publish(results)), Outcomes("发布失败了！", 3));
    }

    // Row four repeats row one. The first pass posts three rows and reports the duplicate in one
    // summary line, "跳过已发布1条".
    void onlyNewPostsEachArticleOnce() {
        DedeBackend backend(DedeBackend::Edition::Utf8);
        WriteSettings(backend.AdminUrl() + "/", "admin", "admin", true); // the final "/" names the same back end
        ResultList results;
        Fill(results, 3);
        results.AppendResultRow({FromUtf8(kRows[0].title), FromUtf8(kRows[0].body)}); // the first row again
        QStringList first = Outcomes("发布成功", 3);
        first << QStringLiteral("跳过已发布1条");
        QCOMPARE(Shown(Publish(results)), first);

        WriteSettings(backend.AdminUrl(), "admin", "admin", true);
        // Saved without the final "/", the address still matches the first pass. Only the summary
        // line follows the preparing text: all four rows are skipped.
        QCOMPARE(Shown(Publish(results)), Outcomes("", 0) << QStringLiteral("跳过已发布4条"));
        QCOMPARE(int(backend.ArticlePosts().size()), 3);
        const auto articles = backend.Articles();
        QCOMPARE(int(articles.size()), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(QString::fromStdString(articles[i].Field("title")), QString::fromUtf8(kRows[i].title));

        // A new row, and the same article for another column, go out; nothing else does.
        results.AppendResultRow({"新的一篇"_t, "正文"_t});
        // The number after "发布成功" is the row's position, not a count. The single new row is the
        // fifth, so it shows "发布成功5条", while the skip line counts the four skipped rows.
        QCOMPARE(Shown(Publish(results)), Outcomes("", 0) << QStringLiteral("发布成功5条")
                                                          << QStringLiteral("跳过已发布4条"));
        // The same first article under column 13 counts as new, so what is remembered depends on
        // the column as well.
        PublishSettings other = LoadPublishSettings(dir_->Path());
        other.columnId = "13";
        QVERIFY(SavePublishSettings(dir_->Path(), other));
        ResultList one;
        Fill(one, 1);
        QCOMPARE(Shown(Publish(one)), Outcomes("发布成功", 1));
        // Three from the first pass, the new row and the other column give 5.
        QCOMPARE(int(backend.Articles().size()), 5);
    }

    void twoPassesAtOnceTakeTurns() {
        DedeBackend backend(DedeBackend::Edition::Utf8);
        WriteSettings(backend.AdminUrl(), "admin", "admin", true);
        ResultList results;
        Fill(results, 3);
        // A monitoring tick's pass and a click: one waits for the other, then skips what it posted.
        std::vector<QStringList> shown;
        for (const std::vector<Text>& statuses : PublishTogether(results, 2))
            shown.push_back(Shown(statuses));
        // Longest list first, so the checks hold whichever thread posted. Three posts in all show
        // the passes did not both post.
        std::sort(shown.begin(), shown.end(), [](const QStringList& a, const QStringList& b) { return a.size() > b.size(); });
        QCOMPARE(shown[0], Outcomes("发布成功", 3));
        QCOMPARE(shown[1], Outcomes("", 0) << QStringLiteral("跳过已发布3条"));
        QCOMPARE(int(backend.ArticlePosts().size()), 3);
        QCOMPARE(int(backend.Articles().size()), 3);
    }

    // Rows that failed are not remembered: once the password is right, both post.
    void failedPostsAreTriedAgain() {
        DedeBackend backend(DedeBackend::Edition::Utf8, "admin", "right");
        WriteSettings(backend.AdminUrl(), "admin", "wrong", true);
        ResultList results;
        Fill(results, 2);
        QCOMPARE(Shown(Publish(results)), Outcomes("发布失败了！", 2));
        WriteSettings(backend.AdminUrl(), "admin", "right", true);
        QCOMPARE(Shown(Publish(results)), Outcomes("发布成功", 2));
        QCOMPARE(int(backend.Articles().size()), 2);
    }

    // Passes run with the switch off still post again but record what they published. Four
    // articles result, and the switch, once on, skips both rows.
    void passesWithoutTheSwitchPostAgainButAreRemembered() {
        DedeBackend backend(DedeBackend::Edition::Gbk);
        WriteSettings(backend.AdminUrl(), "admin", "admin", false);
        ResultList results;
        Fill(results, 2);
        QCOMPARE(Shown(Publish(results)), Outcomes("发布成功", 2));
        QCOMPARE(Shown(Publish(results)), Outcomes("发布成功", 2));
        QCOMPARE(int(backend.Articles().size()), 4);
        // Switched on later, the switch knows what earlier passes published.
        WriteSettings(backend.AdminUrl(), "admin", "admin", true);
        QCOMPARE(Shown(Publish(results)), Outcomes("", 0) << QStringLiteral("跳过已发布2条"));
        QCOMPARE(int(backend.Articles().size()), 4);
    }

    // The history file holds 8192 'x' bytes. Each pass posts both rows and adds a fourth status
    // that starts with the unusable-record text. The file is left byte for byte.
    void unusableStoreSkipsNothingAndSaysSo() {
        DedeBackend backend(DedeBackend::Edition::Utf8);
        WriteSettings(backend.AdminUrl(), "admin", "admin", true);
        const std::string garbage(8192, 'x');
        test::WriteFileBytes(HistoryStorePath(dir_->Path()), garbage);
        ResultList results;
        Fill(results, 2);
        for (int pass = 0; pass < 2; ++pass) {
            const QStringList shown = Shown(Publish(results));
            QCOMPARE(shown.size(), 4);
            QCOMPARE(shown.mid(0, 3), Outcomes("发布成功", 2));
            QVERIFY2(shown[3].startsWith(QStringLiteral("采集记录不可用：文件已损坏")), qPrintable(shown[3]));
        }
        QCOMPARE(int(backend.Articles().size()), 4);
        QCOMPARE(test::ReadFileBytes(HistoryStorePath(dir_->Path())), garbage);
    }

    void remotePicturesOnlyWhenAsked_data() {
        QTest::addColumn<bool>("asked");
        QTest::newRow("asked") << true;
        QTest::newRow("not asked") << false;
    }
    // The remote field is present, set to 1, only when asked. The autolitpic check shows the
    // neighbouring field is still sent either way.
    void remotePicturesOnlyWhenAsked() {
        QFETCH(bool, asked);
        DedeBackend backend(DedeBackend::Edition::Utf8);
        WriteSettings(backend.AdminUrl(), "admin", "admin", false, asked);
        ResultList results;
        Fill(results, 1);
        QCOMPARE(Shown(Publish(results)), Outcomes("发布成功", 1));
        const auto articles = backend.Articles();
        QCOMPARE(int(articles.size()), 1);
        QCOMPARE(articles[0].fields.count("remote"), asked ? 1u : 0u);
        if (asked)
            QCOMPARE(articles[0].Field("remote"), std::string("1"));
        QCOMPARE(articles[0].Field("autolitpic"), std::string("1")); // the neighbours stay
    }

    // An empty list leaves the preparing text as the only status, and nothing is posted.
    void emptyListKeepsThePreparingText() {
        DedeBackend backend(DedeBackend::Edition::Gbk);
        WriteSettings(backend.AdminUrl(), "admin", "admin");
        ResultList results;
        QCOMPARE(Shown(Publish(results)), Outcomes("", 0));
        QVERIFY(backend.ArticlePosts().empty());
    }
};

int main(int argc, char** argv) {
    // Qt WebEngine needs shared OpenGL contexts set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // QApplication, not QCoreApplication, because the test shows a widget view.
    QApplication app(argc, argv);
    PublisherQTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PublisherQTest.moc"
