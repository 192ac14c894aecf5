// gleaner-cli as a user meets it: a real process, a real program folder, the loopback site.

#include "fixtures/DedeBackend.h"
#include "fixtures/ScriptBuiltPages.h"
#include "fixtures/TestSite.h"
#include "store/HistoryStore.h"
#include "support/TestSupport.h"
#include "text/Charset.h"
#include "text/Text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <functional>
#include <set>
#include <condition_variable>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

// Runs gleaner-cli as a separate process from the test-built binary folder, with stdout and stderr
// captured to files, against a loopback TestSite, and checks exit codes, stderr status lines,
// stdout rows and the files left in the program folder. RunCli starts each child, polls it and
// publishes its pid in gChild, so that a site handler running during the run can signal it. The
// GleanerCli fixture keeps the rules as ordered key/value pairs and writes them into the rules
// file before each run; tests edit them by index. Across the tests, 0 is a finished run, 1 a
// failure, 2 bad usage and 3 a run with failed pages or unsaved files. GleanerCliTasks adds a
// handler that records which task folders have requests in flight at once.
extern char** environ;

using namespace gleaner;
using gleaner::test::CommandOutput;
using gleaner::test::FileExists;
using gleaner::test::ReadFileBytes;
using gleaner::test::SiteRequest;
using gleaner::test::SiteResponse;
using gleaner::test::TempDir;
using gleaner::test::TestSite;
using gleaner::test::WriteFileBytes;

namespace {

using Strings = std::vector<std::string>;

// What one child run leaves behind: its exit status and the whole of what it wrote to stdout and
// stderr.
struct Outcome {
    int status = -1; // exit status; -1 when it did not exit normally
    std::string out, err;
    Strings ErrLines() const { return Lines(err); }
    Strings OutLines() const { return Lines(out); }
    // Splits on '\n' and drops any text after the last newline: "a\nb" gives {"a"}, and "a\n\n"
    // gives {"a", ""}.
    static Strings Lines(const std::string& text) {
        Strings lines;
        std::size_t start = 0;
        for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(text.substr(start, nl - start));
        return lines;
    }
};

// Pid of the child RunCli is waiting on, 0 when there is none. Site handlers read it while
// RunCli's thread is busy polling, hence the atomic.
std::atomic<pid_t> gChild{0};

// Starts gleaner-cli with args, passing this process's environment so ScopedEnv values reach it.
// It waits at most 30 s, killing the child on timeout, and then reads the captured output back
// from the files.
Outcome RunCli(const Strings& args) {
    TempDir io;
    const std::string outPath = io.File("out"), errPath = io.File("err");
    // Output goes to files, not pipes, so a chatty child cannot block on a full pipe while this
    // thread only polls waitpid.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string program = gleaner::test::BinDir() + "/gleaner-cli";
    // argv[0] is the program path. The pointers refer to program and args, which outlive the spawn
    // call, and the list ends in nullptr as posix_spawn requires.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    Outcome outcome;
    // If the start fails, the outcome keeps status -1 and empty output; the failure is recorded
    // and the test goes on.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        ADD_FAILURE() << "cannot start " << program;
        return outcome;
    }
    posix_spawn_file_actions_destroy(&actions);
    // Set before waiting, so a handler that is waiting for gChild to become non-zero can signal
    // this child.
    gChild = pid;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // With WNOHANG, waitpid returns 0 while the child still runs, so the loop can check the
    // deadline every 10 ms.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "gleaner-cli did not end";
            // The blocking waitpid after SIGKILL reaps the child and fills status. A killed child
            // fails WIFEXITED, so its status becomes -1.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Cleared so that no later handler signals a pid that is already reaped.
    gChild = 0;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = ReadFileBytes(outPath);
    outcome.err = ReadFileBytes(errPath);
    return outcome;
}

// Each test gets a fresh program folder and site. Tests change rules by position, so the order in
// SetUp matters: 1 is the end page, 2 the address prefix, 4 the content rule, 5 the folder name,
// and index 8 and beyond are pairs pushed by the test.
class GleanerCli : public ::testing::Test {
protected:
    void SetUp() override {
        // The end page is exclusive: start 1 and end 3 take list_1 and list_2, three items each,
        // so six rows.
        rules = {
            {"起始页", "1"},          {"结束页", "3"},       {"采集网址前面", site.Url("/list_")},
            {"采集网址结尾", ".html"}, {"内容页面规则", R"re(<a href="([^"]+)">([^<]+)</a>)re"},
            {"目录名", "news"},        {"是否保存网页", "1"}, {"即时保存", "1"},
        };
    }
    // Writes each pair as [key]value[/key] with CRLF and converts the UTF-8 text with FromUtf8,
    // because the CLI reads the rules file in the code page.
    void WriteRules() const {
        std::string utf8;
        for (const auto& [key, value] : rules)
            utf8 += "[" + key + "]" + value + "[/" + key + "]\r\n";
        WriteFileBytes(dir.File("采集配置.txt"), FromUtf8(utf8));
    }
    // Rewrites the rules file on every call, so edits to rules between runs take effect.
    Outcome Run() {
        WriteRules();
        return RunCli({"run", "--dir", dir.Path()});
    }

    TempDir dir;
    TestSite site;
    std::vector<std::pair<std::string, std::string>> rules;
};

// Expects one stderr line per page, then the end line and the totals. Each stdout row is a JSON
// array of 16 strings: the sequence number, the link, the title and thirteen empty columns.
TEST_F(GleanerCli, RunPrintsStatusLinesAndRowsAsJson) {
    const Outcome o = Run();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.ErrLines(), (Strings{"当前页1采集内容数量3", "当前页2采集内容数量3", "采集保存完毕",
                                     "共取得页面2个，失败0个，采集6条，未能保存文件0个"}));
    const Strings rows = o.OutLines();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], R"re(["1","/content/1_1.html","标题1_1","","","","","","","","","","","","",""])re");
    const std::string sixth = R"re(["6","/content/2_3.html","标题2_3",)re";
    EXPECT_EQ(rows[5].substr(0, sixth.size()), sixth);
    for (const char* folder : {"下载网页", "采集前保存备份", "采集完保存备份"})
        EXPECT_TRUE(std::filesystem::is_directory(dir.File(folder))) << folder;
    // The saved list page must be byte for byte what the site served for page 1.
    EXPECT_EQ(ReadFileBytes(dir.File("下载网页/news/1.html")), TestSite::ListPageHtml(1, 3, false));
    EXPECT_TRUE(FileExists(dir.File("下载网页/news/news.txt")));
    EXPECT_FALSE(std::filesystem::is_empty(dir.File("采集完保存备份")));
}

// The workbook is read back with Python's xlrd, so an error in our own reader cannot hide an error
// in our writer.
TEST_F(GleanerCli, ExportWritesTheRowsToAWorkbook) {
    const std::string book = dir.File("rows.xls");
    WriteRules();
    const Outcome o = RunCli({"run", "--dir", dir.Path(), "--export", book});
    ASSERT_EQ(o.status, 0) << o.err;
    // Read back by xlrd, independently of our writer: header 15, 1 .. 14, then columns 15, 1 .. 14.
    const std::string command = "/usr/bin/python3 -c 'import sys, xlrd; s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0); "
                                "print(s.name, s.nrows, s.row_values(0)[0], s.row_values(0)[1], s.row_values(1)[1], "
                                "s.row_values(1)[2])' " + book;
    const std::string printed = CommandOutput(command);
    // Expects 7 rows (header plus six), a header starting 15, 1, and first data row holding the
    // link and title in columns 1 and 2.
    EXPECT_EQ(printed, "Sheet1 7 15 1 /content/1_1.html 标题1_1\n");

    // An export path whose folder is missing fails the run with status 1, and stderr names the
    // path.
    const Outcome bad = RunCli({"run", "--dir", dir.Path(), "--export", dir.File("missing/rows.xls")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("missing"), std::string::npos) << bad.err;
}

TEST_F(GleanerCli, ExportFormatFollowsTheSuffix) {
    WriteRules();
    // The upper-case ".CSV" is accepted, so the suffix match ignores case.
    const std::string xlsx = dir.File("rows.xlsx"), csv = dir.File("rows.CSV");
    for (const std::string& file : {xlsx, csv}) {
        const Outcome o = RunCli({"run", "--dir", dir.Path(), "--export", file});
        ASSERT_EQ(o.status, 0) << o.err;
    }
    // openpyxl and the csv module, independently of our writers: header, then columns 15, 1 .. 14.
    const std::string command =
        "/usr/bin/python3 -c 'import sys, csv, openpyxl; "
        "s = openpyxl.load_workbook(sys.argv[1], read_only=True)[\"Sheet1\"]; x = list(s.iter_rows(values_only=True)); "
        "c = list(csv.reader(open(sys.argv[2], encoding=\"utf-8-sig\", newline=\"\"))); "
        "print(len(x), x[0][0], x[1][1], x[1][2], len(c), c[0][1], c[1][2])' " +
        xlsx + " " + csv;
    const std::string printed = CommandOutput(command);
    // Both files have 7 rows. Reading with utf-8-sig accepts the CSV with or without a byte-order
    // mark.
    EXPECT_EQ(printed, "7 15 /content/1_1.html 标题1_1 7 1 标题1_1\n");

    // Any other suffix, or none, is refused before anything runs.
    TempDir fresh;
    // "rows.xlsx.bak" is refused: only the final suffix counts.
    for (const char* name : {"rows.txt", "rows", "rows.xlsx.bak"}) {
        const Outcome bad = RunCli({"run", "--dir", fresh.Path(), "--export", fresh.File(name)});
        EXPECT_EQ(bad.status, 2) << name;
        EXPECT_NE(bad.err.find(".xlsx, .xls or .csv"), std::string::npos) << bad.err;
    }
    // Nothing is written into the fresh folder, which shows the refusal comes before any run
    // starts.
    EXPECT_TRUE(std::filesystem::is_empty(fresh.Path()));
}

TEST_F(GleanerCli, RowsAreEscapedJsonInUtf8) {
    site.Handle("/list_1.html", [](const SiteRequest&) {
        return SiteResponse{200, {}, FromUtf8("<a href=\"/q\">say \"hi\" \\ \t\x01 中文</a>")};
    });
    // An end page of 2 takes only list_1, the page replaced above.
    rules[1].second = "2";
    const Outcome o = Run();
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string first = R"re(["1","/q","say \"hi\" \\ \t\u0001 中文","",)re";
    EXPECT_EQ(o.OutLines().at(0).substr(0, first.size()), first);
}

// With two levels, the second-level rule takes content-page addresses from each list page, and the
// content rule then runs on each content page. Its one group fills the column after the sequence
// number.
TEST_F(GleanerCli, TwoLevelRunIsChosenByTheRules) {
    rules.push_back({"采集二级页面", "1"});
    rules.push_back({"二级页面规则", R"re(<a href="([^"]+)">)re"});
    // The /abs/ list page links to a content page by absolute address.
    rules[2].second = site.Url("/abs/list_");
    rules[1].second = "2";
    rules[4].second = R"re(<h1 class="title">([^<]+)</h1>)re";
    site.Handle("/abs/list_1.html", [this](const SiteRequest&) {
        return SiteResponse{200, {}, "<a href=\"" + site.Url("/content/1_2.html") + "\">"};
    });
    const Outcome o = Run();
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.OutLines(), (Strings{R"re(["1","标题1_2","","","","","","","","","","","","","",""])re"}));
    EXPECT_TRUE(FileExists(dir.File("下载网页/news/11.html")));
}

// End page 10 with one download at a time, so page 3 does not start until page 2 is answered.
TEST_F(GleanerCli, InterruptStopsAtTheNextPageStep) {
    rules[1].second = "10";
    rules.push_back({"同时下载", "1"}); // page 2 is the page being taken when Ctrl-C comes
    site.Handle("/list_2.html", [](const SiteRequest&) {
        // Waits up to 5 s for RunCli to publish the child's pid before sending SIGINT.
        for (int i = 0; i < 500 && gChild == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(gChild, SIGINT);
        // Give the signal time to land before page 2 is answered and page 3 would begin (a page
        // nearly there is still let finish).
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return SiteResponse{200, {}, TestSite::ListPageHtml(2, 3, false)};
    });
    const Outcome o = Run();
    // An interrupted run exits 1 with the stop line, yet pages 1 and 2 are complete in the totals
    // and on stdout.
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.ErrLines(), (Strings{"当前页1采集内容数量3", "当前页2采集内容数量3", "采集已停止",
                                     "共取得页面2个，失败0个，采集6条，未能保存文件0个"}));
    EXPECT_EQ(o.OutLines().size(), 6u) << "page 2 is finished and its rows are printed";
}

// [模拟人工] 1 lists the pages through the hidden browser. End page 4 gives pages 1 to 3, so 9 rows.
TEST_F(GleanerCli, BrowserModesTakePagesThroughAHiddenBrowser) {
    // ViaBrowser: the hidden browser shows each list page and the run downloads the address it shows.
    rules.push_back({"模拟人工", "1"});
    rules.push_back({"延迟时间", "1"}); // the pane needs the wait to show the page before its address is read
    rules[1].second = "4";
    Outcome o = Run();
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.OutLines().size(), 9u) << o.err;
    EXPECT_NE(o.err.find("当前页3采集内容数量3"), std::string::npos) << o.err;

    // ClickNext: page k is the one the (k-1)-th click on "下一页" led to.
    site.Handle("/paged/*", [](const SiteRequest& r) {
        // atoi stops at ".html": "/paged/list_2.html" gives n = 2, and that page links to
        // list_3.html as the next page.
        const int n = std::atoi(r.path.substr(std::string("/paged/list_").size()).c_str());
        std::string html = "<html><head><meta charset=\"utf-8\"></head><body>";
        html += "<a href=\"/content/" + std::to_string(n) + "_1.html\">标题" + std::to_string(n) + "</a>";
        html += "<a href=\"/paged/list_" + std::to_string(n + 1) + ".html\">下一页</a></body></html>";
        return SiteResponse{200, {{"Content-Type", "text/html; charset=utf-8"}}, html};
    });
    // Index 8 is the [模拟人工] pair pushed above; 2 switches to following the next-page link.
    rules[8].second = "2";
    rules[2].second = site.Url("/paged/list_");
    // Limited to /content/ links, so the next-page link never becomes a row.
    rules[4].second = R"re(<a href="(/content/[^"]+)">([^<]+)</a>)re";
    rules.push_back({"翻页关键字", "下一页"});
    o = Run();
    ASSERT_EQ(o.status, 0) << o.err;
    const Strings rows = o.OutLines();
    ASSERT_EQ(rows.size(), 3u) << o.err;
    for (int k = 1; k <= 3; ++k)
        EXPECT_NE(rows[k - 1].find("/content/" + std::to_string(k) + "_1.html"), std::string::npos) << rows[k - 1];
}

// [渲染页面] 0 takes the page as downloaded, which holds no item. With 1, the page after its scripts
// ran and three scrolls gives 9 rows.
TEST_F(GleanerCli, TheHiddenBrowserTakesPagesAsItsScriptsBuiltThem) {
    gleaner::test::ServeScriptBuiltPages(site);
    rules[1].second = "2";
    rules[2].second = site.Url("/js/scroll_");
    rules[4].second = R"re(<a href="/js/content/[^"]+">([^<]+)</a>)re";
    rules.push_back({"模拟人工", "1"});
    rules.push_back({"延迟时间", "1"});
    rules.push_back({"滚动次数", "3"});
    rules.push_back({"渲染页面", "0"});
    Outcome o = Run();
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.out.empty()) << "the page as downloaded has no item";

    rules.back().second = "1";
    o = Run();
    ASSERT_EQ(o.status, 0) << o.err;
    const Strings rows = o.OutLines();
    ASSERT_EQ(rows.size(), 9u) << o.err;
    EXPECT_EQ(rows[0].rfind(R"re(["1","标题1_1",)re", 0), 0u) << rows[0];
    EXPECT_EQ(rows[8].rfind(R"re(["9","标题1_more_3_2",)re", 0), 0u) << rows[8];
    const std::string saved = ReadFileBytes(dir.File("下载网页/news/1.html"));
    // The saved copy begins with a UTF-8 meta, so the run saves the page the browser built.
    EXPECT_EQ(saved.rfind("<html><head><meta charset=\"utf-8\">", 0), 0u) << saved.substr(0, 100);
}

// Sets an environment variable for the programs started while it lives.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
    ~ScopedEnv() { ::unsetenv(name_); }

private:
    const char* name_;
};

// Each case points the module variable at an unusable file and expects status 1. It also expects
// stderr to name the path, the reason and a package to install, and no request to the site: the
// module is checked before any fetch.
TEST_F(GleanerCli, BrowserRunWithoutAUsableBrowserModuleSaysWhatIsMissing) {
    const std::string missing = dir.File("nowhere/libgleaner-browser.so");
    const std::string notElf = dir.File("text.so");
    WriteFileBytes(notElf, "not a library");
    // A real shared library from the build that lacks the entry symbol.
    const std::string noEntry = gleaner::test::BinDir() + "/libvcode.so";
    struct Case {
        std::string module, mode, flag, says;
    };
    const std::vector<Case> cases = {
        {missing, "1", "", "which is not there"}, {missing, "2", "", "which is not there"},
        {missing, "0", "--publish", "which is not there"}, {notElf, "1", "", "cannot be used"},
        {noEntry, "1", "", "no entry point gleaner_browser_module"},
    };
    // Pushed once with an empty value; each case sets its mode through rules.back().
    rules.push_back({"模拟人工", ""});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module + " [模拟人工]" + c.mode + " " + c.flag);
        const ScopedEnv env("GLEANER_BROWSER_MODULE", c.module);
        rules.back().second = c.mode;
        WriteRules();
        site.ClearRequests();
        Strings args{"run", "--dir", dir.Path()};
        if (!c.flag.empty())
            args.push_back(c.flag);
        const Outcome o = RunCli(args);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find(c.module), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("libqt6webenginewidgets6"), std::string::npos) << o.err;
        EXPECT_TRUE(o.out.empty()) << o.out;
        EXPECT_TRUE(site.Requests().empty()) << "nothing is fetched before the browser is there";
    }

    // A Direct run never looks for the module.
    const ScopedEnv env("GLEANER_BROWSER_MODULE", missing);
    // Mode 0 with the same missing module still runs and prints all six rows.
    rules.back().second = "0";
    const Outcome o = Run();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.OutLines().size(), 6u) << o.err;

    // Nor does publishing to WordPress (here a site that is none: the pass says so and fails).
    WriteFileBytes(dir.File("发布配置.txt"),
                   FromUtf8("[发布目标]WordPress[/发布目标]\r\n[WordPress网址]" + site.Url("") +
                            "[/WordPress网址]\r\n[WordPress用户]u[/WordPress用户]\r\n[应用密码]p[/应用密码]"));
    // The publish settings point at the test site, which is not the expected back end. Publishing
    // fails with status 1, the rows are still printed, and the module is never looked for.
    const Outcome published = RunCli({"run", "--dir", dir.Path(), "--publish"});
    EXPECT_EQ(published.status, 1) << published.err;
    EXPECT_EQ(published.err.find(missing), std::string::npos) << published.err;
    EXPECT_NE(published.err.find("发布失败了！地址不是WordPress"), std::string::npos) << published.err;
    EXPECT_EQ(published.OutLines().size(), 6u) << published.err;
}

TEST_F(GleanerCli, ARunWithFailedPagesOrUnsavedFilesExitsThree) {
    site.Handle("/list_2.html", [](const gleaner::test::SiteRequest&) {
        return gleaner::test::SiteResponse{404, {}, "gone"};
    });
    // With no retries, the 404 on page 2 fails at once: exit 3, and the totals count it as failed.
    rules.push_back({"重试次数", "0"});
    Outcome o = Run();
    EXPECT_EQ(o.status, 3) << o.err;
    EXPECT_EQ(o.ErrLines(), (Strings{"当前页1采集内容数量3", "当前页2下载失败(HTTP 404)", "采集保存完毕",
                                     "共取得页面1个，失败1个，采集3条，未能保存文件0个"}));

    // Files that cannot be written: a folder stands where the result text file goes.
    site.Handle("/list_2.html", [](const gleaner::test::SiteRequest&) {
        return gleaner::test::SiteResponse{200, {}, "no rows"};
    });
    // A folder now stands at the path of the result text file left by the first run, so every
    // write of it fails.
    std::filesystem::remove(dir.File("下载网页/news/news.txt"));
    std::filesystem::create_directories(dir.File("下载网页/news/news.txt"));
    o = Run();
    EXPECT_EQ(o.status, 3) << o.err;
    // Page 2 now answers with no matches, so 3 rows are taken and 2 files go unsaved; the exit is
    // still 3.
    EXPECT_EQ(o.ErrLines().back(), "共取得页面2个，失败0个，采集3条，未能保存文件2个");
    EXPECT_EQ(o.ErrLines()[o.ErrLines().size() - 2], "采集完毕，但有文件未能保存");
}

// A FIFO in place of the rules file is refused by its type before anything opens it, so the run
// cannot block, and nothing is fetched.
TEST_F(GleanerCli, ARulesFileThatIsNoFileIsRefusedAtOnce) {
    const std::string rulesFile = dir.File("采集配置.txt");
    std::filesystem::remove(rulesFile);
    ASSERT_EQ(::mkfifo(rulesFile.c_str(), 0600), 0);
    const Outcome o = RunCli({"run", "--dir", dir.Path()});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.ErrLines(), (Strings{"采集配置.txt不是普通文件"}));
    EXPECT_TRUE(site.Requests().empty());
}

// "../outside" would leave the program folder. It is refused with status 1 and nothing is created
// there.
TEST_F(GleanerCli, RefusesAHostileFolderName) {
    rules[5].second = "../outside";
    Outcome o = Run();
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.ErrLines(), (Strings{"目录名不合法，采集已停止"}));
    EXPECT_FALSE(std::filesystem::exists(dir.File("../outside")));
}

// Each bad command line exits 2 with a message on stderr. Every --help exits 0 with the usage on
// stdout.
TEST(GleanerCliUsage, BadUsageExitsTwoAndHelpExitsZero) {
    TempDir dir;
    const std::vector<Strings> bad = {
        {},
        {"collect"},
        {"run", "--bogus"},
        {"run", "--dir"},
        {"run", "--dir", dir.File("missing")},
        {"match", "--pattern", "x"},
        {"match", "--pattern", "x", "--rule", "k", "page.html"},
        {"match", "page.html"},
        {"match", "--charset", "foo", "--pattern", "x", "page.html"},
        {"match", "--pattern", "x", "--charset"},
        {"get"},
        {"get", "a", "b"},
        {"get", "--retries", "x", "a"},
        {"get", "--retries"},
        {"get", "--bogus", "a"},
    };
    for (const Strings& args : bad) {
        const Outcome o = RunCli(args);
        EXPECT_EQ(o.status, 2) << (args.empty() ? "" : args[0]) << " " << args.size();
        EXPECT_FALSE(o.err.empty());
    }
    for (const Strings& args : std::vector<Strings>{{"--help"}, {"run", "--help"}, {"match", "--help"}, {"get", "--help"}}) {
        const Outcome o = RunCli(args);
        EXPECT_EQ(o.status, 0);
        EXPECT_NE(o.out.find("Usage: gleaner-cli"), std::string::npos) << args.back();
    }
}

// Each match prints as a JSON array: the whole match, then every group, with "" for a group that
// took no part.
TEST(GleanerCliMatch, PrintsEveryMatchWithAllGroups) {
    TempDir dir;
    const std::string page = dir.File("page.html");
    WriteFileBytes(page, FromUtf8("<b>一</b><i>二</i><B>三</B>"));
    WriteFileBytes(dir.File("采集配置.txt"), FromUtf8("[内容页面规则]<(b|i)>([^<]+)</(b)?[/内容页面规则]"));

    Outcome o = RunCli({"match", "--dir", dir.Path(), "--rule", "内容页面规则", page});
    EXPECT_EQ(o.status, 0) << o.err;
    // "<B>三</B" is matched by (b|i), so matching ignores case.
    EXPECT_EQ(o.OutLines(), (Strings{R"re(["<b>一</b","b","一","b"])re", R"re(["<i>二</","i","二",""])re",
                                     R"re(["<B>三</B","B","三","B"])re"}));

    o = RunCli({"match", "--pattern", "<u>(x)", page});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");

    o = RunCli({"match", "--pattern", "([a-", page});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("gleaner-cli:"), std::string::npos);

    // A runaway pattern: what was found before the engine gave up is printed, and stderr says so.
    const std::string runaway = dir.File("runaway.html");
    // Forty a's ending in "!" make (a+)+ backtrack past the engine's limit. The two earlier
    // matches are still printed with exit 0, and stderr says the engine gave up.
    WriteFileBytes(runaway, "ab aab " + std::string(40, 'a') + "!");
    o = RunCli({"match", "--pattern", "(a+)+(?:b|$)", runaway});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.OutLines(), (Strings{R"(["ab","a"])", R"(["aab","aa"])"}));
    EXPECT_NE(o.err.find("gave up"), std::string::npos) << o.err;

    // An unknown rule name and a missing page each exit 1.
    EXPECT_EQ(RunCli({"match", "--dir", dir.Path(), "--rule", "没有", page}).status, 1);
    EXPECT_EQ(RunCli({"match", "--pattern", "x", dir.File("missing.html")}).status, 1);

    // The page is read whole, as runs read pages: a zero byte ends nothing.
    const std::string zero = dir.File("zero.html");
    // The length 17 keeps the embedded zero byte in the string.
    WriteFileBytes(zero, std::string("<b>1</b>\0<b>2</b>", 17));
    o = RunCli({"match", "--pattern", "<b>(\\d)</b>", zero});
    EXPECT_EQ(o.OutLines(), (Strings{R"(["<b>1</b>","1"])", R"(["<b>2</b>","2"])"}));
    // Something that is no file is refused at once instead of waited on.
    const std::string fifo = dir.File("fifo.html");
    // As with the rules file, a FIFO page is refused by type rather than opened and waited on.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    o = RunCli({"match", "--pattern", "x", fifo});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("not a regular file"), std::string::npos) << o.err;
}

// Selector patterns: css: and xpath: print one value per match, ::attr(href) an attribute and
// ::html inner markup. between:A|B prints the text between two literals, and a selector with no
// match prints nothing.
TEST(GleanerCliMatch, SelectorsPrintAValueALineAndFieldsARow) {
    TempDir dir;
    const std::string page = dir.File("page.html");
    WriteFileBytes(page, FromUtf8("<title>列表</title><ul><li><a href=\"/1\">一</a> <i>x</i></li>"
                                  "<li><a href=\"/2\">二</a></li></ul>"));
    const struct {
        const char* pattern;
        Strings lines;
    } cases[] = {
        {"css:li a", {R"(["一"])", R"(["二"])"}},
        {"css:a::attr(href)", {R"(["/1"])", R"(["/2"])"}},
        {"css:li::html", {R"(["<a href=\"/1\">一</a> <i>x</i>"])", R"(["<a href=\"/2\">二</a>"])"}},
        {"xpath:count(//li)", {R"(["2"])"}},
        {"between:<title>|</title>", {R"(["列表"])"}},
        {"css:table", {}},
    };
    for (const auto& c : cases) {
        const Outcome o = RunCli({"match", "--pattern", c.pattern, page});
        EXPECT_EQ(o.status, 0) << c.pattern << o.err;
        EXPECT_EQ(o.OutLines(), c.lines) << c.pattern;
    }
    // A malformed selector exits 1, and the message names the character where it went wrong.
    Outcome o = RunCli({"match", "--pattern", "css:li[", page});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("第4个字符"), std::string::npos) << o.err;

    // Each field-rule line N=selector fills column N of a 15-column row. A line without "=" is
    // reported by its line number and skipped.
    WriteFileBytes(dir.File("采集配置.txt"), FromUtf8("[字段规则]1=css:title\r\n3=xpath://a/@href\r\nbad line[/字段规则]"));
    o = RunCli({"match", "--dir", dir.Path(), "--rule", "字段规则", page});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.OutLines(), (Strings{R"(["列表","","/1","","","","","","","","","","","",""])"}));
    EXPECT_NE(o.err.find("第3行缺少"), std::string::npos) << o.err;

    // With a [列表项规则], each li is one item, and ./a/@href is evaluated within each item, so there
    // is one row per li.
    WriteFileBytes(dir.File("采集配置.txt"),
                   FromUtf8("[字段规则]2=css:a\r\n1=xpath:./a/@href[/字段规则][列表项规则]css:li[/列表项规则]"));
    o = RunCli({"match", "--dir", dir.Path(), "--rule", "字段规则", page});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.OutLines(), (Strings{R"(["/1","一","","","","","","","","","","","","",""])",
                                     R"(["/2","二","","","","","","","","","","","","",""])"}));
}

// Pages are decoded before matching. A UTF-8 meta, no declaration at all, or a UTF-16LE byte-order
// mark each lead to the same single match.
TEST(GleanerCliMatch, DecodesTheSavedPageBeforeMatching) {
    // The rules file is in the code page; the saved pages are as their servers sent them.
    TempDir dir;
    const std::string rules = dir.File("采集配置.txt");
    const std::string rule = "[内容页面规则]<h1>标题：([^<]+)</h1>[/内容页面规则]";
    WriteFileBytes(rules, FromUtf8(rule));
    const std::string body = "<body><h1>标题：无缘清华北大</h1></body>";
    const Strings found = {R"(["<h1>标题：无缘清华北大</h1>","无缘清华北大"])"};
    const std::string utf8Page = dir.File("utf8.html"), bare = dir.File("bare.html"), utf16 = dir.File("utf16.html"),
                      big5 = dir.File("big5.html");
    WriteFileBytes(utf8Page, "<head><meta charset=\"utf-8\"></head>" + body);
    WriteFileBytes(bare, body);
    Bytes utf16Bytes;
    ASSERT_TRUE(ConvertCharset("UTF-8", "UTF-16LE", body, utf16Bytes));
    WriteFileBytes(utf16, "\xFF\xFE" + utf16Bytes);
    Bytes big5Bytes;
    ASSERT_TRUE(ConvertCharset("UTF-8", "BIG5", "<h1>標題：無緣清華</h1>", big5Bytes));
    WriteFileBytes(big5, big5Bytes);

    for (const std::string& page : {utf8Page, bare, utf16}) {
        const Outcome o = RunCli({"match", "--dir", dir.Path(), "--rule", "内容页面规则", page});
        EXPECT_EQ(o.status, 0) << page << o.err;
        EXPECT_EQ(o.OutLines(), found) << page;
    }
    // As saved, the UTF-8 bytes hold no code-page literal.
    Outcome o = RunCli({"match", "--dir", dir.Path(), "--rule", "内容页面规则", "--charset", "原样", utf8Page});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
    // Only its server knew this page's charset.
    o = RunCli({"match", "--charset", "BIG5", "--pattern", "<h1>標題：([^<]+)</h1>", big5});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.OutLines(), (Strings{R"(["<h1>標題：無緣清華</h1>","無緣清華"])"}));

    // The folder's [网页编码] counts unless --charset is given.
    WriteFileBytes(rules, FromUtf8(rule + "[网页编码]原样[/网页编码]"));
    EXPECT_EQ(RunCli({"match", "--dir", dir.Path(), "--rule", "内容页面规则", utf8Page}).out, "");
    o = RunCli({"match", "--dir", dir.Path(), "--rule", "内容页面规则", "--charset", "自动", utf8Page});
    EXPECT_EQ(o.OutLines(), found);
    o = RunCli({"match", "--dir", dir.Path(), "--rule", "内容页面规则", "--charset=", utf8Page});
    EXPECT_EQ(o.OutLines(), found);

    WriteFileBytes(rules, FromUtf8(rule + "[网页编码]foo[/网页编码]"));
    o = RunCli({"match", "--dir", dir.Path(), "--rule", "内容页面规则", utf8Page});
    // An unsupported charset in the rules file fails the run with status 1. The same mistake on
    // the command line is bad usage with status 2.
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("网页编码不支持：foo"), std::string::npos) << o.err;
    o = RunCli({"match", "--dir", dir.Path(), "--pattern", "x", "--charset", "utf-9", utf8Page});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("utf-9"), std::string::npos) << o.err;
}

// get writes the body as received and exits 0 with nothing on stderr.
TEST(GleanerCliGet, WritesTheBodyAsReceivedAndSaysWhyARequestFailed) {
    TestSite site;
    Outcome o = RunCli({"get", site.Url("/list_4.html")});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, TestSite::ListPageHtml(4, 3, false));
    EXPECT_EQ(o.err, "");

    const struct {
        Strings args;
        std::string reason;
        std::size_t requests;
    } failures[] = {
        {{"get", "--retries", "0", site.RawUrl("/raw/close")}, "连接中断", 1},
        {{"get", "--retries=1", site.RawUrl("/raw/early-close")}, "连接中断", 2},
        {{"get", site.Url("/status?code=404")}, "HTTP 404", 1},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.args.back());
        site.ClearRequests();
        o = RunCli(f.args);
        EXPECT_EQ(o.status, 3);
        EXPECT_EQ(o.out, ""); // an error page is not written
        EXPECT_EQ(o.err, "gleaner-cli: " + f.args.back() + ": " + f.reason + "\n");
        EXPECT_EQ(site.RawRequests().size() + site.Requests().size(), f.requests);
    }
}

} // namespace

// The pipeline's pieces in gleaner-cli: publishing after a completed run, and the history command.
namespace {

// Publish settings for the test back end: account admin, column 2, and afterRun as the after-run
// flag.
void WritePublishSettings(const TempDir& dir, const gleaner::test::DedeBackend& backend, const char* afterRun) {
    WriteFileBytes(dir.File("发布配置.txt"),
                   FromUtf8("[后台网址编辑框]" + backend.AdminUrl() + "[/后台网址编辑框]\r\n[后台账号编辑框]admin[/后台账号编辑框]\r\n"
                            "[后台密码编辑框]admin[/后台密码编辑框]\r\n[栏目ID编辑框]2[/栏目ID编辑框]\r\n"
                            "[采集后发布]" + afterRun + "[/采集后发布]"));
}

} // namespace

// A completed run with the after-run flag publishes all six rows.
TEST_F(GleanerCli, PublishAfterRunFollowsACompletedRunOnly) {
    gleaner::test::DedeBackend backend(gleaner::test::DedeBackend::Edition::Utf8);
    WritePublishSettings(dir, backend, "1");
    Outcome o = Run();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("发布成功6条"), std::string::npos) << o.err;
    EXPECT_EQ(backend.Articles().size(), 6u);

    // A refused run publishes nothing.
    rules[5].second = "../outside";
    o = Run();
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("目录名不合法，采集已停止"), std::string::npos) << o.err; // beside the browser's own lines
    EXPECT_EQ(o.err.find("正在准备发布"), std::string::npos) << o.err;
    // The post count stays at 6, so the refused run sent nothing.
    EXPECT_EQ(backend.ArticlePosts().size(), 6u);
}

// The rules and result file are in the code page and the site is UTF-8. End page 2 takes one list
// page of three items, so three articles are published.
TEST_F(GleanerCli, AUtf8SiteReadsRightFromTheRowsToThePublishedArticle) {
    // A UTF-8 site, rules in the GBK rules file with Chinese literals, two levels deep.
    gleaner::test::DedeBackend backend(gleaner::test::DedeBackend::Edition::Gbk);
    WritePublishSettings(dir, backend, "1");
    rules = {
        {"采集二级页面", "1"}, {"起始页", "1"}, {"结束页", "2"}, {"采集网址前面", site.Url("/utf8/list_")},
        {"采集网址结尾", ".html"}, {"二级页面规则", R"re(<a href="([^"]+)">标题)re"},
        {"内容页面规则", R"re(<h1 class="title">(标题[^<]+)</h1>\s*<div class="body">([^<]+)</div>)re"},
        {"目录名", "新闻"}, {"即时保存", "1"},
    };
    const std::string book = dir.File("rows.xls");
    WriteRules();
    const Outcome o = RunCli({"run", "--dir", dir.Path(), "--export", book});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.OutLines().front(),
              R"(["1","标题1_1","正文1_1：采集测试内容。","","","","","","","","","","","","",""])");
    // The result text file starts with the first two titles, each followed by "|,|", in code-page
    // bytes.
    EXPECT_EQ(ReadFileBytes(dir.File("下载网页/新闻/新闻.txt")).rfind(FromUtf8("标题1_1|,|标题1_2|,|"), 0), 0u);

    const std::string command =
        "/usr/bin/python3 -c 'import sys, xlrd; s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0); "
        "print(s.row_values(1)[1], s.row_values(1)[2])' " + book;
    const std::string printed = CommandOutput(command);
    EXPECT_EQ(printed, "标题1_1 正文1_1：采集测试内容。\n");

    // The GBK edition of the back end decodes what arrived in its charset.
    const auto articles = backend.Articles();
    ASSERT_EQ(articles.size(), 3u) << o.err;
    EXPECT_EQ(articles[0].Field("title"), "标题1_1");
    EXPECT_EQ(articles[0].Field("body"), "正文1_1：采集测试内容。");
}

// Looking at an empty folder says "none yet" and creates no store. Forgetting a folder that was
// never collected exits 1.
TEST(GleanerCliHistory, ShowsAndForgetsEachPart) {
    TempDir dir;
    const std::string store = dir.File("采集记录.db");
    Outcome o = RunCli({"history", "--dir", dir.Path()});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("none yet"), std::string::npos) << o.out;
    EXPECT_FALSE(FileExists(store)) << "looking does not create a store";
    EXPECT_EQ(RunCli({"history", "--dir", dir.Path(), "--forget", "news"}).status, 1);

    {
        // Scoped so the store closes before the CLI opens the same file.
        HistoryStore history;
        ASSERT_EQ(history.Open(store), "");
        ASSERT_TRUE(history.Remember("news", {"http://a/1", "http://a/2"}));
        ASSERT_TRUE(history.Remember("新闻"_t, {RowFingerprint({"标题"_t})}));
        ASSERT_TRUE(history.RememberPublished("http://b/dede", "3", ArticleFingerprint("T", "B"), "ok"));
    }
    o = RunCli({"history", "--dir", dir.Path()});
    EXPECT_EQ(o.status, 0) << o.err;
    const Strings lines = o.OutLines();
    // Six lines: a heading, the folder section and its two entries, then the back-end section and
    // its one entry.
    ASSERT_EQ(lines.size(), 6u) << o.out;
    EXPECT_EQ(lines[1], "collected items per folder ([目录名]):");
    EXPECT_EQ(lines[2].rfind("  news\t2 items\tfirst ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("  新闻\t1 items\tfirst ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], "published articles per back end and column:");
    EXPECT_EQ(lines[5].rfind("  http://b/dede\tcolumn 3\t1 articles\tfirst ", 0), 0u) << lines[5];

    o = RunCli({"history", "--dir", dir.Path(), "--forget", "新闻"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.OutLines(), (Strings{"forgetting 1 items collected under folder '新闻'", "forgot 1 items"}));
    o = RunCli({"history", "--dir", dir.Path(), "--forget", "新闻"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("no items collected under folder '新闻'"), std::string::npos) << o.err;
    o = RunCli({"history", "--dir", dir.Path(), "--forget-published"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.OutLines(),
              (Strings{"forgetting 1 published articles of 1 back-end columns", "forgot 1 published articles"}));

    HistoryStore history;
    ASSERT_EQ(history.Open(store), "");
    // Forgetting 新闻 leaves news and its two addresses. Forgetting published articles leaves no
    // back end.
    EXPECT_TRUE(history.Contains("news", "http://a/2"));
    EXPECT_EQ(history.Folders().size(), 1u);
    EXPECT_TRUE(history.Backends().empty());

    // --forget without a name, an unknown flag, and the two forget flags together are bad usage.
    for (const Strings& bad : {Strings{"history", "--forget"}, Strings{"history", "--bogus"},
                               Strings{"history", "--forget", "news", "--forget-published"}})
        EXPECT_EQ(RunCli(bad).status, 2) << bad.back();
    EXPECT_EQ(RunCli({"history", "--help"}).status, 0);
}

// A store that is not a database is reported with status 1 by both the view and the forget, and
// its bytes are left unchanged.
TEST(GleanerCliHistory, AnUnusableStoreIsReportedAndKept) {
    TempDir dir;
    const std::string garbage(4096, 'z');
    WriteFileBytes(dir.File("采集记录.db"), garbage);
    for (const Strings& args : {Strings{"history", "--dir", dir.Path()},
                                Strings{"history", "--dir", dir.Path(), "--forget-published"}}) {
        const Outcome o = RunCli(args);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("采集记录不可用：文件已损坏"), std::string::npos) << o.err;
    }
    EXPECT_EQ(ReadFileBytes(dir.File("采集记录.db")), garbage);
}

// Tasks: folders under 采集任务 with rules of their own, listed, run one by name or all through the queue.
class GleanerCliTasks : public ::testing::Test {
protected:
    // Rules of a task whose list pages are /t/SLUG/list_N.html (two pages of three items).
    void WriteTaskRules(const std::string& folder, const std::string& slug) const {
        // Also used with the program folder itself, which then gets rules of its own.
        std::filesystem::create_directories(folder);
        // An end page of 3 takes list_1 and list_2.
        const std::string utf8 = "[起始页]1[/起始页][结束页]3[/结束页][采集网址前面]" + site.Url("/t/" + slug + "/list_") +
                                 "[/采集网址前面][采集网址结尾].html[/采集网址结尾]"
                                 R"re([内容页面规则]<a href="([^"]+)">([^<]+)</a>[/内容页面规则])re"
                                 "[目录名]news[/目录名][即时保存]1[/即时保存]";
        WriteFileBytes(folder + "/采集配置.txt", FromUtf8(utf8));
    }
    std::string Task(const std::string& name) const { return dir.File("采集任务/" + name); }
    void SetUp() override {
        // "/t/b/list_2.html" gives rest "b/list_2.html", slug "b" and page 2; the +5 skips
        // "list_".
        site.Handle("/t/*", [this](const SiteRequest& request) {
            const std::string rest = request.path.substr(3); // SLUG/list_N.html
            const std::string slug = rest.substr(0, rest.find('/'));
            const int page = std::atoi(rest.c_str() + rest.find("list_") + 5);
            {
                std::unique_lock<std::mutex> lock(mutex);
                // A slug can appear more than once while its pages download ahead. The distinct
                // set counts tasks, not requests, in mostAtOnce.
                inFlight.push_back(slug);
                std::set<std::string> distinct(inFlight.begin(), inFlight.end());
                mostAtOnce = std::max(mostAtOnce, distinct.size());
                // Wakes a first task waiting for a partner. met stays true once any wait has
                // succeeded, and the 20 s bound keeps a lone task from hanging.
                changed.notify_all();
                // The first two tasks to arrive wait for each other: two run at once.
                if (pairUp && arrived.insert(slug).second && arrived.size() <= 2)
                    met = changed.wait_for(lock, std::chrono::seconds(20), [this] { return arrived.size() >= 2; }) || met;
            }
            SiteResponse response{200, {{"Content-Type", "text/html; charset=gbk"}},
                                  TestSite::ListPageHtml(page, 3, false)};
            // Removes one entry for this request, the one pushed above, before answering.
            std::lock_guard<std::mutex> lock(mutex);
            inFlight.erase(std::find(inFlight.begin(), inFlight.end(), slug));
            return response;
        });
    }

    TempDir dir;
    TestSite site;
    // Guards inFlight, arrived, mostAtOnce and met, which handlers write while a run goes on and
    // the test reads after it.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> inFlight;
    std::set<std::string> arrived;
    std::size_t mostAtOnce = 0;
    bool pairUp = false; // the first two tasks to ask wait for each other
    bool met = false;
};

// Lists four lines: the default task (the program folder, here without rules), then the task
// folders ordered by their names' bytes, so 乙 comes first and 无规则 second.
TEST_F(GleanerCliTasks, TasksAreListedAndOneRunsByName) {
    WriteTaskRules(Task("甲"), "a");
    WriteTaskRules(Task("乙"), "b");
    std::filesystem::create_directories(Task("无规则"));
    Outcome listed = RunCli({"tasks", "--dir", dir.Path()});
    ASSERT_EQ(listed.status, 0) << listed.err;
    Strings lines = listed.OutLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "{\"name\":\"默认任务\",\"folder\":\"" + dir.Path() +
                            "\",\"rules\":false,\"last_run\":null,\"last_rows\":0,\"last_outcome\":null,\"rows\":0,"
                            "\"monitoring\":false,\"next_run\":null}");
    EXPECT_NE(lines[2].find("\"name\":\"无规则\""), std::string::npos); // in the bytes' order
    EXPECT_NE(lines[2].find("\"rules\":false"), std::string::npos);

    site.ClearRequests();
    // --dir before the command is accepted. Only 乙's pages are asked for, and output lands only in
    // its folder.
    const Outcome run = RunCli({"--dir", dir.Path(), "run", "--task", "乙"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.OutLines().size(), 6u);
    std::set<std::string> asked; // downloads ahead: in either order
    for (const SiteRequest& request : site.Requests())
        asked.insert(request.path);
    EXPECT_EQ(asked, (std::set<std::string>{"/t/b/list_1.html", "/t/b/list_2.html"}));
    EXPECT_TRUE(FileExists(Task("乙") + "/下载网页/news/news.txt"));
    EXPECT_FALSE(std::filesystem::exists(Task("甲") + "/下载网页"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("下载网页")));

    lines = RunCli({"tasks", "--dir", dir.Path()}).OutLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[1].find("\"name\":\"乙\""), std::string::npos);
    // After the run, the listing shows 乙's last row count, its outcome, and a last-run time that
    // is no longer null.
    EXPECT_NE(lines[1].find("\"last_rows\":6,\"last_outcome\":\"完成\",\"rows\":6"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[1].find("\"last_run\":null"), std::string::npos);

    // A name that is no task: bad usage, said, nothing fetched.
    site.ClearRequests();
    // "..", the tasks folder itself and an unknown name are each bad usage, and nothing is
    // fetched.
    for (const char* name : {"丙", "..", "采集任务"}) {
        const Outcome missing = RunCli({"run", "--dir", dir.Path(), "--task", name});
        EXPECT_EQ(missing.status, 2) << name;
        EXPECT_NE(missing.err.find(std::string("no task named '") + name + "'"), std::string::npos) << missing.err;
    }
    EXPECT_TRUE(site.Requests().empty());
    // --task with --all, and --all with --export, are bad usage.
    EXPECT_EQ(RunCli({"run", "--dir", dir.Path(), "--task", "甲", "--all"}).status, 2);
    EXPECT_EQ(RunCli({"run", "--dir", dir.Path(), "--all", "--export", dir.File("x.csv")}).status, 2);
}

// The program folder has rules of its own plus three tasks, with at most two tasks at once. pairUp
// makes the first two to arrive wait for each other, so met proves two ran together and mostAtOnce
// proves no third joined them.
TEST_F(GleanerCliTasks, AllRunsEveryTaskWithinTheLimitAndGivesTheWorstStatus) {
    WriteTaskRules(dir.Path(), "d");
    for (const char* slug : {"a", "b", "c"})
        WriteTaskRules(Task(std::string("任务") + slug), slug);
    WriteFileBytes(dir.File("程序设置.txt"), FromUtf8("[同时运行任务]2[/同时运行任务]"));
    pairUp = true;
    Outcome all = RunCli({"run", "--dir", dir.Path(), "--all"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_TRUE(met) << "two tasks ran at once";
    EXPECT_EQ(mostAtOnce, 2u);
    Strings lines = all.OutLines();
    // Four result lines: the default task, then 任务a, 任务b and 任务c.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "{\"task\":\"任务a\",\"status\":0,\"outcome\":\"完成\",\"pages_taken\":2,\"pages_failed\":0,"
                        "\"rows\":6,\"files_not_saved\":0}");
    for (const char* slug : {"a", "b", "c"})
        EXPECT_TRUE(FileExists(Task(std::string("任务") + slug) + "/下载网页/news/news.txt")) << slug;
    EXPECT_TRUE(FileExists(dir.File("下载网页/news/news.txt")));
    // Each line says its task.
    for (const std::string& line : all.ErrLines())
        EXPECT_EQ(line[0], '[') << line;
    EXPECT_NE(all.err.find("[任务b] 采集保存完毕"), std::string::npos);

    // A task without rules fails and so does the whole; a page failing elsewhere says less.
    std::filesystem::create_directories(Task("无规则"));
    site.Handle("/t/c/list_2.html", [](const SiteRequest&) { return SiteResponse{500, {}, "down"}; });
    // arrived already holds two slugs, so no handler waits in this or later runs.
    all = RunCli({"run", "--dir", dir.Path(), "--all"});
    // The task without rules gives status 1 and 任务c gives 3. The whole exits 1, which ranks above
    // 3; once the rules-less task is removed, the whole exits 3.
    EXPECT_EQ(all.status, 1) << all.err;
    lines = all.OutLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[3].find("\"task\":\"任务c\",\"status\":3"), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find("\"task\":\"无规则\",\"status\":1,\"outcome\":\"失败\""), std::string::npos) << lines[4];
    std::filesystem::remove_all(Task("无规则"));
    all = RunCli({"run", "--dir", dir.Path(), "--all"});
    EXPECT_EQ(all.status, 3) << all.err;

    // A program folder that holds only tasks has nothing of its own to run.
    std::filesystem::remove(dir.File("采集配置.txt"));
    site.Handle("/t/c/list_2.html", [](const SiteRequest&) {
        return SiteResponse{200, {{"Content-Type", "text/html; charset=gbk"}}, TestSite::ListPageHtml(2, 3, false)};
    });
    all = RunCli({"run", "--dir", dir.Path(), "--all"});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.OutLines().at(0).rfind("{\"task\":\"默认任务\",\"status\":0,\"outcome\":\"无规则\"", 0), 0u)
        << all.OutLines().at(0);
}
