/*
 * Tests how a collection run names, writes, throttles and backs up its files. It covers time-stamp
 * names, the folder-name check, the text an immediate save produces, and RunFiles. RunFiles builds
 * paths under the program folder, writes pages and the result text, and copies that text into two
 * backup folders. Each RunFilesTest first creates the program folders in a temporary directory,
 * then builds RunFiles with a fixed clock so that backup names are known in advance. When a save
 * interval is given, FlushSaves and the end of RunFiles write any state still pending, and failed
 * writes reach the OnSaveFailure callback.
 */
#include "collect/SavedFiles.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace gleaner;
using gleaner::test::FileExists;
using gleaner::test::ReadFileBytes;
using gleaner::test::TempDir;
using gleaner::test::WriteFileBytes;

namespace {

// Clock whose Now returns the time given at construction, since time_ has no setter, so names
// taken from it are known in advance.
class FixedClock final : public Clock {
public:
    explicit FixedClock(LocalTime t) : time_(t) {}
    LocalTime Now() const override { return time_; }

private:
    LocalTime time_;
};

// Shared clock at 9:05:00 on 1 March 2014: the zero seconds are dropped, so backups are named
// 2014年3月1日9时5分.txt.
const FixedClock kMarchFirst({2014, 3, 1, 9, 5, 0});

// Appends one row of 15 cells named prefix plus column number, so prefix "a" gives a1 to a15; the
// save forms write only some columns, and these names show which ones.
void AddRow(ResultList& list, const std::string& prefix) {
    std::vector<Text> groups;
    for (int c = 1; c <= 15; ++c)
        groups.push_back(prefix + std::to_string(c));
    list.AppendResultRow(groups);
}

} // namespace

// Trailing zero parts are dropped, but zeros before a non-zero part stay: 0:00:07 keeps 0时0分, and
// midnight leaves only the date.
TEST(TimeStampName, DropsTrailingZeroTimeParts) {
    struct Case {
        LocalTime time;
        const char* name;
    } cases[] = {
        {{2014, 3, 1, 9, 5, 0}, "2014年3月1日9时5分"},
        {{2014, 3, 1, 9, 0, 0}, "2014年3月1日9时"},
        {{2014, 3, 1, 0, 0, 0}, "2014年3月1日"},
        {{2014, 3, 1, 0, 0, 7}, "2014年3月1日0时0分7秒"},
        {{2014, 3, 1, 0, 5, 0}, "2014年3月1日0时5分"},
        {{2014, 12, 31, 23, 59, 59}, "2014年12月31日23时59分59秒"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToUtf8(TimeStampName(c.time)), c.name);
}

// The cases expect refusal when the name starts at a root or when any part, split on / or \, is
// exactly two dots; dots inside a longer part and the empty name pass.
TEST(IsSafeFolderName, RefusesAbsoluteNamesAndParentSteps) {
    struct Case {
        Text name;
        bool safe;
    } cases[] = {
        {"news", true},
        {"", true},
        {"新闻"_t, true},
        {"a/b", true},
        {"...", true},
        {"..a", true},
        {"a..", true},
        {"..", false},
        {"../evil", false},
        {"a/../../b", false},
        {"a/..", false},
        {"/etc", false},
        {"\\share", false},
        {"..\\evil", false},
        {"a\\..\\..\\b", false},
        // GBK 0x95 0x5C is one character whose second byte is a backslash: not a separator.
        {"\x95\x5c..", true},
        {"\x95\x5c\\..", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeFolderName(c.name), c.safe) << ToUtf8(c.name);
}

// The single-level form writes columns 1 to 9 as one line each, with every row's cell followed by
// |,| and the line ended by CRLF, then one more CRLF; with rows a and b, the third line is
// a3|,|b3|,|.
TEST(ImmediateSaveText, SingleLevelWritesOneLinePerColumnOneToNine) {
    ResultList list;
    AddRow(list, "a");
    AddRow(list, "b");
    Text expected;
    for (int k = 1; k <= 9; ++k)
        expected += "a" + std::to_string(k) + "|,|b" + std::to_string(k) + "|,|\r\n";
    expected += "\r\n";
    EXPECT_EQ(ImmediateSaveText(list, SaveForm::SingleLevel), expected);
}

// The two-level form writes only column 1 of each row, each followed by |,|, with no line ends, so
// the second cell of row y never appears.
TEST(ImmediateSaveText, TwoLevelWritesColumnOneOnOneLine) {
    ResultList list;
    list.AppendResultRow({"x"});
    list.AppendResultRow({"y", "not written"});
    EXPECT_EQ(ImmediateSaveText(list, SaveForm::TwoLevel), "x|,|y|,|");
}

// With no rows, the single-level form still writes nine empty column lines plus the closing one,
// ten CRLFs in all, while the two-level form writes nothing.
TEST(ImmediateSaveText, EmptyList) {
    ResultList list;
    EXPECT_EQ(ImmediateSaveText(list, SaveForm::SingleLevel), "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    EXPECT_EQ(ImmediateSaveText(list, SaveForm::TwoLevel), "");
}

class RunFilesTest : public ::testing::Test {
protected:
    // RunFiles writes into these folders but does not make them; MissingFoldersFailQuietly shows
    // that every call fails without them.
    void SetUp() override { ASSERT_TRUE(CreateProgramFolders(dir.Path())); }
    // Without an interval every ImmediateSave writes the file before it returns.
    RunFiles Files(const Text& folderName, std::chrono::milliseconds interval = {}) const {
        // The temporary directory serves as both the program and the working folder, with the
        // fixed clock.
        return RunFiles(dir.Path(), dir.Path(), folderName, kMarchFirst, interval);
    }

    TempDir dir;
};

// The page folder is the given name under 下载网页, and the result text is named after that folder; an
// empty name gives the download folder itself and a file named just .txt.
TEST_F(RunFilesTest, PathsGoThroughTheProgramFolderInUtf8) {
    const RunFiles files = Files("新闻"_t);
    EXPECT_EQ(files.PageFolder(), dir.File("下载网页/新闻"));
    EXPECT_EQ(files.ResultTextPath(), dir.File("下载网页/新闻/新闻.txt"));
    const RunFiles unnamed = Files("");
    EXPECT_EQ(unnamed.PageFolder(), dir.File("下载网页"));
    EXPECT_EQ(unnamed.ResultTextPath(), dir.File("下载网页/.txt"));
}

// Here the program and working folders differ: CreatePageFolder makes the folder under the working
// one, but SavePage writes under the program one, so the page save fails.
TEST_F(RunFilesTest, CreatePageFolderUsesTheWorkingFolder) {
    TempDir working;
    ASSERT_TRUE(CreateProgramFolders(working.Path()));
    const RunFiles files(dir.Path(), working.Path(), "news", kMarchFirst);
    EXPECT_TRUE(files.CreatePageFolder());
    EXPECT_TRUE(std::filesystem::is_directory(working.File("下载网页/news")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("下载网页/news")));
    // The page itself is addressed through the program folder, which has no such folder.
    EXPECT_FALSE(files.SavePage("1", "x"));
    EXPECT_TRUE(files.CreatePageFolder()) << "an existing folder is fine";
}

// The second save of page 7 must fully replace the longer first one and keep CR, LF and non-UTF-8
// bytes as they are; an empty page still creates its file.
TEST_F(RunFilesTest, SavePageWritesTheBytesExactlyAndReplaces) {
    const RunFiles files = Files("news");
    ASSERT_TRUE(files.CreatePageFolder());
    const Text page = "<html>\r\n标题\xff\x80</html>"_t;
    ASSERT_TRUE(files.SavePage("7", "old page, longer than the new one"));
    ASSERT_TRUE(files.SavePage("7", page));
    EXPECT_EQ(ReadFileBytes(dir.File("下载网页/news/7.html")), page);
    EXPECT_TRUE(files.SavePage("1212", ""));
    EXPECT_TRUE(FileExists(dir.File("下载网页/news/1212.html")));
}

// With no interval, each save rewrites the file from the list, so an unchanged list saved twice
// gives the same bytes and a new row appears after the first.
TEST_F(RunFilesTest, ImmediateSaveRewritesTheWholeFile) {
    const RunFiles files = Files("news");
    ASSERT_TRUE(files.CreatePageFolder());
    ResultList list;
    AddRow(list, "甲"_t);
    ASSERT_TRUE(files.ImmediateSave(list, SaveForm::TwoLevel));
    const std::string first = ReadFileBytes(files.ResultTextPath());
    EXPECT_EQ(first, "甲1|,|"_t);
    ASSERT_TRUE(files.ImmediateSave(list, SaveForm::TwoLevel));
    EXPECT_EQ(ReadFileBytes(files.ResultTextPath()), first) << "two saves of one list are identical";
    AddRow(list, "乙"_t);
    ASSERT_TRUE(files.ImmediateSave(list, SaveForm::TwoLevel));
    EXPECT_EQ(ReadFileBytes(files.ResultTextPath()), "甲1|,|乙1|,|"_t);
}

// Each save must reflect the list as it is at that call, including a cell changed after its row
// was saved; a different list saved to the same file replaces the first list's text instead of
// adding to it.
TEST_F(RunFilesTest, ImmediateSaveKeepsUpWithChangedCellsAndOtherLists) {
    const RunFiles files = Files("news");
    ASSERT_TRUE(files.CreatePageFolder());
    for (const SaveForm form : {SaveForm::SingleLevel, SaveForm::TwoLevel}) {
        ResultList list;
        AddRow(list, "甲"_t);
        AddRow(list, "乙"_t);
        ASSERT_TRUE(files.ImmediateSave(list, form));
        list.SetCell(0, 1, "改"_t); // a picture's text arrives after its row
        AddRow(list, "丙"_t);
        ASSERT_TRUE(files.ImmediateSave(list, form));
        EXPECT_EQ(ReadFileBytes(files.ResultTextPath()), ImmediateSaveText(list, form));
        // Cell (0, 1) is column 1 of the first row, so in both forms the file must begin with the
        // changed text.
        EXPECT_EQ(ReadFileBytes(files.ResultTextPath()).substr(0, 5), "改|,|"_t);

        // Another list saved to the same file: its own rows, not the first one's.
        ResultList other;
        AddRow(other, "丁"_t);
        ASSERT_TRUE(files.ImmediateSave(other, form));
        EXPECT_EQ(ReadFileBytes(files.ResultTextPath()), ImmediateSaveText(other, form));
    }
}

// With a one-hour interval, only the first save writes at once; later saves only take the list's
// state until the interval is up or a flush comes.
TEST_F(RunFilesTest, ImmediateSaveWritesAtMostOncePerInterval) {
    const RunFiles files = Files("news", std::chrono::hours(1));
    ASSERT_TRUE(files.CreatePageFolder());
    ResultList list;
    AddRow(list, "甲"_t);
    ASSERT_TRUE(files.ImmediateSave(list, SaveForm::SingleLevel));
    const std::string first = ImmediateSaveText(list, SaveForm::SingleLevel);
    EXPECT_EQ(ReadFileBytes(files.ResultTextPath()), first) << "the first state is written at once";
    AddRow(list, "乙"_t);
    ASSERT_TRUE(files.ImmediateSave(list, SaveForm::SingleLevel));
    AddRow(list, "丙"_t);
    ASSERT_TRUE(files.ImmediateSave(list, SaveForm::SingleLevel));
    EXPECT_EQ(ReadFileBytes(files.ResultTextPath()), first) << "the next ones wait for the interval";
    const std::string third = ImmediateSaveText(list, SaveForm::SingleLevel);
    AddRow(list, "丁"_t); // not taken yet: a flush writes the newest state taken, not the list as it is
    ASSERT_TRUE(files.FlushSaves());
    EXPECT_EQ(ReadFileBytes(files.ResultTextPath()), third);
}

// With a 30 ms interval, the pending second state must reach the file without another call; the
// loop polls up to 1000 times, 10 ms apart, before the check.
TEST_F(RunFilesTest, APendingStateIsWrittenWhenTheIntervalIsUp) {
    std::string expected;
    {
        const RunFiles files = Files("news", std::chrono::milliseconds(30));
        ASSERT_TRUE(files.CreatePageFolder());
        ResultList list;
        AddRow(list, "甲"_t);
        ASSERT_TRUE(files.ImmediateSave(list, SaveForm::TwoLevel));
        AddRow(list, "乙"_t);
        ASSERT_TRUE(files.ImmediateSave(list, SaveForm::TwoLevel));
        expected = ImmediateSaveText(list, SaveForm::TwoLevel);
        // Nothing else is called: the background writer gets there by itself.
        for (int i = 0; i < 1000 && ReadFileBytes(files.ResultTextPath()) != expected; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(ReadFileBytes(files.ResultTextPath()), expected);

        // This third state is still held back by the interval when files goes out of scope at the
        // closing brace.
        AddRow(list, "丙"_t);
        ASSERT_TRUE(files.ImmediateSave(list, SaveForm::TwoLevel));
        expected = ImmediateSaveText(list, SaveForm::TwoLevel);
    }
    // Ending the run's files writes what was still pending.
    EXPECT_EQ(ReadFileBytes(dir.File("下载网页/news/news.txt")), expected);
}

// The interval holds the second state back, and the folder put in place of the result file makes
// that deferred write fail; the failure only shows at FlushSaves, as a false result, one counted
// failure and one report starting with the file name.
TEST_F(RunFilesTest, AFailedWriteInTheBackgroundIsReportedAtTheFlush) {
    RunFiles files = Files("news", std::chrono::hours(1));
    ASSERT_TRUE(files.CreatePageFolder());
    std::vector<std::string> reports;
    files.OnSaveFailure([&](const Text& status) { reports.push_back(ToUtf8(status)); });
    ResultList list;
    AddRow(list, "甲"_t);
    ASSERT_TRUE(files.ImmediateSave(list, SaveForm::TwoLevel));
    std::filesystem::remove(files.ResultTextPath());
    std::filesystem::create_directory(files.ResultTextPath()); // every later write fails
    AddRow(list, "乙"_t);
    EXPECT_TRUE(files.ImmediateSave(list, SaveForm::TwoLevel)) << "pending, not tried yet";
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(files.FlushSaves());
    EXPECT_EQ(files.FailedSaves(), 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("保存失败：news.txt ", 0), 0u) << reports[0];
    EXPECT_TRUE(files.FlushSaves()) << "nothing pending, nothing new to report";
}

// Folders placed on 1.html and news.txt make those writes fail, while page 2 succeeds. Three
// failures are counted, two for page 1 and one for the result text, but only the first of each is
// reported, giving two reports.
TEST_F(RunFilesTest, FailedSavesAreReportedOncePerKindOfFile) {
    RunFiles files = Files("news");
    ASSERT_TRUE(files.CreatePageFolder());
    std::vector<std::string> reports;
    files.OnSaveFailure([&](const Text& status) { reports.push_back(ToUtf8(status)); });
    // A folder where the file should go makes every write of it fail, even for root.
    std::filesystem::create_directory(dir.File("下载网页/news/1.html"));
    std::filesystem::create_directory(dir.File("下载网页/news/news.txt"));
    EXPECT_FALSE(files.SavePage("1", "x"));
    EXPECT_FALSE(files.SavePage("1", "y"));
    EXPECT_TRUE(files.SavePage("2", "z"));
    ResultList list;
    EXPECT_FALSE(files.ImmediateSave(list, SaveForm::TwoLevel));
    EXPECT_EQ(files.FailedSaves(), 3);
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].rfind("保存失败：1.html ", 0), 0u) << reports[0];
    EXPECT_EQ(reports[1].rfind("保存失败：news.txt ", 0), 0u) << reports[1];
}

// StartBackup copies the result text into 采集前保存备份 and EndBackup copies it into 采集完保存备份, both under
// the clock's time-stamp name; with no result file there is nothing to copy, so StartBackup
// returns false.
TEST_F(RunFilesTest, BackupsCopyTheResultFileUnderTheTimeStampName) {
    const RunFiles files = Files("news");
    ASSERT_TRUE(files.CreatePageFolder());
    EXPECT_FALSE(files.StartBackup()) << "no result file yet: no copy";
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("采集前保存备份")));

    WriteFileBytes(files.ResultTextPath(), "a|,|");
    EXPECT_TRUE(files.StartBackup());
    WriteFileBytes(files.ResultTextPath(), "a|,|b|,|");
    EXPECT_TRUE(files.EndBackup());
    EXPECT_EQ(ReadFileBytes(dir.File("采集前保存备份/2014年3月1日9时5分.txt")), "a|,|");
    EXPECT_EQ(ReadFileBytes(dir.File("采集完保存备份/2014年3月1日9时5分.txt")), "a|,|b|,|");

    // The same second again replaces the earlier copy.
    WriteFileBytes(files.ResultTextPath(), "c|,|");
    EXPECT_TRUE(files.EndBackup());
    EXPECT_EQ(ReadFileBytes(dir.File("采集完保存备份/2014年3月1日9时5分.txt")), "c|,|");
}

// Without the program folders every call returns false, and nothing is created in the directory,
// not even the page folder.
TEST_F(RunFilesTest, MissingFoldersFailQuietly) {
    TempDir bare; // no program folders at all
    const RunFiles files(bare.Path(), bare.Path(), "news", kMarchFirst);
    EXPECT_FALSE(files.CreatePageFolder());
    EXPECT_FALSE(files.SavePage("1", "x"));
    ResultList list;
    EXPECT_FALSE(files.ImmediateSave(list, SaveForm::SingleLevel));
    EXPECT_FALSE(files.StartBackup());
    EXPECT_TRUE(std::filesystem::is_empty(bare.Path()));
}

// One thread appends 2000 rows while another saves again and again with no interval; a final save
// must match the list's text and start with the first two rows in order.
TEST_F(RunFilesTest, SavesWhileRowsArriveAlwaysLeaveAWholeState) {
    const RunFiles files = Files("news");
    ASSERT_TRUE(files.CreatePageFolder());
    ResultList list;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i)
            list.AppendResultRow({"r" + std::to_string(i)});
        done = true;
    });
    // The saver keeps saving until the writer sets done, so saves overlap appends for the whole
    // run.
    std::thread saver([&] {
        while (!done)
            files.ImmediateSave(list, SaveForm::TwoLevel);
    });
    writer.join();
    saver.join();
    // A save that starts after the last row holds every row; the earlier ones are whole prefixes.
    ASSERT_TRUE(files.ImmediateSave(list, SaveForm::TwoLevel));
    const std::string text = ReadFileBytes(files.ResultTextPath());
    EXPECT_EQ(text, ImmediateSaveText(list, SaveForm::TwoLevel));
    EXPECT_EQ(text.substr(0, 8), "r0|,|r1|");
}

// Existing folders and their files are left alone, but a plain file holding one of the three names
// makes the call fail.
TEST(CreateProgramFolders, MakesTheThreeFoldersAndKeepsExistingContent) {
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir.File("下载网页")));
    WriteFileBytes(dir.File("下载网页/keep.txt"), "kept");
    EXPECT_TRUE(CreateProgramFolders(dir.Path()));
    for (const char* name : {"下载网页", "采集前保存备份", "采集完保存备份"})
        EXPECT_TRUE(std::filesystem::is_directory(dir.File(name))) << name;
    EXPECT_EQ(ReadFileBytes(dir.File("下载网页/keep.txt")), "kept");
    std::filesystem::remove_all(dir.File("采集完保存备份"));
    WriteFileBytes(dir.File("采集完保存备份"), "not a folder");
    EXPECT_FALSE(CreateProgramFolders(dir.Path()));
}
