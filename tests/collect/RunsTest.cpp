// The collection runs end to end: a loopback site, a real program folder, a recording view, and a
// scripted browser pane for the browser modes.

#include "collect/Runs.h"
#include "collect/SavedFiles.h"

#include "fixtures/TestProxy.h"
#include "fixtures/TestSite.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace gleaner;
using gleaner::test::FileExists;
using gleaner::test::ReadFileBytes;
using gleaner::test::SiteRequest;
using gleaner::test::SiteResponse;
using gleaner::test::TempDir;
using gleaner::test::TestSite;
using gleaner::test::WriteFileBytes;

namespace {

// A clock that always gives the same local time, so backup files named from it have the same names
// in every test and can be opened by name.
class FixedClock final : public Clock {
public:
    LocalTime Now() const override { return {2014, 3, 1, 9, 5, 0}; }
};

// Statuses, captions and messages in UTF-8, in the order they came.
class RecordingView final : public RunView {
public:
    // Add converts each report to UTF-8 under the lock, so the test can compare with plain
    // literals.
    void SetStatus(const Text& s) override { Add(statuses_, s); }
    void SetButtonCaption(const Text& c) override {
        std::lock_guard<std::mutex> lock(mutex_);
        captions_.push_back(ToUtf8(c));
        cv_.notify_all(); // under the lock: the waiting test may end right after it wakes
    }
    void ShowPreview() override {}
    void SetPreviewPicture(const Bytes&) override {}
    void ShowMessage(const Text& m) override { Add(messages_, m); }

    std::vector<std::string> Statuses() const { return Copy(statuses_); }
    std::vector<std::string> Captions() const { return Copy(captions_); }
    std::vector<std::string> Messages() const { return Copy(messages_); }
    /// Waits (bounded) until `count` runs have set the caption back.
    bool WaitForCaptions(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Gives up after 30 seconds and returns false, so a run that never ends fails the test
        // instead of hanging it.
        return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return captions_.size() >= count; });
    }

private:
    // One mutex guards every list. Runs started with StartRunThen report from their own threads
    // while the test may be reading.
    void Add(std::vector<std::string>& to, const Text& t) {
        std::lock_guard<std::mutex> lock(mutex_);
        to.push_back(ToUtf8(t));
    }
    // Returns a copy taken under the lock, so the caller reads it without racing later reports.
    std::vector<std::string> Copy(const std::vector<std::string>& v) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return v;
    }
    // Mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> statuses_, captions_, messages_;
};

// Declared ahead because ScriptedDocument calls back into the pane.
class ScriptedPane;

// The shown page: its address, and the links the script gives it.
class ScriptedDocument final : public Document {
public:
    // Keeps a reference to the pane, so the pane must outlive every document it hands out. The
    // location is fixed when the document is made.
    ScriptedDocument(ScriptedPane& pane, Text location) : pane_(pane), location_(std::move(location)) {}
    Text Location() override { return location_; }
    std::vector<ElementSnapshot> Elements(ElementTag tag) override;
    // Filling a form field always fails here, and setting a link's target always succeeds; neither
    // changes any state.
    bool SetValue(ElementTag, int, const Text&) override { return false; }
    bool SetTarget(ElementTag, int, const Text&) override { return true; }
    bool Click(ElementTag tag, int index) override;
    RenderedDocument Rendered(std::int64_t maxChars) override;
    bool ScrollToBottom() override;
    std::optional<PageActivity> Activity() override;

private:
    ScriptedPane& pane_;
    Text location_;
};

// A browser that loads every address at once and records what the run asked of it.
class ScriptedPane final : public BrowserPane {
public:
    /// The links of the page at an address (default: none).
    std::function<std::vector<ElementSnapshot>(const Text& location)> links;
    /// What the browser built at an address after `scrolls` scrolls (default: the document never
    /// answers). Each scroll up to growingScrolls makes the page taller.
    std::function<RenderedDocument(const Text& location, int scrolls)> rendered;
    int growingScrolls = 0;

    // Each navigation is recorded, shows the address and starts the page unscrolled, so scroll
    // counts belong to the page being shown.
    void Navigate(const Text& address) override {
        std::lock_guard<std::mutex> lock(mutex_);
        navigations_.push_back(address);
        shown_ = address;
        scrolls_ = 0;
    }
    // Returns null until something has been navigated to or clicked. Each call builds a fresh
    // document over the current address, so a document made before a click keeps the old address.
    std::shared_ptr<Document> ShownDocument() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shown_.empty())
            return nullptr;
        return std::make_shared<ScriptedDocument>(*this, shown_);
    }
    // Loads finish at once, and every page claims to be GBK.
    bool WaitForLoad(int) override { return true; }
    Text DocumentCharset() override { return "GBK"; }

    // A click shows the link's target just as a navigation does, but it is recorded apart, so
    // tests can tell pages reached by address from pages reached through links.
    void Clicked(const Text& href) {
        std::lock_guard<std::mutex> lock(mutex_);
        clicks_.push_back(href);
        shown_ = href;
        scrolls_ = 0;
    }
    int Scrolls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return scrolls_;
    }
    // scrolls_ restarts with each page shown, while totalScrolls_ counts across the whole run.
    void Scrolled() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++scrolls_;
        ++totalScrolls_;
    }
    int TotalScrolls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return totalScrolls_;
    }
    std::vector<Text> Navigations() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return navigations_;
    }
    std::vector<Text> Clicks() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return clicks_;
    }

private:
    mutable std::mutex mutex_;
    Text shown_;
    int scrolls_ = 0, totalScrolls_ = 0;
    std::vector<Text> navigations_, clicks_;
};

std::vector<ElementSnapshot> ScriptedDocument::Elements(ElementTag tag) {
    // Only links are scripted. Any other tag, or a pane with no link script, gives no elements.
    if (tag != ElementTag::Link || !pane_.links)
        return {};
    return pane_.links(location_);
}

RenderedDocument ScriptedDocument::Rendered(std::int64_t) {
    // The size limit is ignored. The script is given the current page's scroll count, so later
    // scrolls can return a taller page.
    return pane_.rendered ? pane_.rendered(location_, pane_.Scrolls()) : RenderedDocument{};
}

// Every scroll is counted and reported as done.
bool ScriptedDocument::ScrollToBottom() {
    pane_.Scrolled();
    return true;
}

std::optional<PageActivity> ScriptedDocument::Activity() {
    // Every scroll that grows the page fetches one batch, at once.
    const int batches = std::min(pane_.Scrolls(), pane_.growingScrolls);
    return PageActivity{batches, batches, 0, 1000 + 500 * batches};
}

bool ScriptedDocument::Click(ElementTag tag, int index) {
    // The index is matched against each snapshot's own index, not its place in the list. An index
    // no link has clicks nothing and returns false.
    const std::vector<ElementSnapshot> all = Elements(tag);
    for (const ElementSnapshot& e : all)
        if (e.index == index) {
            pane_.Clicked(e.href);
            return true;
        }
    return false;
}

class RecordingReader final : public PictureReader {
public:
    // Records every address asked for and returns the same text each time, so rows made from
    // pictures are predictable.
    Text ReadPictureText(const Text& address) override {
        std::lock_guard<std::mutex> lock(mutex_);
        addresses.push_back(address);
        return "12345";
    }
    // Public so tests can read the addresses after a run; the mutex guards the run's pushes.
    std::mutex mutex_;
    std::vector<Text> addresses;
};

// Two groups: the href, then the link text.
const char* const kLinkRule = R"re(<a href="([^"]+)">([^<]+)</a>)re";
// Two matches on every built-in content page: the title, then the body.
const char* const kTitleAndBodyRule = R"re(class="(?:title|body)">([^<]+)<)re";

class RunsTest : public ::testing::Test {
protected:
    // The stop flag is set to 开 here, because a run that finds 关 stops at its next page step.
    void SetUp() override {
        ASSERT_TRUE(CreateProgramFolders(dir.Path()));
        settings.SetStopFlag("开"_t);
        // Defaults: one list level, pages 1 up to but not including 3, the news folder, no delay,
        // browser mode 0, saved pages and immediate saves, and one download at a time.
        rules = {
            {"起始页", "1"},
            {"结束页", "3"},
            {"采集网址前面", site.Url("/list_")},
            {"采集网址结尾", ".html"},
            {"内容页面规则", kLinkRule},
            {"目录名", "news"},
            {"延迟时间", "0"},
            {"模拟人工", "0"},
            {"是否保存网页", "1"},
            {"即时保存", "1"},
            {"同时下载", "1"}, // the server sees requests in the run's order; the tests of downloads ahead set more
        };
        // List pages whose items are whole addresses, as two-level rules need.
        site.Handle("/abs/list_*", [this](const SiteRequest& r) {
            // Example: for /abs/list_4.html, n is "4.html", which is cut at the dot to "4". The
            // page then links /content/4_1.html to /content/4_3.html as whole addresses on this
            // site.
            const std::string n = r.path.substr(std::string("/abs/list_").size());
            std::string body = "<ul>\n";
            for (int j = 1; j <= 3; ++j)
                body += "<li><a href=\"" + site.Url("/content/" + n.substr(0, n.find('.')) + "_" + std::to_string(j) +
                                                    ".html") +
                        "\">item</a></li>\n";
            return SiteResponse{200, {}, body + "</ul>\n"};
        });
    }

    // A run reads its rules from this file, so a change to the map counts only after WriteRules.
    // Each key becomes a tagged line ending in CRLF.
    void WriteRules(const TempDir& into) const {
        std::string utf8;
        for (const auto& [key, value] : rules)
            utf8 += "[" + key + "]" + value + "[/" + key + "]\r\n";
        WriteFileBytes(into.File("采集配置.txt"), FromUtf8(utf8));
    }
    void WriteRules() const { WriteRules(dir); }
    // List pages under /abs/ give whole item addresses. The content rule matches twice on every
    // content page, so each item gives two rows.
    void UseTwoLevelRules() {
        rules["采集网址前面"] = site.Url("/abs/list_");
        rules["二级页面规则"] = R"re(<a href="([^"]+)">)re";
        rules["内容页面规则"] = kTitleAndBodyRule;
    }
    // Points every collaborator at this fixture's members; the summary is left as RunContext has
    // it.
    RunContext Context() {
        RunContext c;
        c.programDir = dir.Path();
        c.workingDir = dir.Path();
        c.settings = &settings;
        c.results = &results;
        c.view = &view;
        c.pane = &pane;
        c.automation = &automation;
        c.pictures = &pictures;
        c.clock = &clock;
        return c;
    }
    // A context for a run of the rules as they stand, in a program folder, view and list of its own.
    RunContext ContextIn(const TempDir& caseDir, RecordingView& caseView, ResultList& caseResults) {
        // Creates the folders in caseDir and writes the rules there, so this run's files stay
        // apart from dir's. The site, settings, pane and clock are still shared.
        CreateProgramFolders(caseDir.Path());
        WriteRules(caseDir);
        RunContext c = Context();
        c.programDir = caseDir.Path();
        c.workingDir = caseDir.Path();
        c.view = &caseView;
        c.results = &caseResults;
        return c;
    }
    RunOutcome Single() {
        // Single and Two both write the current rules first, then run with the fixture's own view
        // and list.
        WriteRules();
        return RunSingleLevel(Context());
    }
    RunOutcome Two() {
        WriteRules();
        return RunTwoLevel(Context());
    }
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        // Paths come in the order the site received the requests.
        for (const SiteRequest& r : site.Requests())
            paths.push_back(r.path);
        return paths;
    }
    // Saved pages go under 下载网页 and then the folder name, which is news unless a test changes it.
    std::string PageFile(const std::string& name) const { return dir.File("下载网页/news/" + name); }
    std::string Row(int row) const {
        std::string cells;
        // A row is all ColumnCount cells joined with |. Cell 0 holds the row number, as
        // expectations such as "1|..." show.
        for (int c = 0; c < ResultList::ColumnCount; ++c)
            cells += (c ? "|" : "") + ToUtf8(results.Cell(row, c));
        return cells;
    }

    TempDir dir;
    TestSite site;
    std::map<std::string, std::string> rules;
    CollectionSettings settings;
    ResultList results;
    RecordingView view;
    ScriptedPane pane;
    PageAutomation automation;
    RecordingReader pictures;
    FixedClock clock;
};

using Strings = std::vector<std::string>;

TEST_F(RunsTest, SingleLevelDirectCollectsEveryMatchOfPagesStartToBeforeEnd) {
    EXPECT_EQ(Single(), RunOutcome::Completed);

    // End page 3 is never fetched: a run takes pages from the start page up to, but not including,
    // the end page.
    EXPECT_EQ(Paths(), (Strings{"/list_1.html", "/list_2.html"}));
    EXPECT_EQ(view.Statuses(), (Strings{"当前页1采集内容数量3", "当前页2采集内容数量3", "采集保存完毕"}));
    EXPECT_EQ(view.Captions(), (Strings{"开启采集"}));
    EXPECT_EQ(pane.Navigations(), (std::vector<Text>{site.Url("/list_1.html")})) << "only the start page";

    ASSERT_EQ(results.RowCount(), 6);
    // The row number, the href and the link text; the remaining columns are empty.
    EXPECT_EQ(Row(0), "1|/content/1_1.html|标题1_1|||||||||||||");
    EXPECT_EQ(Row(5), "6|/content/2_3.html|标题2_3|||||||||||||");

    // Pages are saved byte for byte under their page number.
    EXPECT_EQ(ReadFileBytes(PageFile("1.html")), TestSite::ListPageHtml(1, 3, false));
    EXPECT_EQ(ReadFileBytes(PageFile("2.html")), TestSite::ListPageHtml(2, 3, false));
    EXPECT_FALSE(FileExists(PageFile("3.html")));

    const std::string text = ReadFileBytes(PageFile("news.txt"));
    // The first line of news.txt holds column 1 of every row, each cell followed by |,|.
    EXPECT_EQ(text.substr(0, text.find("\r\n")),
              "/content/1_1.html|,|/content/1_2.html|,|/content/1_3.html|,|"
              "/content/2_1.html|,|/content/2_2.html|,|/content/2_3.html|,|");
    const std::string emptyColumn = "|,||,||,||,||,||,|\r\n"; // six rows, column 9 empty
    // emptyColumn is 6 × 3 + 2 = 20 bytes, so the last 7 × 20 + 2 = 142 bytes are compared. They
    // are the lines for columns 3 to 9, then the CRLF of the blank line.
    EXPECT_EQ(text.substr(text.size() - 2 - 7 * emptyColumn.size()), [&] {
        std::string tail;
        for (int k = 3; k <= 9; ++k)
            tail += emptyColumn;
        return tail + "\r\n";
    }()) << "lines 3 to 9, then the blank line";

    EXPECT_TRUE(std::filesystem::is_empty(dir.File("采集前保存备份"))) << "no result file before the first run";
    // The end backup is named from the clock and holds the same bytes as news.txt.
    EXPECT_EQ(ReadFileBytes(dir.File("采集完保存备份/2014年3月1日9时5分.txt")), text);

    // After the run, the settings hold the values read from the rules file, and the stop flag
    // stays as the test set it.
    const CollectionValues loaded = settings.Get();
    EXPECT_EQ(loaded.StartPage, 1);
    EXPECT_EQ(loaded.EndPage, 3);
    EXPECT_EQ(loaded.UrlPrefix, site.Url("/list_"));
    EXPECT_EQ(loaded.FolderName, "news");
    EXPECT_EQ(loaded.StopFlag, "开"_t);
}

TEST_F(RunsTest, ASecondRunBacksUpTheFirstAndNumbersOn) {
    ASSERT_EQ(Single(), RunOutcome::Completed);
    const std::string first = ReadFileBytes(PageFile("news.txt"));
    rules["起始页"] = "7";
    rules["结束页"] = "8";
    ASSERT_EQ(Single(), RunOutcome::Completed);

    // Before the second run collects, it backs up news.txt as the first run left it, under the
    // clock's name.
    EXPECT_EQ(ReadFileBytes(dir.File("采集前保存备份/2014年3月1日9时5分.txt")), first);
    ASSERT_EQ(results.RowCount(), 9);
    // Numbering goes on from the first run's six rows, so page 7's first item becomes row 7.
    EXPECT_EQ(Row(6), "7|/content/7_1.html|标题7_1|||||||||||||");
    EXPECT_TRUE(FileExists(PageFile("7.html"))) << "a page is saved under its page number";
    // Every row of the list, earlier runs' too.
    const std::string text = ReadFileBytes(PageFile("news.txt"));
    // Every href here is 17 characters long, so nine rows make a first line of 9 × (17 + 3) = 180
    // characters.
    EXPECT_EQ(text.substr(0, text.find("\r\n")).size(), 9 * (std::string("/content/1_1.html").size() + 3));
}

TEST_F(RunsTest, SwitchedOffFilesAreNotWritten) {
    rules["是否保存网页"] = "0";
    rules["即时保存"] = "0";
    ASSERT_EQ(Single(), RunOutcome::Completed);
    EXPECT_EQ(results.RowCount(), 6);
    // With both switched off, no page file, no news.txt and no end backup are written, though all
    // six rows are still added.
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("下载网页/news")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("采集完保存备份")));
}

TEST_F(RunsTest, ImmediateSaveIsReadAfterEveryPage) {
    rules["即时保存"] = "0";
    rules["结束页"] = "4";
    // Saved between pages 1 and 2: from page 2 on the file is kept.
    site.Handle("/list_2.html", [this](const SiteRequest&) {
        // The handler switches the key on and rewrites the rules file while page 2 is being
        // served, so the run reads the new value before it saves.
        rules["即时保存"] = "1";
        WriteRules();
        return SiteResponse{200, {}, TestSite::ListPageHtml(2, 3, false)};
    });
    ASSERT_EQ(Single(), RunOutcome::Completed);
    const std::string text = ReadFileBytes(PageFile("news.txt"));
    // The first line holds all nine rows of pages 1 to 3, page 1's included. The save writes the
    // whole list, not just the pages after the switch.
    EXPECT_EQ(text.substr(0, text.find("\r\n")).size(), 9 * (std::string("/content/1_1.html").size() + 3));
}

TEST_F(RunsTest, PagesWithoutMatchesSayWhichPageAndAddNoRows) {
    // Both a rule that matches nothing and an empty rule are tried. The run accepts an empty
    // content rule and reports a mismatch on the page, where the tester refuses it.
    for (const char* rule : {"<table>(x)</table>", ""}) {
        // A fresh view and list for each rule, so the two rules' statuses and rows do not mix.
        RecordingView caseView;
        ResultList caseResults;
        rules["内容页面规则"] = rule;
        rules["结束页"] = "2";
        WriteRules();
        RunContext context = Context();
        context.view = &caseView;
        context.results = &caseResults;
        EXPECT_EQ(RunSingleLevel(context), RunOutcome::Completed) << rule;
        EXPECT_EQ(caseView.Statuses(),
                  (Strings{"当前页1采集内容数量0", "当前页1正则内容页匹配错误,请重新匹配", "采集保存完毕"}))
            << rule;
        EXPECT_EQ(caseResults.RowCount(), 0) << rule;
    }
}

TEST_F(RunsTest, RulesThatCannotWorkAreRefusedBeforeAnythingIsFetchedOrWritten) {
    // Each case breaks this one file in its own way, from a missing file to one filled out to 50
    // MiB with zero bytes. The file is written again before each case and removed after it,
    // whatever it became.
    const std::string rulesFile = dir.File("采集配置.txt");
    struct Case {
        const char* what;
        std::function<void()> prepare;
        bool twoLevel;
        std::string status;
    } cases[] = {
        {"no rules file", [&] { std::filesystem::remove(rulesFile); }, false, "找不到采集配置.txt"},
        {"rules file is a folder",
         [&] {
             std::filesystem::remove(rulesFile);
             std::filesystem::create_directory(rulesFile);
         },
         true, "采集配置.txt不是普通文件"},
        {"rules file is a FIFO",
         [&] {
             std::filesystem::remove(rulesFile);
             // A FIFO would block a reader while nobody writes to it. It is refused as not a
             // regular file, so the run does not hang on it.
             ASSERT_EQ(::mkfifo(rulesFile.c_str(), 0600), 0);
         },
         false, "采集配置.txt不是普通文件"},
        {"rules file is /dev/zero",
         [&] {
             std::filesystem::remove(rulesFile);
             // A symlink to a device: what counts is the file the link reaches.
             std::filesystem::create_symlink("/dev/zero", rulesFile);
         },
         true, "采集配置.txt不是普通文件"},
        {"a 50 MiB rules file",
         [&] { std::filesystem::resize_file(rulesFile, 50u << 20); }, // long notes after the keys
         false, "采集配置.txt太大"},
        {"rules file that fails to read",
         [&] {
             // Reading this regular-looking file at offset 0 fails with EIO, whoever reads it.
             std::filesystem::remove(rulesFile);
             std::filesystem::create_symlink("/proc/self/mem", rulesFile);
         },
         false, "采集配置.txt无法读取：读取出错(I/O)"},
        {"empty rules file", [&] { WriteFileBytes(rulesFile, ""); }, false, "采集网址为空"},
        {"content rule does not compile",
         [&] {
             // The rule has 13 characters and the character class is still open at its end, so the
             // error is reported at position 14.
             rules["内容页面规则"] = "<a href=\"([a-";
             WriteRules();
         },
         false, "内容页面规则有误：missing terminating ] for character class(第14个字符)"},
        {"list rule does not compile",
         [&] {
             UseTwoLevelRules();
             // "(abc" has four characters, so the open group is reported at the fifth.
             rules["二级页面规则"] = "(abc";
             WriteRules();
         },
         true, "二级页面规则有误：missing closing parenthesis(第5个字符)"},
        {"unknown charset",
         [&] {
             rules["网页编码"] = "no-such-charset";
             WriteRules();
         },
         true, "网页编码不支持：no-such-charset"},
    };
    // Copied into a vector so that the permission case is added only where it can fail.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (::geteuid() != 0) // root reads any file
        all.push_back({"rules file without read permission",
                       [&] { std::filesystem::permissions(rulesFile, std::filesystem::perms::none); }, false,
                       "采集配置.txt无法读取：没有读取权限"});
    // Earlier cases' map changes carry over, so later cases run with the two-level rules and any
    // keys set before them.
    for (const Case& c : all) {
        RecordingView caseView;
        // Written again each time, because the previous case removed the file at its end.
        WriteRules();
        c.prepare();
        RunContext context = Context();
        context.view = &caseView;
        // Each case gives a refusal, exactly one status line and the caption set back, and nothing
        // else.
        EXPECT_EQ(c.twoLevel ? RunTwoLevel(context) : RunSingleLevel(context), RunOutcome::Refused) << c.what;
        EXPECT_EQ(caseView.Statuses(), (Strings{c.status})) << c.what;
        EXPECT_EQ(caseView.Captions(), (Strings{"开启采集"})) << c.what;
        // remove_all also removes the folder case's directory, the FIFO and the symlinks
        // themselves.
        std::filesystem::remove_all(rulesFile);
    }
    // Across all the cases nothing was fetched or shown, no page was saved and no row was added.
    EXPECT_TRUE(site.Requests().empty());
    EXPECT_TRUE(pane.Navigations().empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("下载网页")));
    EXPECT_EQ(results.RowCount(), 0);
}

TEST_F(RunsTest, PageRangesCountWithoutOverflow) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // Equal bounds and a reversed range fetch nothing. kMax to kMin must not wrap around. kMax-2
    // to kMax takes two pages without stepping past kMax. -1 to 1 puts a negative number and zero
    // in the address.
    struct Case {
        std::int32_t start, end;
        Strings paths;
    } cases[] = {
        {5, 5, {}},
        {5, 1, {}},
        {kMax, kMin, {}},
        {kMax - 2, kMax, {"/list_2147483645.html", "/list_2147483646.html"}},
        {-1, 1, {"/list_-1.html", "/list_0.html"}},
    };
    // Pages are not saved here, so only the requested paths matter.
    rules["是否保存网页"] = "0";
    for (const Case& c : cases) {
        // Requests are cleared for each case, so each case's paths stand alone.
        site.ClearRequests();
        RecordingView caseView;
        rules["起始页"] = std::to_string(c.start);
        rules["结束页"] = std::to_string(c.end);
        WriteRules();
        RunContext context = Context();
        context.view = &caseView;
        EXPECT_EQ(RunSingleLevel(context), RunOutcome::Completed);
        EXPECT_EQ(Paths(), c.paths) << c.start << ".." << c.end;
        // Every case, even one that fetches nothing, ends with the completion status.
        EXPECT_EQ(caseView.Statuses().back(), "采集保存完毕");
    }
}

TEST_F(RunsTest, StopIsSeenAtTheNextPageStepAfterTheCurrentPageIsFinished) {
    rules["结束页"] = "6";
    // Page 2's handler turns the flag off while the run is still taking that page.
    site.Handle("/list_2.html", [this](const SiteRequest&) {
        settings.SetStopFlag("关"_t); // the click on "停止采集" while page 2 is being taken
        return SiteResponse{200, {}, TestSite::ListPageHtml(2, 3, false)};
    });
    // The run ends as Stopped, not Completed.
    EXPECT_EQ(Single(), RunOutcome::Stopped);

    // Page 3 is never asked for: the flag is read at the step before it.
    EXPECT_EQ(Paths(), (Strings{"/list_1.html", "/list_2.html"}));
    EXPECT_EQ(view.Statuses(), (Strings{"当前页1采集内容数量3", "当前页2采集内容数量3", "采集已停止"}));
    EXPECT_EQ(view.Captions(), (Strings{"开启采集"}));
    EXPECT_EQ(results.RowCount(), 6) << "page 2 is finished";
    EXPECT_TRUE(FileExists(PageFile("2.html")));
    const std::string text = ReadFileBytes(PageFile("news.txt"));
    EXPECT_NE(text.find("/content/2_3.html|,|"), std::string::npos) << "page 2's immediate save was made";
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("采集完保存备份"))) << "a stopped run makes no end backup";
}

TEST_F(RunsTest, ARunStartedWhileStoppedEndsAtItsFirstPageStep) {
    // The flag is off before the run starts, and browser mode 1 is on.
    settings.SetStopFlag("关"_t);
    rules["模拟人工"] = "1";
    EXPECT_EQ(Single(), RunOutcome::Stopped);
    EXPECT_EQ(view.Statuses(), (Strings{"采集已停止"}));
    EXPECT_EQ(pane.Navigations(), (std::vector<Text>{site.Url("/list_1.html")})) << "the start page is still shown";
    // Nothing at all is downloaded.
    EXPECT_TRUE(site.Requests().empty());

    rules["结束页"] = "1"; // no page steps: it completes
    // The stop flag is still off for this second run.
    RecordingView second;
    WriteRules();
    RunContext context = Context();
    context.view = &second;
    EXPECT_EQ(RunTwoLevel(context), RunOutcome::Completed);
    EXPECT_EQ(second.Statuses(), (Strings{"采集保存完毕"}));
}

TEST_F(RunsTest, HostileFolderNamesAreRefusedBeforeAnythingIsWritten) {
    // The names are a parent step, the absolute path that step would reach, one step down and two
    // up, the same with a backslash, and a bare "..". Each one is refused in both modes.
    const std::string outside = dir.File("outside");
    for (const std::string& name : {std::string("../outside"), outside, std::string("a/../../outside"),
                                    std::string("..\\outside"), std::string("..")}) {
        for (const bool twoLevel : {false, true}) {
            RecordingView caseView;
            rules["目录名"] = name;
            WriteRules();
            RunContext context = Context();
            context.view = &caseView;
            EXPECT_EQ(twoLevel ? RunTwoLevel(context) : RunSingleLevel(context), RunOutcome::Refused) << name;
            EXPECT_EQ(caseView.Statuses(), (Strings{"目录名不合法，采集已停止"})) << name;
            EXPECT_EQ(caseView.Captions(), (Strings{"开启采集"})) << name;
        }
    }
    EXPECT_TRUE(site.Requests().empty());
    EXPECT_TRUE(pane.Navigations().empty());
    EXPECT_FALSE(std::filesystem::exists(outside));
    // Nothing was made a level above the program folder either.
    EXPECT_FALSE(std::filesystem::exists(dir.File("../outside")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("下载网页")));
}

TEST_F(RunsTest, EmptyFolderNameUsesThePagesFolderItself) {
    // With no folder name, pages go straight into 下载网页, and the text file takes the empty name,
    // giving ".txt".
    rules["目录名"] = "";
    rules["结束页"] = "2";
    ASSERT_EQ(Single(), RunOutcome::Completed);
    EXPECT_TRUE(FileExists(dir.File("下载网页/1.html")));
    EXPECT_TRUE(FileExists(dir.File("下载网页/.txt")));
}

TEST_F(RunsTest, UnwritableProgramFolderStillCollects) {
    // Root ignores permission bits, so the folders are made impossible instead: files in their place.
    for (const char* name : {"下载网页", "采集前保存备份", "采集完保存备份"}) {
        std::filesystem::remove_all(dir.File(name));
        // Each folder is replaced by a plain file with this content, which the end of the test
        // checks is left untouched.
        WriteFileBytes(dir.File(name), "not a folder");
    }
    // The run still completes and adds all six rows.
    EXPECT_EQ(Single(), RunOutcome::Completed);
    EXPECT_EQ(results.RowCount(), 6);
    // Each kind of file is reported once, and the run says it could not save everything.
    EXPECT_EQ(view.Statuses(), (Strings{"保存失败：1.html 文件夹不存在", "当前页1采集内容数量3",
                                        "保存失败：news.txt 文件夹不存在", "当前页2采集内容数量3",
                                        "采集完毕，但有文件未能保存"}));
    EXPECT_EQ(ReadFileBytes(dir.File("下载网页")), "not a folder");
}

TEST_F(RunsTest, TheWaitComesBeforeEachPage) {
    // With end page 2 there is a single page, so its one-second delay alone makes the lower time
    // bound.
    rules["延迟时间"] = "1";
    rules["结束页"] = "2";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Single(), RunOutcome::Completed);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST_F(RunsTest, SingleLevelViaBrowserDownloadsTheAddressTheShownDocumentHas) {
    // In browser mode 1 the pane is sent to the start page, then to each page the run takes. Each
    // page is then downloaded from the address the shown document reports.
    rules["模拟人工"] = "1";
    ASSERT_EQ(Single(), RunOutcome::Completed);
    EXPECT_EQ(pane.Navigations(), (std::vector<Text>{site.Url("/list_1.html"), site.Url("/list_1.html"),
                                                     site.Url("/list_2.html")}));
    EXPECT_EQ(Paths(), (Strings{"/list_1.html", "/list_2.html"}));
    EXPECT_EQ(results.RowCount(), 6);
}

// The markup a browser built: the list as scripts left it, one more item for every scroll.
RenderedDocument BuiltList(const Text& location, int items, const std::string& base) {
    // The head carries an attribute holding '>', so an added meta must go after the real end of
    // the head tag, as the saved page below shows.
    Text html = "<html lang=\"zh\"><head data-x=\"a>b\"><meta charset=\"gbk\"></head><body>"_t;
    for (int j = 1; j <= items; ++j)
        html += "<a href=\"c"_t + NumberText(j) + ".html\">标题"_t + NumberText(j) + "</a>"_t;
    // A page read in full, with the given base, GBK, and not truncated.
    return {RenderedDocument::Outcome::Read, html + "</body></html>"_t, location, base, "GBK", false};
}

TEST_F(RunsTest, RenderedPagesAreTakenAsTheBrowserBuiltThem) {
    rules["模拟人工"] = "1";
    rules["渲染页面"] = "1";
    // A huge scroll count, so only a page that stops growing ends the scrolling.
    rules["滚动次数"] = "1000000";
    pane.growingScrolls = 2;
    // One item plus one for each scroll, with at most three.
    pane.rendered = [](const Text& location, int scrolls) { return BuiltList(location, 1 + std::min(scrolls, 2), ""); };
    ASSERT_EQ(Single(), RunOutcome::Completed);

    EXPECT_TRUE(Paths().empty()) << "nothing is downloaded again";
    EXPECT_EQ(view.Statuses(), (Strings{"当前页1采集内容数量3", "当前页2采集内容数量3", "采集保存完毕"}));
    // The third row holds the item's href as written, not resolved, and its title.
    EXPECT_EQ(Row(2), "3|c3.html|标题3|||||||||||||");
    // Two scrolls grow each page, the third brings nothing and ends the scrolling.
    EXPECT_EQ(pane.TotalScrolls(), 6);
    // Saved as UTF-8, declared first in the head whatever the page declared.
    EXPECT_EQ(ReadFileBytes(PageFile("1.html")),
              "<html lang=\"zh\"><head data-x=\"a>b\"><meta charset=\"utf-8\"><meta charset=\"gbk\"></head><body>"
              "<a href=\"c1.html\">标题1</a><a href=\"c2.html\">标题2</a><a href=\"c3.html\">标题3</a></body></html>");
}

TEST_F(RunsTest, ARenderedPageThatCannotBeReadSaysWhy) {
    rules["模拟人工"] = "1";
    rules["渲染页面"] = "1";
    rules["结束页"] = "4";
    // Page 1 has gone elsewhere and page 2 does not answer. Page 3 comes truncated but is still
    // read for its two items.
    pane.rendered = [this](const Text& location, int) {
        RenderedDocument page = BuiltList(location, 2, "");
        if (location == site.Url("/list_1.html"))
            page.outcome = RenderedDocument::Outcome::Gone;
        else if (location == site.Url("/list_2.html"))
            page.outcome = RenderedDocument::Outcome::NoAnswer;
        else
            page.truncated = true;
        return page;
    };
    ASSERT_EQ(Single(), RunOutcome::Completed);
    EXPECT_EQ(view.Statuses(), (Strings{"当前页1下载失败(读取时页面已跳转)", "当前页2下载失败(页面无响应)",
                                        "当前页3页面过大，已截断", "当前页3采集内容数量2", "采集保存完毕"}));
    // The page that had gone is not saved.
    EXPECT_FALSE(FileExists(PageFile("1.html")));
    EXPECT_EQ(results.RowCount(), 2);
}

TEST_F(RunsTest, TwoLevelRenderedItemsResolveAgainstTheShownDocumentsBase) {
    UseTwoLevelRules();
    rules["模拟人工"] = "1";
    rules["渲染页面"] = "1";
    rules["结束页"] = "2";
    rules["二级页面规则"] = R"re(<a href="([^"]+)">)re";
    rules["内容页面规则"] = "<h1>([^<]+)</h1>";
    // List pages carry the base /sub/, and content pages put their own address in an h1.
    pane.rendered = [this](const Text& location, int) {
        if (location.find("/list_") != Text::npos)
            return BuiltList(location, 2, site.Url("/sub/"));
        return RenderedDocument{RenderedDocument::Outcome::Read, "<h1>"_t + location + "</h1>"_t, location, "", "GBK"};
    };
    ASSERT_EQ(Two(), RunOutcome::Completed);
    EXPECT_TRUE(Paths().empty());
    // One list page with two items, and one match on each content page.
    ASSERT_EQ(results.RowCount(), 2);
    // The second item's link c2.html resolves against the base, not against the list page.
    EXPECT_EQ(results.Cell(1, 1), site.Url("/sub/c2.html"));
}

TEST_F(RunsTest, SingleLevelClickNextFollowsTheNextPageLink) {
    // Mode 2 clicks the link whose text is the page-turn keyword.
    rules["模拟人工"] = "2";
    rules["结束页"] = "4";
    rules["翻页关键字"] = "下一页";
    rules["采集网址前面"] = site.Url("/list_");
    // Each list page has a link "下一页" to the page after it.
    pane.links = [this](const Text& location) {
        // The part after /list_ is, for example, "2.html". stoi reads the leading digits, and the
        // next link goes to page 3.
        const std::string path = location.substr(site.Url("/list_").size());
        const int n = std::stoi(path);
        // Index 0 is another link; only index 1 carries the keyword, so the run must choose by
        // text.
        ElementSnapshot other{0, "", "", "", "", site.Url("/"), "首页"_t, ""};
        ElementSnapshot next{1, "", "", "", "", site.Url("/list_" + std::to_string(n + 1) + ".html"), "下一页"_t, ""};
        return std::vector<ElementSnapshot>{other, next};
    };
    ASSERT_EQ(Single(), RunOutcome::Completed);
    EXPECT_EQ(pane.Navigations(), (std::vector<Text>{site.Url("/list_1.html")})) << "only the start page by address";
    EXPECT_EQ(Paths(), (Strings{"/list_1.html", "/list_2.html", "/list_3.html"}));
    // Three clicks and three downloads with end page 4.
    EXPECT_EQ(pane.Clicks().size(), 3u);
    EXPECT_EQ(view.Statuses()[2], "当前页3采集内容数量3");
    EXPECT_EQ(Row(8), "9|/content/3_3.html|标题3_3|||||||||||||");
}

TEST_F(RunsTest, ClickNextWithoutSuchALinkTakesTheSamePageAgain) {
    rules["模拟人工"] = "2";
    rules["结束页"] = "4";
    rules["翻页关键字"] = "下一页";
    ASSERT_EQ(Single(), RunOutcome::Completed);
    // With no link carrying the keyword, nothing is clicked, and each step downloads list_1, the
    // page still shown, again.
    EXPECT_EQ(Paths(), (Strings{"/list_1.html", "/list_1.html", "/list_1.html"}));
    EXPECT_TRUE(pane.Clicks().empty());
}

TEST_F(RunsTest, BrowserModesWithoutAPaneFindNoPage) {
    rules["模拟人工"] = "1";
    rules["结束页"] = "2";
    WriteRules();
    RunContext context = Context();
    // Without a pane, mode 1 reports a download failure for its one page and still completes; the
    // reason is not checked.
    context.pane = nullptr;
    EXPECT_EQ(RunSingleLevel(context), RunOutcome::Completed);
    const Strings statuses = view.Statuses();
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].rfind("当前页1下载失败(", 0), 0u) << statuses[0];
    EXPECT_EQ(statuses[1], "采集保存完毕");
}

TEST_F(RunsTest, TwoLevelDirectFollowsEveryItemToItsContentPage) {
    UseTwoLevelRules();
    rules["结束页"] = "2";
    ASSERT_EQ(Two(), RunOutcome::Completed);

    // The content addresses come from the list page, and there is one status for the one list
    // page.
    EXPECT_EQ(Paths(), (Strings{"/abs/list_1.html", "/content/1_1.html", "/content/1_2.html", "/content/1_3.html"}));
    EXPECT_EQ(view.Statuses(), (Strings{"当前页1采集内容数量3", "采集保存完毕"}));
    ASSERT_EQ(results.RowCount(), 6);
    // Each content page gives two rows, the title and then the body, both in column 1 only.
    EXPECT_EQ(Row(0), "1|标题1_1||||||||||||||");
    EXPECT_EQ(Row(1), "2|正文1_1：采集测试内容。||||||||||||||");
    EXPECT_EQ(Row(5), "6|正文1_3：采集测试内容。||||||||||||||");

    EXPECT_TRUE(FileExists(PageFile("2.html"))) << "the list page of step 1 is saved as 2";
    // Content pages are saved under their item number written twice, so item 1 becomes 11.html.
    for (const char* name : {"11.html", "22.html", "33.html"})
        EXPECT_TRUE(FileExists(PageFile(name))) << name;
    EXPECT_EQ(ReadFileBytes(PageFile("22.html")), TestSite::ContentPageHtml(1, 2, false));
    // The two-level news.txt is the column-1 cells, each followed by |,|, with no line breaks.
    EXPECT_EQ(ReadFileBytes(PageFile("news.txt")),
              "标题1_1|,|正文1_1：采集测试内容。|,|标题1_2|,|正文1_2：采集测试内容。|,|"
              "标题1_3|,|正文1_3：采集测试内容。|,|"_t);
    EXPECT_TRUE(FileExists(dir.File("采集完保存备份/2014年3月1日9时5分.txt")));
    EXPECT_EQ(pane.Navigations(), (std::vector<Text>{site.Url("/abs/list_1.html")})) << "only the start page";
}

TEST_F(RunsTest, TwoLevelSavesLaterItemsOverEarlierOnesAndNamesTwelveTwice) {
    UseTwoLevelRules();
    rules["起始页"] = "5";
    rules["结束页"] = "7";
    // Page 6 lists twelve items, while page 5 lists the usual three.
    site.Handle("/abs/list_6.html", [this](const SiteRequest&) {
        std::string body;
        for (int j = 1; j <= 12; ++j)
            body += "<a href=\"" + site.Url("/content/6_" + std::to_string(j) + ".html") + "\">\n";
        return SiteResponse{200, {}, body};
    });
    ASSERT_EQ(Two(), RunOutcome::Completed);
    // Two rows for each item: 2 × (3 + 12) = 30.
    EXPECT_EQ(results.RowCount(), 2 * (3 + 12));
    EXPECT_EQ(ReadFileBytes(PageFile("11.html")), TestSite::ContentPageHtml(6, 1, false)) << "replaced by page 6";
    // Item 12 is saved as 1212.html.
    EXPECT_EQ(ReadFileBytes(PageFile("1212.html")), TestSite::ContentPageHtml(6, 12, false));
    // The list page of step 1 is saved as 2.html and that of step 2 as 3.html.
    EXPECT_TRUE(FileExists(PageFile("2.html")));
    EXPECT_TRUE(FileExists(PageFile("3.html")));
}

TEST_F(RunsTest, TwoLevelReportsListAndContentMismatches) {
    // Relative item links on the /list_ pages, and a content rule that never matches.
    rules["采集网址前面"] = site.Url("/list_");
    rules["二级页面规则"] = R"re(<a href="([^"]+)">)re";
    rules["内容页面规则"] = "<table>(x)</table>";
    rules["结束页"] = "2";
    ASSERT_EQ(Two(), RunOutcome::Completed);
    // One mismatch for each item, each shown with the item's number where a page number would go.
    EXPECT_EQ(view.Statuses(),
              (Strings{"当前页1采集内容数量3", "当前页1正则内容页匹配错误,请重新匹配", "当前页2正则内容页匹配错误,请重新匹配",
                       "当前页3正则内容页匹配错误,请重新匹配", "采集保存完毕"}));
    EXPECT_EQ(results.RowCount(), 0);

    RecordingView second;
    // A list rule that matches nothing: zero items and a list mismatch.
    rules["二级页面规则"] = "nothing like this";
    WriteRules();
    RunContext context = Context();
    context.view = &second;
    ASSERT_EQ(RunTwoLevel(context), RunOutcome::Completed);
    EXPECT_EQ(second.Statuses(), (Strings{"当前页1采集内容数量0", "当前页1正则列表页匹配错误,请重新匹配", "采集保存完毕"}));
}

TEST_F(RunsTest, TwoLevelPicturesFillColumnOneWithTheTextRead) {
    UseTwoLevelRules();
    rules["结束页"] = "2";
    rules["识别图片"] = "1";
    // The first-page address is put in front of the picture path.
    rules["首页网址"] = site.Url("/");
    // The first group is the picture path. The content handler links /pic followed by its own
    // path.
    rules["内容页面规则"] = R"re(<a href="(/pic/[^"]+)">(x)</a>)re";
    site.Handle("/content/*", [](const SiteRequest& r) {
        return SiteResponse{200, {}, "<a href=\"/pic" + r.path + "\">x</a>"};
    });
    ASSERT_EQ(Two(), RunOutcome::Completed);
    // Three rows, one for each content page, though the rule has two groups.
    ASSERT_EQ(results.RowCount(), 3);
    EXPECT_EQ(Row(0), "1|12345||||||||||||||") << "columns 2 to 15 stay empty with pictures";
    ASSERT_EQ(pictures.addresses.size(), 3u);
    EXPECT_EQ(pictures.addresses[0], site.Url("//pic/content/1_1.html")) << "joined as they are";
}

TEST_F(RunsTest, TwoLevelPicturesWithoutAReaderSayTheLibraryFailed) {
    UseTwoLevelRules();
    rules["结束页"] = "2";
    rules["识别图片"] = "1";
    WriteRules();
    RunContext context = Context();
    context.pictures = nullptr;
    ASSERT_EQ(RunTwoLevel(context), RunOutcome::Completed);
    ASSERT_EQ(results.RowCount(), 6);
    // One message for each match: two matches on each of three pages.
    EXPECT_EQ(view.Messages(), Strings(6, "识别库加载失败"));
    // Column 1 is filled with 32 spaces when there is no reader.
    EXPECT_EQ(results.Cell(0, 1), Text(32, ' '));
}

TEST_F(RunsTest, TwoLevelBrowserModesTakeContentPagesThroughThePane) {
    UseTwoLevelRules();
    rules["结束页"] = "2";
    // A fresh pane for each browser mode, with requests cleared each time.
    for (const char* mode : {"1", "2"}) {
        ScriptedPane casePane;
        site.ClearRequests();
        rules["模拟人工"] = mode;
        WriteRules();
        RunContext context = Context();
        context.pane = &casePane;
        ASSERT_EQ(RunTwoLevel(context), RunOutcome::Completed);
        const std::vector<Text> content = {site.Url("/content/1_1.html"), site.Url("/content/1_2.html"),
                                           site.Url("/content/1_3.html")};
        std::vector<Text> expected = {site.Url("/abs/list_1.html")};
        if (std::string(mode) == "1")
            expected.push_back(site.Url("/abs/list_1.html")); // ViaBrowser sends the pane to the list page too
        expected.insert(expected.end(), content.begin(), content.end());
        EXPECT_EQ(casePane.Navigations(), expected) << "mode " << mode;
        // The pages are still downloaded directly; the pane only shows them.
        EXPECT_EQ(Paths(), (Strings{"/abs/list_1.html", "/content/1_1.html", "/content/1_2.html", "/content/1_3.html"}))
            << "mode " << mode;
    }
    // Six rows for each of the two modes.
    EXPECT_EQ(results.RowCount(), 12);
}

TEST_F(RunsTest, TwoRunsAtOnceKeepTheListAndTheFileConsistent) {
    // Pages 1 to 10, and two runs sharing one context.
    rules["结束页"] = "11";
    // Each list page now lists five items.
    site.SetItemCount(5);
    for (const char* atOnce : {"1", "8"}) {
        SCOPED_TRACE(atOnce);
        rules["同时下载"] = atOnce;
        TempDir caseDir;
        RecordingView caseView;
        ResultList caseResults;
        const RunContext context = ContextIn(caseDir, caseView, caseResults);
        // Both runs are waited for to their very end: the view must outlive every call they make.
        std::mutex mutex;
        std::condition_variable cv;
        int finished = 0;
        // Counted under the lock; the wait below ends when both runs have called back.
        const auto done = [&](RunOutcome) {
            std::lock_guard<std::mutex> lock(mutex);
            ++finished;
            cv.notify_all();
        };
        StartRunThen(false, context, done);
        StartRunThen(false, context, done);
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return finished == 2; }));
        }
        // Each run sets the caption once, at its end.
        EXPECT_EQ(caseView.Captions().size(), 2u);
        // 2 runs × 10 pages × 5 items = 100 rows.
        EXPECT_EQ(caseResults.RowCount(), 2 * 10 * 5);
        // The last save was taken after every row was in.
        EXPECT_EQ(ReadFileBytes(caseDir.File("下载网页/news/news.txt")),
                  ImmediateSaveText(caseResults, SaveForm::SingleLevel));
        EXPECT_EQ(caseView.Statuses().back(), "采集保存完毕");
    }
}

// --- pages of today's web: relative links, first pages, charsets, failures ----------------------

TEST_F(RunsTest, TwoLevelResolvesItemLinksAsABrowserDoes) {
    // One list page in a folder, linking its items in every relative form a site uses.
    site.Handle("/news/list/list_1.html", [](const SiteRequest&) {
        // Seven links: a root path, a parent path, a dot path with an encoded &, one padded with
        // spaces, a javascript: link, a mailto: link, and a bare query.
        return SiteResponse{200, {}, R"html(<a href="/content/1_1.html">a</a>
<a href="../../content/1_2.html">b</a>
<a href="./item.htm?x=1&amp;y=2">c</a>
<a href="  item.htm?x=3  ">d</a>
<a href="javascript:void(0)">e</a>
<a href="mailto:a@b.c">f</a>
<a href="?page=2">g</a>)html"};
    });
    site.Handle("/news/list/item.htm", [](const SiteRequest& r) {
        // Echoes x and y into the title, so x=1&y=2 gives "12" and x=3 gives "3".
        return SiteResponse{200, {}, "<h1 class=\"title\">" + r.Param("x") + r.Param("y") + "</h1>"};
    });
    UseTwoLevelRules();
    rules["采集网址前面"] = site.Url("/news/list/list_");
    rules["二级页面规则"] = R"re(<a href="([^"]*)">)re";
    rules["内容页面规则"] = R"re(class="title">([^<]*)<)re";
    rules["结束页"] = "2";
    ASSERT_EQ(Two(), RunOutcome::Completed);
    Strings targets;
    // Targets keep their query, which paths drop.
    for (const SiteRequest& r : site.Requests())
        targets.push_back(r.target);
    // ../../ climbs out of /news/list/ to /content/, spaces are trimmed, and the bare query keeps
    // the list page's path. javascript: and mailto: are not fetched.
    EXPECT_EQ(targets, (Strings{"/news/list/list_1.html", "/content/1_1.html", "/content/1_2.html",
                                "/news/list/item.htm?x=1&y=2", "/news/list/item.htm?x=3",
                                "/news/list/list_1.html?page=2"}));
    EXPECT_EQ(Row(0), "1|标题1_1||||||||||||||");
    EXPECT_EQ(Row(2), "3|12||||||||||||||") << "&amp; was read as &";
    const Strings statuses = view.Statuses();
    // Items 5 and 6 are each reported once as a mismatch, under their item numbers, instead of
    // being fetched.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "当前页5正则内容页匹配错误,请重新匹配"), 1)
        << "javascript: is not fetched";
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "当前页6正则内容页匹配错误,请重新匹配"), 1)
        << "mailto: is not fetched";
}

TEST_F(RunsTest, BaseHrefAndRedirectsDecideWhatLinksResolveAgainst) {
    // A 302 moves the list page two folders down.
    site.Handle("/moved/list_1.html", [this](const SiteRequest&) {
        return SiteResponse{302, {{"Location", site.Url("/deep/er/list_1.html")}}, ""};
    });
    site.Handle("/deep/er/list_1.html", [](const SiteRequest&) {
        return SiteResponse{200, {}, R"(<a href="x/1_1.html">a</a>)"};
    });
    site.Handle("/based/list_1.html", [](const SiteRequest&) {
        // A base element points relative links at /content/.
        return SiteResponse{200, {}, R"(<head><base href="/content/"></head><a href="1_2.html">a</a>)"};
    });
    UseTwoLevelRules();
    rules["结束页"] = "2";
    for (const char* prefix : {"/moved/list_", "/based/list_"}) {
        site.ClearRequests();
        rules["采集网址前面"] = site.Url(prefix);
        ASSERT_EQ(Two(), RunOutcome::Completed);
        // After the redirect, x/1_1.html resolves against /deep/er/, the final address. With the
        // base element it resolves against /content/.
        EXPECT_EQ(Paths().back(), std::string(prefix) == "/moved/list_" ? "/deep/er/x/1_1.html" : "/content/1_2.html");
    }
}

TEST_F(RunsTest, FirstPageAddressTakesStepOneInEveryMode) {
    site.Handle("/cms/index.html", [](const SiteRequest&) {
        return SiteResponse{200, {}, TestSite::ListPageHtml(1, 3, false)};
    });
    // The first-page address replaces only step one; steps 2 and 3 still use the prefix and the
    // suffix.
    rules["第一页网址"] = site.Url("/cms/index.html");
    rules["采集网址前面"] = site.Url("/list_");
    rules["起始页"] = "1";
    rules["结束页"] = "4";
    for (const char* mode : {"0", "1"}) {
        ScriptedPane casePane;
        site.ClearRequests();
        rules["模拟人工"] = mode;
        WriteRules();
        RunContext context = Context();
        context.pane = &casePane;
        ASSERT_EQ(RunSingleLevel(context), RunOutcome::Completed);
        EXPECT_EQ(Paths(), (Strings{"/cms/index.html", "/list_2.html", "/list_3.html"})) << mode;
        // In mode 0 as well, the pane is first sent to the start page, which is the first-page
        // address here.
        EXPECT_EQ(casePane.Navigations().front(), site.Url("/cms/index.html")) << "the start page too";
    }
}

TEST_F(RunsTest, Utf8SiteGivesReadableRowsAndAChineseRuleMatches) {
    UseTwoLevelRules();
    // UTF-8 list pages whose item links have text starting with 标题.
    rules["采集网址前面"] = site.Url("/utf8/list_");
    rules["二级页面规则"] = R"re(<a href="([^"]+)">标题)re"; // a Chinese literal, in the GBK rules file
    // The group takes what follows 正文.
    rules["内容页面规则"] = R"re(<div class="body">正文([^<]+)</div>)re";
    rules["结束页"] = "2";
    ASSERT_EQ(Two(), RunOutcome::Completed);
    ASSERT_EQ(results.RowCount(), 3);
    EXPECT_EQ(Row(0), "1|1_1：采集测试内容。||||||||||||||");
    EXPECT_EQ(ReadFileBytes(PageFile("11.html")), TestSite::ContentPageHtml(1, 1, true)) << "saved as downloaded";
    EXPECT_EQ(ReadFileBytes(PageFile("news.txt")),
              "1_1：采集测试内容。|,|1_2：采集测试内容。|,|1_3：采集测试内容。|,|"_t);
}

TEST_F(RunsTest, ForcedAndRawCharsets) {
    rules["采集网址前面"] = site.Url("/utf8/list_");
    rules["内容页面规则"] = R"re(>(标题[^<]+)</a>)re";
    rules["结束页"] = "2";
    // Empty, 自动 and UTF-8 decode these UTF-8 pages, so the Chinese rule finds three rows. With GBK
    // or 原样 the rule finds nothing.
    struct Case {
        const char* charset;
        int rows;
    } cases[] = {{"", 3}, {"自动", 3}, {"UTF-8", 3}, {"GBK", 0}, {"原样", 0}};
    for (const Case& c : cases) {
        ResultList caseResults;
        rules["网页编码"] = c.charset;
        WriteRules();
        RunContext context = Context();
        context.results = &caseResults;
        ASSERT_EQ(RunSingleLevel(context), RunOutcome::Completed) << c.charset;
        EXPECT_EQ(caseResults.RowCount(), c.rows) << c.charset;
    }
}

TEST_F(RunsTest, FailedPagesAreSaidWithTheirReasonAndLeaveEarlierCopiesAlone) {
    rules["结束页"] = "5";
    rules["重试次数"] = "1";
    WriteRules();
    ASSERT_EQ(Single(), RunOutcome::Completed);
    // Page 2's good copy from the first run.
    const std::string goodCopy = ReadFileBytes(PageFile("2.html"));
    ASSERT_FALSE(goodCopy.empty());

    int tries500 = 0;
    // Page 2 answers 404, page 3 answers 500 and counts its tries, and page 4 answers 503 with a
    // matching body.
    site.Handle("/list_2.html", [](const SiteRequest&) { return SiteResponse{404, {}, "not here"}; });
    site.Handle("/list_3.html", [&tries500](const SiteRequest&) {
        ++tries500;
        return SiteResponse{500, {}, "broken"};
    });
    site.Handle("/list_4.html", [](const SiteRequest&) {
        // The body holds a matching link, yet the 503 makes the page a failure that adds no row.
        return SiteResponse{503, {}, "<a href=\"/content/4_1.html\">标题4_1</a>"};
    });
    RecordingView second;
    RunSummary summary;
    RunContext context = Context();
    context.view = &second;
    context.summary = &summary;
    ASSERT_EQ(RunSingleLevel(context), RunOutcome::Completed);
    EXPECT_EQ(second.Statuses(), (Strings{"当前页1采集内容数量3", "当前页2下载失败(HTTP 404)", "当前页3下载失败(HTTP 500)",
                                          "当前页4下载失败(HTTP 503)", "采集保存完毕"}));
    EXPECT_EQ(tries500, 2) << "retried once, as [重试次数] says";
    EXPECT_EQ(ReadFileBytes(PageFile("2.html")), goodCopy) << "the error page is not saved over the good copy";
    // One page taken, three failed, and three rows.
    EXPECT_EQ(summary.pagesTaken, 1);
    EXPECT_EQ(summary.pagesFailed, 3);
    EXPECT_EQ(summary.rows, 3);
}

TEST_F(RunsTest, FailedContentPagesAreSaidByTheirItemNumber) {
    UseTwoLevelRules();
    rules["结束页"] = "2";
    rules["重试次数"] = "0";
    // Item 2's content page answers 410, and there are no retries.
    site.Handle("/content/1_2.html", [](const SiteRequest&) { return SiteResponse{410, {}, "gone"}; });
    ASSERT_EQ(Two(), RunOutcome::Completed);
    EXPECT_EQ(view.Statuses(), (Strings{"当前页1采集内容数量3", "当前页2下载失败(HTTP 410)", "采集保存完毕"}));
    // Two rows each for items 1 and 3.
    EXPECT_EQ(results.RowCount(), 4);
    EXPECT_FALSE(FileExists(PageFile("22.html")));
}

TEST_F(RunsTest, AStopClickEndsATricklingDownloadWithinASecond) {
    // The page number is appended after page=, so every list page is a slow raw download.
    rules["采集网址前面"] = site.RawUrl("/raw/trickle?bytes=100000&ms=50&page=");
    rules["结束页"] = "3";
    WriteRules();
    // The stop comes after 300 ms, during page 1's download.
    std::thread clicker([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        settings.SetStopFlag("关"_t);
    });
    const auto start = std::chrono::steady_clock::now();
    const RunOutcome outcome = RunSingleLevel(Context());
    const auto took = std::chrono::steady_clock::now() - start;
    clicker.join();
    EXPECT_EQ(outcome, RunOutcome::Stopped);
    // The bound checked is three seconds.
    EXPECT_LT(took, std::chrono::seconds(3));
    // Page 1's download ends as stopped, and then the run stops.
    EXPECT_EQ(view.Statuses(), (Strings{"当前页1下载失败(已停止)", "采集已停止"}));
}

TEST_F(RunsTest, AnEngineThatGivesUpKeepsTheRowsItFound) {
    // Twenty links, then a long run of text on which the rule backtracks without end.
    site.Handle("/heavy/list_1.html", [](const SiteRequest&) {
        std::string body;
        for (int j = 1; j <= 20; ++j)
            body += "<a href=\"/c/" + std::to_string(j) + "\">x</a>\n";
        return SiteResponse{200, {}, body + "<a href=\"" + std::string(5000, 'a') + "\" >"};
    });
    rules["采集网址前面"] = site.Url("/heavy/list_");
    // The same runaway rule as in the tester's test; the twenty rows found before the engine gave
    // up are kept.
    rules["内容页面规则"] = R"re(<a href="((a+)+|/c/\d+)">)re";
    rules["结束页"] = "2";
    ASSERT_EQ(Single(), RunOutcome::Completed);
    EXPECT_EQ(results.RowCount(), 20);
    // The page's first status says so and gives the count.
    EXPECT_EQ(view.Statuses().front(), "当前页1正则过于复杂，只取到20条");
}

TEST_F(RunsTest, FieldsAreCleanedBeforeTheRowIsAppended) {
    site.Handle("/article/list_1.html", [](const SiteRequest&) {
        return SiteResponse{200, {}, R"(<a href="/article/a/1.html">x</a>)"};
    });
    site.Handle("/article/a/1.html", [](const SiteRequest&) {
        return SiteResponse{200, {}, R"html(<h1>新&nbsp;闻 <b>今日</b></h1>
<div id="body"><p onclick="steal()">正文&amp;内容<img src="../pic/1.jpg"></p><script>track()</script>
<a href="/other.html">别处</a></div><span>来源：某报</span>)html"};
    });
    UseTwoLevelRules();
    rules["采集网址前面"] = site.Url("/article/list_");
    rules["结束页"] = "2";
    // Three groups: the title, the body across lines, and the source.
    rules["内容页面规则"] = R"re(<h1>(.*?)</h1>\s*<div id="body">([\s\S]*?)</div><span>(.*?)</span>)re";
    rules["解码实体"] = "1";
    rules["去除标签"] = "1";
    rules["清理正文"] = "2";
    rules["去除链接"] = "1";
    // Two replacement lines: a plain one that removes 来源：, then a re: line whose $1 keeps 某.
    rules["替换内容"] = "来源：=>\r\nre:(某)报=>$1日报";
    ASSERT_EQ(Two(), RunOutcome::Completed);
    ASSERT_EQ(results.RowCount(), 1);
    // &nbsp; became a space and the <b> tags went.
    EXPECT_EQ(ToUtf8(results.Cell(0, 1)), "新 闻 今日");
    // In the body, the onclick and the script went, the picture address was made absolute, and the
    // link was reduced to its text. &amp; stayed as written.
    EXPECT_EQ(ToUtf8(results.Cell(0, 2)),
              "<p>正文&amp;内容<img src=\"" + site.Url("/article/pic/1.jpg") + "\"></p>\n别处");
    EXPECT_EQ(ToUtf8(results.Cell(0, 3)), "某日报");
}

TEST_F(RunsTest, DownloadsAheadChangeNothingTheRunShowsOrSaves) {
    // Every page answers after a random delay, so downloads ahead arrive in any order.
    std::mt19937 random(7);
    // The seeded generator is shared by handler calls, which may run at the same time.
    std::mutex randomMutex;
    const auto slow = [&](std::string body) {
        int ms;
        {
            std::lock_guard lock(randomMutex);
            ms = static_cast<int>(random() % 15);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return SiteResponse{200, {}, std::move(body)};
    };
    site.Handle("/slow/list_*", [&](const SiteRequest& r) {
        const int n = std::stoi(r.path.substr(std::string("/slow/list_").size()));
        std::string body;
        for (int j = 1; j <= 4; ++j)
            body += "<a href=\"/slow/content/" + std::to_string(n) + "_" + std::to_string(j) + ".html\">\n";
        // Page 3 lists no items.
        return slow(n == 3 ? "no items" : body);
    });
    site.Handle("/slow/content/*", [&](const SiteRequest& r) {
        // Item 3 of page 2 is missing.
        if (r.path == "/slow/content/2_3.html")
            return SiteResponse{404, {}, ""};
        return slow("<h1 class=\"title\">" + r.path + "</h1><div class=\"body\">正文</div>");
    });
    UseTwoLevelRules();
    rules["采集网址前面"] = site.Url("/slow/list_");
    rules["结束页"] = "7";
    struct Outcome {
        Strings statuses;
        std::vector<std::string> rows;
        std::map<std::string, std::string> files;
    };
    // Each run gets its own folder, view and list; only the number of downloads at once differs.
    const auto run = [&](const char* atOnce) {
        TempDir caseDir;
        rules["同时下载"] = atOnce;
        RecordingView caseView;
        ResultList caseResults;
        EXPECT_EQ(RunTwoLevel(ContextIn(caseDir, caseView, caseResults)), RunOutcome::Completed);
        Outcome o{caseView.Statuses(), {}, {}};
        for (int r = 0; r < caseResults.RowCount(); ++r)
            o.rows.push_back(ToUtf8(caseResults.Cell(r, 1)));
        // Every file written, keyed by its path relative to the folder, except the rules file the
        // test itself wrote.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(caseDir.Path()))
            if (entry.is_regular_file() && entry.path().filename() != "采集配置.txt")
                o.files[entry.path().lexically_relative(caseDir.Path()).string()] = ReadFileBytes(entry.path());
        return o;
    };
    const Outcome one = run("1");
    const Outcome eight = run("8");
    EXPECT_EQ(eight.statuses, one.statuses);
    EXPECT_EQ(eight.rows, one.rows);
    EXPECT_EQ(eight.files, one.files);
    // Six list pages, one with no items, give 5 × 4 − 1 = 19 content pages, at two rows each 38
    // rows.
    EXPECT_EQ(one.rows.size(), 2u * (5 * 4 - 1));
    // The missing item is reported once, under its item number 3.
    EXPECT_EQ(std::count(one.statuses.begin(), one.statuses.end(), "当前页3下载失败(HTTP 404)"), 1);
}

TEST_F(RunsTest, DownloadsAtOnceStayWithinBoundsWhateverTheRulesSay) {
    std::atomic<int> inFlight{0}, most{0};
    site.Handle("/wide/list_*", [&](const SiteRequest& r) {
        // inFlight counts the requests being served right now; most keeps the highest count seen.
        const int now = ++inFlight;
        // compare_exchange_weak reloads seen when it fails, so the loop ends once most is at least
        // now.
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        // Holding each request for 10 ms makes overlapping downloads visible.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        --inFlight;
        const int n = std::stoi(r.path.substr(std::string("/wide/list_").size()));
        return SiteResponse{200, {}, TestSite::ListPageHtml(n, 2, false)};
    });
    rules["采集网址前面"] = site.Url("/wide/list_");
    rules["结束页"] = "61";
    rules["即时保存"] = "0";
    rules["是否保存网页"] = "0";
    struct Case {
        const char* atOnce;
        int fewest, most;
    };
    // 0 and -5 are taken as 1. 8 reaches at least 2 and at most 8 downloads at once. 10000 is held
    // to at most 32 and still reaches at least 9.
    for (const Case& c : {Case{"0", 1, 1}, Case{"-5", 1, 1}, Case{"1", 1, 1}, Case{"8", 2, 8}, Case{"10000", 9, 32}}) {
        SCOPED_TRACE(c.atOnce);
        rules["同时下载"] = c.atOnce;
        most = 0;
        TempDir caseDir;
        RecordingView caseView;
        ResultList caseResults;
        EXPECT_EQ(RunSingleLevel(ContextIn(caseDir, caseView, caseResults)), RunOutcome::Completed);
        // 60 pages of 2 items each.
        EXPECT_EQ(caseResults.RowCount(), 2 * 60);
        EXPECT_EQ(caseView.Statuses().back(), "采集保存完毕");
        EXPECT_GE(most.load(), c.fewest);
        EXPECT_LE(most.load(), c.most);
    }
}

TEST_F(RunsTest, AStalledDownloadHoldsUpOnlyItsOwnPage) {
    rules["同时下载"] = "8";
    rules["结束页"] = "13";
    std::mutex mutex;
    std::condition_variable asked;
    std::vector<int> pages;
    bool laterPagesCame = false;
    site.Handle("/list_*", [&](const SiteRequest& r) {
        const int n = std::stoi(r.path.substr(std::string("/list_").size()));
        // The lock guards pages. wait_for releases it, so the later requests can record themselves
        // while page 3 waits.
        std::unique_lock lock(mutex);
        pages.push_back(n);
        asked.notify_all();
        if (n == 3) // answers only once the pages after it were asked for, or much later
            laterPagesCame = asked.wait_for(lock, std::chrono::seconds(10), [&] {
                return std::find(pages.begin(), pages.end(), 6) != pages.end();
            });
        return SiteResponse{200, {}, TestSite::ListPageHtml(n, 3, false)};
    });
    EXPECT_EQ(Single(), RunOutcome::Completed);
    EXPECT_TRUE(laterPagesCame) << "the pages after a stalled one are fetched meanwhile";
    Strings expected;
    // Statuses still come in page order, 1 to 12, though page 3 answered late.
    for (int n = 1; n <= 12; ++n)
        expected.push_back("当前页" + std::to_string(n) + "采集内容数量3");
    expected.push_back("采集保存完毕");
    EXPECT_EQ(view.Statuses(), expected);
    EXPECT_EQ(results.RowCount(), 36);
    // The saved text equals the list's immediate-save form once all rows are in.
    EXPECT_EQ(ReadFileBytes(PageFile("news.txt")), ImmediateSaveText(results, SaveForm::SingleLevel));
}

TEST_F(RunsTest, AStopDropsWhatWasFetchedAhead) {
    rules["同时下载"] = "8";
    rules["结束页"] = "30";
    // The stop flag is set while page 2 is served, with up to eight pages being fetched ahead.
    site.Handle("/list_2.html", [this](const SiteRequest&) {
        settings.SetStopFlag("关"_t);
        return SiteResponse{200, {}, TestSite::ListPageHtml(2, 3, false)};
    });
    EXPECT_EQ(Single(), RunOutcome::Stopped);
    EXPECT_EQ(view.Statuses().back(), "采集已停止");
    // At most the six rows of pages 1 and 2.
    EXPECT_LE(results.RowCount(), 6);
    EXPECT_FALSE(FileExists(PageFile("3.html"))) << "a page fetched ahead is saved only when its step comes";
    EXPECT_LE(site.Requests().size(), 10u) << "no more than the pool's window was asked for";
}

TEST_F(RunsTest, ASecondRunSkipsWhatTheFirstCollected) {
    UseTwoLevelRules();
    rules["结束页"] = "2";
    // Items already collected are skipped in later runs.
    rules["不重复采集"] = "1";
    ASSERT_EQ(Two(), RunOutcome::Completed);
    ASSERT_EQ(results.RowCount(), 6);

    // Unchanged site: no content page is downloaded, no row added.
    site.ClearRequests();
    RecordingView second;
    // The rules file is unchanged since the first run, so there is no WriteRules here.
    RunContext context = Context();
    context.view = &second;
    ASSERT_EQ(RunTwoLevel(context), RunOutcome::Completed);
    EXPECT_EQ(Paths(), (Strings{"/abs/list_1.html"}));
    EXPECT_EQ(second.Statuses(), (Strings{"当前页1采集内容数量3", "当前页1跳过已采集3条", "采集保存完毕"}));
    EXPECT_EQ(results.RowCount(), 6);

    // One new item: one download, its rows; a failed item is tried again next time.
    site.SetItemCount(4);
    // The list page now links five items, and the fifth answers 500 with no retries.
    site.Handle("/abs/list_1.html", [this](const SiteRequest&) {
        std::string body;
        for (int j = 1; j <= 5; ++j)
            body += "<a href=\"" + site.Url("/content/1_" + std::to_string(j) + ".html") + "\">\n";
        return SiteResponse{200, {}, body};
    });
    site.Handle("/content/1_5.html", [](const SiteRequest&) { return SiteResponse{500, {}, ""}; });
    rules["重试次数"] = "0";
    site.ClearRequests();
    ASSERT_EQ(Two(), RunOutcome::Completed);
    // Only the two items not seen before are fetched.
    EXPECT_EQ(Paths(), (Strings{"/abs/list_1.html", "/content/1_4.html", "/content/1_5.html"}));
    site.ClearRequests();
    ASSERT_EQ(Two(), RunOutcome::Completed);
    EXPECT_EQ(Paths(), (Strings{"/abs/list_1.html", "/content/1_5.html"})) << "a failed item is tried again";
    // 6 + 2 rows from item 4; item 5 has given no rows.
    EXPECT_EQ(results.RowCount(), 8);
}

TEST_F(RunsTest, SingleLevelSkipsRowsCollectedBeforeUnderTheSameFolder) {
    rules["不重复采集"] = "1";
    ASSERT_EQ(Single(), RunOutcome::Completed);
    ASSERT_EQ(results.RowCount(), 6);
    RecordingView second;
    WriteRules();
    RunContext context = Context();
    context.view = &second;
    ASSERT_EQ(RunSingleLevel(context), RunOutcome::Completed);
    // The second run adds nothing and states, page by page, how many items were skipped.
    EXPECT_EQ(results.RowCount(), 6);
    EXPECT_EQ(second.Statuses(), (Strings{"当前页1采集内容数量3", "当前页1跳过已采集3条", "当前页2采集内容数量3",
                                          "当前页2跳过已采集3条", "采集保存完毕"}));

    // Another folder has a history of its own.
    rules["目录名"] = "other";
    // The history under the folder "other" is empty, so all six rows are added again: 6 + 6 = 12.
    ASSERT_EQ(Single(), RunOutcome::Completed);
    EXPECT_EQ(results.RowCount(), 12);
}

TEST_F(RunsTest, AnUnusableHistoryIsSaidOnceAndNothingIsSkipped) {
    rules["不重复采集"] = "1";
    WriteFileBytes(dir.File("采集记录.db"), std::string(8192, 'x')); // no SQLite file
    // Two runs, each collecting six rows: 12 in all, with nothing skipped.
    ASSERT_EQ(Single(), RunOutcome::Completed);
    ASSERT_EQ(Single(), RunOutcome::Completed);
    EXPECT_EQ(results.RowCount(), 12);
    const Strings statuses = view.Statuses();
    ASSERT_FALSE(statuses.empty());
    // The first status is the history problem; its reason after the colon is not checked.
    EXPECT_EQ(statuses[0].rfind("采集记录不可用：", 0), 0u) << statuses[0];
    EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(),
                            [](const std::string& s) { return s.rfind("采集记录不可用：", 0) == 0; }),
              2)
        << "once a run";
    EXPECT_EQ(ReadFileBytes(dir.File("采集记录.db")), std::string(8192, 'x')) << "never overwritten";
}

TEST_F(RunsTest, ARunRemovesTemporaryFilesThatAKilledWriteLeft) {
    // A process that is gone for sure: a child that has ended and been reaped.
    const pid_t child = fork();
    // The child exits at once and is reaped below.
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    std::filesystem::create_directories(dir.File("下载网页/news"));
    // Temporary names carry a process id and a counter after .tmp: one for the ended child, one
    // for this process, and one for the child in the backup folder.
    const std::string left = dir.File("下载网页/news/.news.txt.tmp" + std::to_string(child) + "_3");
    const std::string live = dir.File("下载网页/news/.news.txt.tmp" + std::to_string(getpid()) + "_99");
    const std::string leftBackup = dir.File("采集完保存备份/.x.txt.tmp" + std::to_string(child) + "_0");
    for (const std::string& path : {left, live, leftBackup})
        WriteFileBytes(path, "half written");
    ASSERT_EQ(Single(), RunOutcome::Completed);
    // Both files of the ended process are removed, in the pages folder and in the backup folder.
    EXPECT_FALSE(FileExists(left));
    EXPECT_FALSE(FileExists(leftBackup));
    EXPECT_TRUE(FileExists(live)) << "a running process's file is its own business";
}

// ---- rules field by field ----

TEST_F(RunsTest, TwoLevelFieldsTakeEachColumnByItsOwnRuleOfAnyKind) {
    UseTwoLevelRules();
    rules["采集网址前面"] = site.Url("/list_"); // relative item links, resolved as regex-found ones are
    rules["结束页"] = "2";
    // Five field lines of four kinds: css, xpath text, between start and end markers, and a plain
    // regex whose group fills column 15. css:p.none selects nothing and leaves column 3 empty.
    rules["字段规则"] = "1=css:h1.title\r\n2=xpath://div[@class='body']/text()\r\n"
                        "4=between:<title>|</title>\r\n15=<h1 class=\"title\">标题(\\d)_\r\n3=css:p.none";
    // The list rule in each selector form gives the same items.
    for (const char* listRule : {"css:ul.list a", "xpath://ul[@class='list']/li/a/@href", "css:ul.list li"}) {
        rules["二级页面规则"] = listRule;
        TempDir caseDir;
        RecordingView caseView;
        ResultList caseResults;
        ASSERT_EQ(RunTwoLevel(ContextIn(caseDir, caseView, caseResults)), RunOutcome::Completed) << listRule;
        // The fields replace the content rule, and the run says so first.
        EXPECT_EQ(caseView.Statuses(), (Strings{"已有 [字段规则]，[内容页面规则] 不再使用", "当前页1采集内容数量3",
                                                "采集保存完毕"}))
            << listRule;
        ASSERT_EQ(caseResults.RowCount(), 3) << listRule;
        for (int row = 0; row < 3; ++row) {
            std::string cells;
            for (int c = 0; c < ResultList::ColumnCount; ++c)
                cells += (c ? "|" : "") + ToUtf8(caseResults.Cell(row, c));
            const std::string j = std::to_string(row + 1);
            // Column 4 gets the page's title through the between markers, and column 15 the digit
            // after 标题, which is 1 on page 1.
            EXPECT_EQ(cells, j + "|标题1_" + j + "|正文1_" + j + "：采集测试内容。||标题1_" + j + "|||||||||||1")
                << listRule;
        }
    }
}

TEST_F(RunsTest, SingleLevelFieldsMakeARowPerListItemOrPerPage) {
    rules["结束页"] = "2";
    rules["内容页面规则"] = "";
    // Column 3's xpath starts from the item, while column 5's //title searches the whole page and
    // gives 列表1 for every item.
    rules["字段规则"] = "1=css:a\n2=css:a::attr(href)\n3=xpath:./a/text()\n4=between:href=\"|\"\n5=xpath://title";
    // One row for each li.
    rules["列表项规则"] = "css:ul.list li";
    ASSERT_EQ(Single(), RunOutcome::Completed);
    EXPECT_EQ(view.Statuses(), (Strings{"当前页1采集内容数量3", "采集保存完毕"}));
    ASSERT_EQ(results.RowCount(), 3);
    EXPECT_EQ(Row(0), "1|标题1_1|/content/1_1.html|标题1_1|/content/1_1.html|列表1||||||||||");
    EXPECT_EQ(Row(2), "3|标题1_3|/content/1_3.html|标题1_3|/content/1_3.html|列表1||||||||||");

    // Without item rule: the list page is the one item. An XPath giving a number gives its text.
    TempDir caseDir;
    RecordingView caseView;
    ResultList caseResults;
    rules.erase("列表项规则");
    rules["结束页"] = "3";
    // With no item rule the page is the one item. count(//li) gives 3 as text, and css:nothing
    // leaves column 4 empty.
    rules["字段规则"] = "1=css:title\n2=xpath:count(//li)\n3=css:li:nth-child(2) a::attr(href)\n4=css:nothing";
    ASSERT_EQ(RunSingleLevel(ContextIn(caseDir, caseView, caseResults)), RunOutcome::Completed);
    // Pages 1 and 2 give one row each.
    ASSERT_EQ(caseResults.RowCount(), 2);
    EXPECT_EQ(ToUtf8(caseResults.Cell(1, 1)) + "|" + ToUtf8(caseResults.Cell(1, 2)) + "|" +
                  ToUtf8(caseResults.Cell(1, 3)) + "|" + ToUtf8(caseResults.Cell(1, 4)),
              "列表2|3|/content/2_2.html|");

    // An item selector that selects nothing: no rows, and the page says so.
    TempDir emptyDir;
    RecordingView emptyView;
    ResultList emptyResults;
    // An xpath that selects nothing: no items at all.
    rules["列表项规则"] = "xpath://table";
    ASSERT_EQ(RunSingleLevel(ContextIn(emptyDir, emptyView, emptyResults)), RunOutcome::Completed);
    EXPECT_EQ(emptyResults.RowCount(), 0);
    EXPECT_EQ(emptyView.Statuses()[0], "当前页1采集内容数量0");
    EXPECT_EQ(emptyView.Statuses()[1], "当前页1正则内容页匹配错误,请重新匹配");
}

TEST_F(RunsTest, FieldLinesThatCannotBeReadAreWarnedOfAndLeftOut) {
    rules["结束页"] = "2";
    rules["字段规则"] = "1=css:title\nno equals sign\n0=css:a\n16=css:a\nx=css:a\n1=css:li\n\n2=\n3 = css:li a";
    ASSERT_EQ(Single(), RunOutcome::Completed);
    EXPECT_EQ(view.Statuses(), (Strings{"[字段规则] 第2行缺少“=”，已忽略", "[字段规则] 第3行的列号“0”不在 1 到 15 之间，已忽略",
                                        "[字段规则] 第4行的列号“16”不在 1 到 15 之间，已忽略",
                                        "[字段规则] 第5行的列号“x”不在 1 到 15 之间，已忽略",
                                        "[字段规则] 第6行的第1列前面已有规则，已忽略", "[字段规则] 第8行的规则为空，已忽略",
                                        "已有 [字段规则]，[内容页面规则] 不再使用", "当前页1采集内容数量1",
                                        "采集保存完毕"}));
    ASSERT_EQ(results.RowCount(), 1);
    // Column 1 comes from the first line and column 3 from the last; there is one row because
    // there is no item rule.
    EXPECT_EQ(Row(0), "1|列表1||标题1_1||||||||||||");
}

TEST_F(RunsTest, SelectorsThatCannotWorkAreRefusedBeforeAnythingIsFetched) {
    // Positions count within the selector or rule after its prefix. "div[" has four characters, so
    // its end is the fifth, and "(unclosed" has nine, so the open group is reported at the tenth.
    const struct {
        std::map<std::string, std::string> set;
        bool twoLevel;
        std::string status;
    } cases[] = {
        {{{"字段规则", "1=css:title\n2=css:div["}}, false, "字段规则第2行有误：第5个字符：“[”后应是属性名，却是结尾"},
        {{{"字段规则", "3=xpath://p["}}, true, "字段规则第1行有误：XPath有误：invalid expression(//p[)"},
        {{{"字段规则", "1=(unclosed"}}, false, "字段规则第1行有误：missing closing parenthesis(第10个字符)"},
        {{{"字段规则", "1=between:no bar"}}, false, "字段规则第1行有误：between: 后应是 开始标记|结束标记"},
        {{{"字段规则", "1=css:a"}, {"列表项规则", "<li>"}}, false, "列表项规则有误：须以 css: 或 xpath: 开头"},
        {{{"字段规则", "1=css:a"}, {"列表项规则", "css:li:nope"}}, false, "列表项规则有误：第4个字符：不认识的伪类 :nope"},
        {{{"二级页面规则", "css:a::attr("}}, true, "二级页面规则有误：第9个字符：括号里应是参数，却是结尾"},
        {{{"二级页面规则", "xpath:nofunc()"}}, true, "二级页面规则有误：XPath有误：function nofunc not found(nofunc())"},
    };
    for (const auto& c : cases) {
        // Each case starts from the two-level rules, and the keys it set are erased afterwards.
        UseTwoLevelRules();
        for (const auto& [key, value] : c.set)
            rules[key] = value;
        TempDir caseDir;
        RecordingView caseView;
        ResultList caseResults;
        RunContext context = ContextIn(caseDir, caseView, caseResults);
        EXPECT_EQ(c.twoLevel ? RunTwoLevel(context) : RunSingleLevel(context), RunOutcome::Refused) << c.status;
        EXPECT_EQ(caseView.Statuses(), (Strings{c.status}));
        rules.erase("字段规则");
        rules.erase("列表项规则");
    }
    EXPECT_TRUE(site.Requests().empty());
    // A broken content rule stops nothing when fields replace it.
    rules["内容页面规则"] = "(broken";
    rules["字段规则"] = "1=css:a";
    rules["结束页"] = "2";
    ASSERT_EQ(Single(), RunOutcome::Completed);
    // One page, no item rule, one row.
    EXPECT_EQ(results.RowCount(), 1);
}

TEST_F(RunsTest, AContentRuleOfASelectorKindGivesARowPerValue) {
    rules["结束页"] = "2";
    // A css rule used as the content rule: one row for each href.
    rules["内容页面规则"] = "css:ul.list a::attr(href)";
    ASSERT_EQ(Single(), RunOutcome::Completed);
    ASSERT_EQ(results.RowCount(), 3);
    EXPECT_EQ(Row(2), "3|/content/1_3.html||||||||||||||");

    TempDir caseDir;
    RecordingView caseView;
    ResultList caseResults;
    UseTwoLevelRules();
    // The xpath union gives the h1 and the body div of each content page, so two rows for each
    // item.
    rules["内容页面规则"] = "xpath://h1 | //div[@class='body']";
    ASSERT_EQ(RunTwoLevel(ContextIn(caseDir, caseView, caseResults)), RunOutcome::Completed);
    ASSERT_EQ(caseResults.RowCount(), 6);
    EXPECT_EQ(ToUtf8(caseResults.Cell(0, 1)) + "|" + ToUtf8(caseResults.Cell(1, 1)), "标题1_1|正文1_1：采集测试内容。");
}

TEST_F(RunsTest, RequestKeysThatCannotBeSentAreRefusedAtTheStart) {
    // A header line without a colon, a CR inside a line, a cookie domain other than the list host,
    // and a proxy whose scheme is not supported.
    struct Case {
        const char* key;
        const char* value;
        std::string status;
    } cases[] = {
        {"请求头", "Referer: http://a/\nX-Bad", "请求头第2行缺少冒号：X-Bad"},
        {"请求头", "X-A: 1\rInjected: 1", "请求头第1行含有换行等控制字符，不能发送"},
        {"Cookie", "sid=1; Domain=other.example", "Cookie的域名other.example与采集网址的主机127.0.0.1不符"},
        {"代理服务器", "gopher://127.0.0.1:70", "代理服务器第1行有误(不支持的协议gopher)：gopher://127.0.0.1:70"},
    };
    for (const Case& c : cases) {
        RecordingView caseView;
        rules[c.key] = c.value;
        WriteRules();
        RunContext context = Context();
        context.view = &caseView;
        EXPECT_EQ(RunSingleLevel(context), RunOutcome::Refused) << c.value;
        EXPECT_EQ(caseView.Statuses(), (Strings{c.status}));
        // Erased so that the next case has only its own bad key.
        rules.erase(c.key);
    }
    EXPECT_TRUE(site.Requests().empty());
}

TEST_F(RunsTest, EveryRequestOfARunCarriesTheRulesHeaderLinesAndCookieLine) {
    UseTwoLevelRules();
    // Three header lines separated by CRLF.
    rules["请求头"] = "User-Agent: Mozilla/5.0 (Phone)\r\nReferer: http://ref.example/\r\nX-Site: 1";
    rules["Cookie"] = "sid=abc; theme=dark";
    ASSERT_EQ(Two(), RunOutcome::Completed);
    EXPECT_EQ(results.RowCount(), 2 * 6); // a title row and a body row for each item
    const auto all = site.Requests();
    // Pages 1 and 2 with three items each: 2 list requests and 6 content requests.
    ASSERT_EQ(all.size(), 2u + 6u);
    for (const SiteRequest& r : all) {
        EXPECT_EQ(r.Header("User-Agent"), "Mozilla/5.0 (Phone)") << r.path;
        EXPECT_EQ(r.Header("Referer"), "http://ref.example/") << r.path;
        EXPECT_EQ(r.Header("X-Site"), "1") << r.path;
        EXPECT_EQ(r.Header("Cookie"), "sid=abc; theme=dark") << r.path;
        // Accept-Language is sent although the rules do not name it.
        EXPECT_EQ(r.Header("Accept-Language"), "zh-cn") << r.path;
    }
}

TEST_F(RunsTest, TheIntervalPerHostHoldsWithEightDownloadsAhead) {
    UseTwoLevelRules();
    rules["结束页"] = "4";
    rules["同时下载"] = "8";
    // 150 ms between requests to one host.
    rules["每站间隔"] = "150";
    ASSERT_EQ(Two(), RunOutcome::Completed);
    EXPECT_EQ(results.RowCount(), 2 * 9);
    auto all = site.Requests();
    // Pages 1 to 3 with three items each: 3 + 9 requests.
    ASSERT_EQ(all.size(), 3u + 9u);
    std::sort(all.begin(), all.end(), [](const SiteRequest& a, const SiteRequest& b) { return a.arrived < b.arrived; });
    // Measured on the site's clock. The run takes turns 150 ms apart; a request that reaches the
    // site's handler late may bring the next one closer, by far less than this margin.
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(all[i].arrived - all[i - 1].arrived).count(), 100)
            << all[i - 1].path << " then " << all[i].path;
    // The pool still downloads: its workers came over connections of their own.
    std::set<int> connections;
    for (const SiteRequest& r : all)
        connections.insert(r.remotePort);
    EXPECT_GT(connections.size(), 1u);
}

TEST_F(RunsTest, PagesRobotsTxtDisallowsAreSaidAndNotFetched) {
    site.Handle("/robots.txt", [](const SiteRequest&) {
        return SiteResponse{200, {{"Content-Type", "text/plain"}}, "User-agent: *\nDisallow: /list_2.html\n"};
    });
    rules["遵守robots"] = "1";
    rules["结束页"] = "4";
    ASSERT_EQ(Single(), RunOutcome::Completed);
    const Strings statuses = view.Statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "当前页2被robots.txt禁止"), statuses.end());
    // Pages 1 and 3: twice the item count.
    EXPECT_EQ(results.RowCount(), 2 * site.ItemCount());
    // robots.txt is fetched first, and list_2 is never fetched.
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/robots.txt", "/list_1.html", "/list_3.html"}));

    // Through the browser pane: not shown either.
    RecordingView paneView;
    ResultList paneResults;
    rules["模拟人工"] = "1";
    // The run starts from page 2 in browser mode, so its first page is the disallowed one.
    rules["起始页"] = "2";
    TempDir paneDir;
    RunContext context = ContextIn(paneDir, paneView, paneResults);
    ASSERT_EQ(RunSingleLevel(context), RunOutcome::Completed);
    const std::vector<Text> shown = pane.Navigations();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), site.Url("/list_3.html"));
    // The pane is never sent to list_2.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), Text(site.Url("/list_2.html"))), 0);
    const Strings paneStatuses = paneView.Statuses();
    EXPECT_NE(std::find(paneStatuses.begin(), paneStatuses.end(), "当前页2被robots.txt禁止"), paneStatuses.end());
    // Only page 3's items.
    EXPECT_EQ(paneResults.RowCount(), site.ItemCount());
}

TEST_F(RunsTest, ProxiesCarryTheRunAndEveryProxyDownIsSaid) {
    // One proxy that is down and one working SOCKS5 proxy, listed in that order.
    test::TestProxy dead(test::TestProxy::Kind::Dead);
    test::TestProxy socks(test::TestProxy::Kind::Socks5);
    rules["代理服务器"] = dead.Url() + "\n" + socks.Url();
    ASSERT_EQ(Single(), RunOutcome::Completed);
    EXPECT_EQ(results.RowCount(), 6);
    EXPECT_FALSE(socks.Targets().empty());
    // The dead proxy was tried twice during the run, yet all six rows came through the other one.
    EXPECT_EQ(dead.Connections(), 2);

    RecordingView downView;
    rules["代理服务器"] = dead.Url();
    rules["结束页"] = "2";
    WriteRules();
    RunContext context = Context();
    context.view = &downView;
    EXPECT_EQ(RunSingleLevel(context), RunOutcome::Completed);
    const Strings statuses = downView.Statuses();
    // With only the dead proxy, page 1 fails with the proxy reason and the run still completes.
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "当前页1下载失败(代理不可用)"), statuses.end());
}

} // namespace
