// Publishing to a real WordPress on loopback (Debian's package, a private MariaDB, PHP's built-in
// server): what is posted is read back through the REST API by a client of the test's own.

#include "output/ArticlePublisher.h"
#include "output/PublishSettings.h"
#include "output/WordPressTarget.h"

#include "fixtures/TestSite.h"
#include "fixtures/WordPressSite.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <map>
#include <functional>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace gleaner {
namespace {

using nlohmann::json;
using test::TempDir;
using test::TestSite;
using test::WordPressSite;

// Collects every status a publishing pass reports, in order and under a mutex, and can call a hook
// with each one; the other RunView calls do nothing, so these tests check the pass only through
// its statuses.
class StatusRecorder final : public RunView {
public:
    // The hook is copied while the lock is held and called after the lock is released. mutex_ is
    // not recursive, so a hook that called Statuses(), or stopped a server while holding the lock,
    // would block here.
    void SetStatus(const Text& status) override {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard lock(mutex_);
            statuses_.push_back(ToUtf8(status));
            hook = onStatus_;
        }
        if (hook)
            hook(ToUtf8(status));
    }
    void SetButtonCaption(const Text&) override {}
    void ShowPreview() override {}
    void SetPreviewPicture(const Bytes&) override {}
    void ShowMessage(const Text&) override {}
    std::vector<std::string> Statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    /// Called on the pass's thread with every status, in order.
    void OnStatus(std::function<void(const std::string&)> hook) { onStatus_ = std::move(hook); }

private:
    // Mutable so that the const Statuses() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> statuses_;
    // In the shown tests this is set through OnStatus before the pass starts; SetStatus only reads
    // it under the lock.
    std::function<void(const std::string&)> onStatus_;
};

// A one-pixel GIF of that colour: distinct bytes for each picture.
std::string Gif(unsigned char r, unsigned char g, unsigned char b) {
    // Only the three colour bytes vary, so equal arguments always give equal bytes. A post's
    // uploaded copy can therefore be compared byte for byte with Gif() of the same colour.
    std::string gif = "GIF89a";
    gif += std::string("\x01\x00\x01\x00\x80\x00\x00", 7);
    // The caller's r, g and b go here. Picture N is served with red 40*N, so pictures 1, 2 and 3
    // carry 40, 80 and 120 and no two are alike.
    gif += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b), 0, 0, 0};
    gif += std::string("\x21\xF9\x04\x01\x00\x00\x00\x00\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B",
                       24);
    return gif;
}

// Each test's own names, so that posts of other tests never count.
std::string Unique(const std::string& stem) {
    // The process id plus a counter shared by every call keeps names apart across tests and across
    // runs against the shared site. For example, the first call in process 4321 turns "m" into
    // "m4321-1".
    static std::atomic<int> n{0};
    return stem + std::to_string(::getpid()) + "-" + std::to_string(++n);
}

// Every test shares one WordPress site, but each gets its own picture server, its own temporary
// program directory and its own result rows.
class WordPressPublishing : public ::testing::Test {
protected:
    void SetUp() override {
        WordPressSite& site = WordPressSite::Shared();
        // A site that cannot start skips the test; a site that should have started but did not
        // fails it.
        if (site.Skipped())
            GTEST_SKIP() << "MariaDB cannot start here: " << site.Problem();
        ASSERT_TRUE(site.Started()) << site.Problem();
        site_ = &site;
        // Serves any "/pic/N.gif" as a GIF whose red byte is 40*N.
        pictures_.Handle("/pic/*", [](const test::SiteRequest& r) {
            test::SiteResponse answer;
            // Index 5 is the first character after "/pic/". Only that one digit is read, so N is 0
            // to 9; "/pic/3.gif" gives 3 and red 120.
            const int n = r.path[5] - '0'; // "/pic/N.gif"
            answer.headers = {{"Content-Type", "image/gif"}};
            answer.body = Gif(static_cast<unsigned char>(40 * n), 10, 200);
            return answer;
        });
    }

    // "发布配置.txt" as a user would write it by hand: the keys in the code page.
    void WriteSettings(const std::vector<std::pair<std::string, std::string>>& keys) {
        Text text;
        for (const auto& [key, value] : keys)
            text += "["_t + FromUtf8(key) + "]" + FromUtf8(value) + "[/"_t + FromUtf8(key) + "]\r\n";
        // Written under dir_, the same directory Pass hands to the publisher as programDir, so the
        // next pass reads these settings.
        test::WriteFileBytes(PublishSettingsPath(dir_.Path()), text);
    }

    // The tests overwrite entries by position: [1] is the site address, [3] the password and [5]
    // the post status. The four column numbers match the row layout that AppendResultRow uses:
    // title, body, tags, time. The last two keys switch on picture download and publishing only
    // new rows, which the repeat passes depend on.
    std::vector<std::pair<std::string, std::string>> Settings(const std::string& account, const std::string& category) {
        return {{"发布目标", "WordPress"},    {"WordPress网址", site_->Url() + "/"},
                {"WordPress用户", account},   {"应用密码", site_->Password(account)},
                {"分类", category},           {"文章状态", "发布"},
                {"标题列", "1"},              {"正文列", "2"},
                {"标签列", "3"},              {"时间列", "4"},
                {"下载远程图片", "1"},        {"只发布新内容", "1"}};
    }

    // Runs one publishing pass over rows_ with the settings in dir_. The statuses are read as soon
    // as RunArticlePublisher returns.
    std::vector<std::string> Pass(StatusRecorder& view) {
        PublishContext context;
        context.programDir = dir_.Path();
        context.results = &rows_;
        context.view = &view;
        RunArticlePublisher(context);
        return view.Statuses();
    }

    json Read(const std::string& target) {
        const WordPressSite::Reply reply = site_->Get(target);
        EXPECT_EQ(reply.status, 200) << target << " " << reply.body;
        // Parsing with exceptions off turns a bad body into a discarded value instead of throwing.
        // The checks that follow then fail, rather than aborting the test.
        return json::parse(reply.body, nullptr, false);
    }

    // The posts of every status whose title holds `marker`, oldest first.
    json PostsWith(const std::string& marker) {
        // Only the raw fields: rendering 1 MB bodies would cost WordPress seconds.
        return Read("/wp-json/wp/v2/posts?context=edit&status=publish,draft,pending&per_page=100&orderby=id&order=asc"
                    "&_fields=id,title.raw,content.raw,status,featured_media,categories,tags,date&search=" +
                    marker);
    }

    // per_page=1 keeps the body small, because only the reply's total is read. atoi gives 0 if
    // that total is empty.
    int PostCount() {
        const auto reply = site_->Get("/wp-json/wp/v2/posts?status=publish,draft,pending&per_page=1");
        return std::atoi(reply.total.c_str());
    }

    // Not owned: points to the process-wide site returned by WordPressSite::Shared().
    WordPressSite* site_ = nullptr;
    // The picture addresses the articles refer to are served from here, so the publisher must
    // download them and upload them again.
    TestSite pictures_;
    TempDir dir_;
    // The rows a pass publishes. Each test appends its own.
    ResultList rows_;
};

TEST_F(WordPressPublishing, PostsArticlesWithCategoryTagsAndPicturesThenOnlyNewOnesNextTime) {
    // A unique marker and category, so that searching and category creation never meet posts from
    // earlier tests.
    const std::string marker = Unique("m");
    const std::string category = Unique("采集新闻");
    WriteSettings(Settings("editor", category));
    struct Row {
        std::string title, body, tags, time, date;
    };
    // One MiB of body, to check that a large post goes through; PostsWith asks only for raw fields
    // to keep reading it fast.
    const std::string big(1 << 20, 'x');
    // Row one has an emoji, HTML-special characters, a script and a lowercase img with attributes
    // around src. Its tags are split on a full-width comma, a space and a trailing comma. Row two
    // has an uppercase, unquoted SRC. Row three has no tags and no time.
    const std::vector<Row> articles = {
        {marker + " 标题一 😀 & \"引号\" <b>粗</b>",
         "<p>正文一 😀</p><script>alert('x&y')</script><img class=\"a\" src=\"" + pictures_.Url("/pic/1.gif") +
             "\" alt='一'>",
         "新闻， " + marker + "标签,", "2014-3-9 8:5", "2014-03-09T08:05:00"},
        {marker + " 标题二", "<div>二<IMG SRC=" + pictures_.Url("/pic/2.gif") + "></div>", marker + "标签",
         "2020/12/31 23:59:58", "2020-12-31T23:59:58"},
        {marker + " 标题三", "<p>" + big + "</p><img src='" + pictures_.Url("/pic/3.gif") + "' />", "", "", ""},
    };
    for (const Row& a : articles)
        rows_.AppendResultRow({FromUtf8(a.title), FromUtf8(a.body), FromUtf8(a.tags), FromUtf8(a.time)});

    StatusRecorder first;
    // The first status is the preparing message; then comes one success count per row, as it is
    // posted.
    EXPECT_EQ(Pass(first), (std::vector<std::string>{"正在准备发布，请等待……", "发布成功1条", "发布成功2条", "发布成功3条"}));

    const json posts = PostsWith(marker);
    ASSERT_TRUE(posts.is_array());
    ASSERT_EQ(posts.size(), 3u) << posts.dump();
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const json& post = posts[i];
        EXPECT_EQ(post["title"]["raw"], articles[i].title);
        EXPECT_EQ(post["status"], "publish");
        // The picture is the media library's copy, and the post's featured image.
        const long long mediaId = post["featured_media"].get<long long>();
        ASSERT_GT(mediaId, 0);
        const json media = Read("/wp-json/wp/v2/media/" + std::to_string(mediaId) + "?context=edit");
        const std::string copy = media["source_url"].get<std::string>();
        EXPECT_EQ(copy.rfind(site_->Url() + "/wp-content/uploads/", 0), 0u) << copy;
        std::string expected = articles[i].body;
        const std::string original = pictures_.Url("/pic/" + std::to_string(i + 1) + ".gif");
        // Only the picture address is replaced by the media copy's address. Everything else,
        // including the script and the entities, must come back exactly as written.
        expected.replace(expected.find(original), original.size(), copy);
        EXPECT_EQ(post["content"]["raw"], expected);
        // Strips the site URL so that Get receives a path. The bytes must equal the GIF that was
        // served: post 2 must hold red 80.
        const std::string uploaded = site_->Get(copy.substr(site_->Url().size()), "").body;
        EXPECT_EQ(uploaded, Gif(static_cast<unsigned char>(40 * (i + 1)), 10, 200));
        // The user's own copy.
        bool kept = false;
        // The pass also keeps its download in the program directory's picture folder; any file
        // there with the same bytes counts.
        for (const auto& entry : std::filesystem::directory_iterator(dir_.File("下载图片")))
            kept = kept || test::ReadFileBytes(entry.path()) == uploaded;
        EXPECT_TRUE(kept);
        // Row three has no time, so WordPress picks the date and it is not checked.
        if (!articles[i].date.empty()) {
            EXPECT_EQ(post["date"], articles[i].date);
        }
        // Category by name (created), tags by name (created once, shared).
        ASSERT_EQ(post["categories"].size(), 1u);
        EXPECT_EQ(Read("/wp-json/wp/v2/categories/" + post["categories"][0].dump())["name"], category);
        std::set<std::string> tags;
        for (const json& id : post["tags"])
            tags.insert(Read("/wp-json/wp/v2/tags/" + id.dump())["name"].get<std::string>());
        // The first row's tag cell "新闻， <marker>标签," yields exactly two names, with no empty tag
        // from the trailing comma.
        const std::map<std::size_t, std::set<std::string>> wanted = {
            {0, {"新闻", marker + "标签"}}, {1, {marker + "标签"}}, {2, {}}};
        EXPECT_EQ(tags, wanted.at(i));
    }

    StatusRecorder second;
    // The same rows, passed again with only-new on, post nothing; the three are reported in one
    // skip status, and the search still finds three posts.
    EXPECT_EQ(Pass(second), (std::vector<std::string>{"正在准备发布，请等待……", "跳过已发布3条"}));
    EXPECT_EQ(PostsWith(marker).size(), 3u);
}

TEST_F(WordPressPublishing, PicturesThatCannotBeCarriedKeepTheirAddressAndTheArticleIsPosted) {
    const std::string marker = Unique("p");
    // Each address fails a different way: a 404, a 50 MiB body over the limit named in the status,
    // and an HTML page served as image/gif, which is rejected by its first bytes.
    pictures_.Handle("/bad/missing.gif", [](const test::SiteRequest&) { return test::SiteResponse{404, {}, "no"}; });
    pictures_.Handle("/bad/huge.gif", [](const test::SiteRequest&) {
        return test::SiteResponse{200, {{"Content-Type", "image/gif"}}, "GIF89a" + std::string(50u << 20, 'g')};
    });
    pictures_.Handle("/bad/page.gif", [](const test::SiteRequest&) {
        return test::SiteResponse{200, {{"Content-Type", "image/gif"}}, "<html>not a picture</html>"};
    });
    auto settings = Settings("editor", "");
    // Index 5 is the post status, set here to draft. The category is empty.
    settings[5].second = "草稿";
    WriteSettings(settings);
    const std::string body = "<img src=\"" + pictures_.Url("/bad/missing.gif") + "\"><img src=\"" +
                             pictures_.Url("/bad/huge.gif") + "\"><img src=\"" + pictures_.Url("/bad/page.gif") +
                             "\"><img src=\"/relative.gif\">";
    rows_.AppendResultRow({FromUtf8(marker), FromUtf8(body)});

    StatusRecorder view;
    // A single success status lists all four pictures' reasons, in the order the pictures appear
    // in the body.
    EXPECT_EQ(Pass(view), (std::vector<std::string>{"正在准备发布，请等待……",
                                                    "发布成功1条：4张图片未能上传（HTTP 404、超过20MB、不是图片、"
                                                    "不是http(s)地址），原地址未改"}));
    const json posts = PostsWith(marker);
    ASSERT_EQ(posts.size(), 1u);
    // The body is posted unchanged, as a draft, with no featured image (0).
    EXPECT_EQ(posts[0]["content"]["raw"], body);
    EXPECT_EQ(posts[0]["status"], "draft");
    EXPECT_EQ(posts[0]["featured_media"], 0);
}

// Each fault stops the pass before any post, says why, and the connection test says the same.
TEST_F(WordPressPublishing, BadSettingsAndSitesAreNamedAndNothingIsPosted) {
    // Answers nothing at all, so the address is not a WordPress site.
    TestSite other; // no WordPress at all
    TestSite moved; // every address sends the client to https
    // Redirects every path, with 301, to https on the same port; the expected message quotes that
    // exact target.
    moved.Handle("/*", [&moved](const test::SiteRequest& r) {
        return test::SiteResponse{301, {{"Location", "https://127.0.0.1:" + std::to_string(moved.Port()) + r.path}}, ""};
    });
    const std::string missing = Unique("没有的分类");
    // An empty password means the site's real application password for the account; restClosed
    // switches the site's REST API off for the case.
    struct Case {
        const char* name;
        std::string account, password, address, category, status;
        bool restClosed;
        std::string why;
    };
    const std::string url = site_->Url();
    const std::vector<Case> cases = {
        {"wrong password", "editor", "abcd efgh ijkl mnop qrst uvwx", url, "", "发布", false, "用户名或应用密码错误"},
        {"subscriber", "reader", "", url, "", "发布", false, "没有发布权限"},
        {"no category, may not create", "author", "", url, missing, "发布", false,
         "分类不存在：" + missing + "，且没有创建分类的权限"},
        {"no such category id", "editor", "", url, "987654", "发布", false, "分类不存在：987654"},
        {"not WordPress", "editor", "", other.Url(""), "", "发布", false, "地址不是WordPress"},
        {"moved to https", "editor", "", moved.Url(""), "", "发布", false,
         "WordPress网址跳转到 https://127.0.0.1:" + std::to_string(moved.Port()) + "/wp-json/，请改用这个地址"},
        {"REST API closed", "editor", "", url, "", "发布", true, "REST API已关闭"},
        {"unknown post status", "editor", "", url, "", "公开", false, "文章状态须是 发布、草稿 或 待审"},
    };
    // One row, so that each pass has something it could post.
    rows_.AppendResultRow({"标题"_t, "正文"_t});
    const int before = PostCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resolved here, so the check below can look for the exact password in every status.
        const std::string password = c.password.empty() ? site_->Password(c.account) : c.password;
        auto settings = Settings(c.account, c.category);
        settings[1].second = c.address;
        settings[3].second = password;
        settings[5].second = c.status;
        WriteSettings(settings);
        // Closed before the pass and reopened after the connection test, so the next case starts
        // with REST open.
        site_->SetRestClosed(c.restClosed);
        StatusRecorder view;
        const auto statuses = Pass(view);
        // Run on the same settings file, because the connection test must name the same reason as
        // the pass.
        const Text tested = TestWordPressConnection(LoadPublishSettings(dir_.Path()));
        site_->SetRestClosed(false);
        EXPECT_EQ(statuses, (std::vector<std::string>{"正在准备发布，请等待……", "发布失败了！" + c.why}));
        EXPECT_EQ(ToUtf8(tested), c.why);
        // No status may reveal the password, not even a wrong one.
        for (const std::string& status : statuses)
            EXPECT_EQ(status.find(password), std::string::npos);
    }
    // Every case stopped before posting anything, so the site's total is unchanged.
    EXPECT_EQ(PostCount(), before);

    // All well: the user and the categories are named.
    WriteSettings(Settings("editor", "Uncategorized"));
    const std::string verdict = ToUtf8(TestWordPressConnection(LoadPublishSettings(dir_.Path())));
    // rfind with position 0 is a starts-with check: the verdict begins with the success prefix
    // naming user editor.
    EXPECT_EQ(verdict.rfind("连接成功：用户 editor，分类：", 0), 0u) << verdict;
    EXPECT_NE(verdict.find("Uncategorized"), std::string::npos) << verdict;
}

TEST_F(WordPressPublishing, SiteGoingDownMidPassPostsTheRestNextPassAndNoneTwice) {
    const std::string marker = Unique("d");
    // A server process of this test's own, so stopping it leaves the shared site up; settings[1]
    // is pointed at its port.
    WordPressSite::Server server = site_->StartServer();
    ASSERT_GT(server.pid, 0);
    auto settings = Settings("editor", "");
    settings[1].second = "http://127.0.0.1:" + std::to_string(server.port);
    WriteSettings(settings);
    for (int i = 1; i <= 3; ++i)
        rows_.AppendResultRow({FromUtf8(marker + " 第" + std::to_string(i) + "篇"), "<p>正文</p>"_t});

    StatusRecorder first;
    // Runs on the pass's thread right after the first success, so the server is gone before the
    // second row is sent.
    first.OnStatus([&](const std::string& status) {
        if (status == "发布成功1条")
            site_->StopServer(server);
    });
    const auto statuses = Pass(first);
    // Four statuses: preparing, the first success, the connection failure for row 2, and a note
    // that the one remaining row waits for the next pass.
    ASSERT_EQ(statuses.size(), 4u);
    EXPECT_EQ(statuses[1], "发布成功1条");
    EXPECT_EQ(statuses[2].rfind("发布失败了！2条：无法连接", 0), 0u) << statuses[2];
    EXPECT_EQ(statuses[3], "网站无法连接，其余1条留待下次发布");
    EXPECT_EQ(PostsWith(marker).size(), 1u);

    // Restarted on the same port so that the saved address is valid again. The second pass posts
    // rows 2 and 3 and skips row 1.
    server = site_->StartServer(server.port);
    ASSERT_GT(server.pid, 0);
    StatusRecorder second;
    EXPECT_EQ(Pass(second),
              (std::vector<std::string>{"正在准备发布，请等待……", "发布成功2条", "发布成功3条", "跳过已发布1条"}));
    site_->StopServer(server);
    const json posts = PostsWith(marker);
    ASSERT_EQ(posts.size(), 3u);
    std::set<std::string> titles;
    for (const json& post : posts)
        titles.insert(post["title"]["raw"].get<std::string>());
    // Three distinct titles among three posts: no row was posted twice.
    EXPECT_EQ(titles.size(), 3u);
}

} // namespace
} // namespace gleaner
