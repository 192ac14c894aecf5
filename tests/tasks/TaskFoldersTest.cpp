// Task folders on disk: names, the listing, create / copy / rename / delete, the saved records.

#include "config/FileIo.h"
#include "support/TestSupport.h"
#include "tasks/TaskFolders.h"
#include "tasks/TaskList.h"
#include "tasks/TaskRecord.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace gleaner;
using gleaner::test::FileExists;
using gleaner::test::ReadFileBytes;
using gleaner::test::TempDir;
using gleaner::test::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

class FixedClock final : public Clock {
public:
    // Every call returns the same time, so names of kept folders end in a predictable suffix.
    LocalTime Now() const override { return {2026, 3, 1, 9, 5, 7}; }
};

std::vector<std::string> Names(const std::vector<TaskFolder>& folders) {
    std::vector<std::string> names;
    for (const TaskFolder& f : folders)
        names.push_back(f.name);
    return names;
}

std::vector<std::string> Names(const TaskList& list) {
    std::vector<std::string> names;
    for (const Task* t : list.Tasks())
        names.push_back(t->Name());
    return names;
}

// Sorted, because directory_iterator gives no fixed order.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each case is checked after "新闻站" exists, so the duplicate case has something to clash with.
TEST(TaskFolders, NamesAreRefusedWithAReason) {
    TempDir dir;
    ASSERT_TRUE(CreateTaskFolder(dir.Path(), "新闻站").empty());
    const struct {
        std::string name;
        const char* why; // empty: allowed
    } cases[] = {
        {"", "任务名称不能为空"},
        {"a/b", "任务名称不能含有“/”"},
        {std::string("a\0b", 3), "任务名称不能含有“/”"},
        {".hidden", "任务名称不能以“.”开头"},
        {"新闻站", "任务“新闻站”已存在"},
        {"默认任务", "任务“默认任务”已存在"},
        {std::string(254, 'x') + "ab", "任务名称太长（最多255字节）"},
        {std::string(252, 'x') + "站", ""}, // 255 bytes
        {"体育 新闻-2", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToUtf8(CheckNewTaskName(dir.Path(), c.name)), c.why) << c.name.size() << " bytes";
}

TEST(TaskFolders, ListingPutsTheDefaultFirstAndSkipsHiddenFolders) {
    TempDir dir;
    fs::create_directories(dir.File("采集任务/乙"));
    fs::create_directories(dir.File("采集任务/甲"));
    fs::create_directories(dir.File("采集任务/.已删除/丙-20260101000000"));
    fs::create_directories(dir.File("采集任务/默认任务")); // would clash with the program folder's task
    WriteFileBytes(dir.File("采集任务/a-file.txt"), "x");
    WriteFileBytes(dir.File("采集任务/甲/采集配置.txt"), "");

    const auto folders = ListTaskFolders(dir.Path());
    // The program folder's task always comes first. The hidden .已删除 folder, the plain file and the
    // folder named like the default task are all left out.
    EXPECT_EQ(Names(folders), (std::vector<std::string>{"默认任务", "乙", "甲"}));
    EXPECT_TRUE(folders[0].isDefault);
    EXPECT_EQ(folders[0].path, dir.Path());
    EXPECT_EQ(folders[2].path, dir.File("采集任务/甲"));
    EXPECT_FALSE(HasRulesFile(folders[1].path)); // shown as 无规则
    EXPECT_TRUE(HasRulesFile(folders[2].path));
    // A missing tasks folder still lists the default task.
    EXPECT_EQ(Names(ListTaskFolders(dir.File("no-such-folder"))), std::vector<std::string>{"默认任务"});
}

TEST(TaskFolders, CreateCopyRenameDelete) {
    TempDir dir;
    WriteFileBytes(dir.File("采集配置.txt"), "[起始页]1[/起始页]");
    WriteFileBytes(dir.File("发布配置.txt"), "program's");
    FixedClock clock;
    TaskList list(dir.Path());

    ASSERT_TRUE(ToUtf8(list.Create("空任务")).empty());
    // A new task starts with an empty rules file and its own 下载网页 folder.
    EXPECT_EQ(ReadFileBytes(dir.File("采集任务/空任务/采集配置.txt")), "");
    EXPECT_TRUE(fs::is_directory(dir.File("采集任务/空任务/下载网页")));

    // A copy of the default task takes its rules; the program's publishing settings serve it unchanged.
    ASSERT_TRUE(ToUtf8(list.Create("甲", list.Default())).empty());
    EXPECT_EQ(ReadFileBytes(dir.File("采集任务/甲/采集配置.txt")), "[起始页]1[/起始页]");
    EXPECT_FALSE(FileExists(dir.File("采集任务/甲/发布配置.txt")));
    WriteFileBytes(dir.File("采集任务/甲/发布配置.txt"), "甲's");
    WriteFileBytes(dir.File("采集任务/甲/采集记录.db"), "history");
    ASSERT_TRUE(ToUtf8(list.Create("乙", list.Find("甲"))).empty());
    // A copy takes the source's publishing settings only when the source has its own file.
    EXPECT_EQ(ReadFileBytes(dir.File("采集任务/乙/发布配置.txt")), "甲's");
    EXPECT_FALSE(FileExists(dir.File("采集任务/乙/采集记录.db"))); // a copy starts without history
    EXPECT_EQ(ToUtf8(list.Create("乙")), "任务“乙”已存在");
    EXPECT_EQ(Names(list), (std::vector<std::string>{"默认任务", "乙", "甲", "空任务"}));

    Task* jia = list.Find("甲");
    ASSERT_TRUE(ToUtf8(list.Rename(*jia, "丁")).empty());
    EXPECT_EQ(jia->Name(), "丁");
    // Renaming moves the folder, and the same Task object now points at the new path.
    EXPECT_EQ(jia->Folder(), dir.File("采集任务/丁"));
    EXPECT_EQ(ReadFileBytes(dir.File("采集任务/丁/采集记录.db")), "history");
    EXPECT_EQ(list.Find("丁"), jia); // the same task: its rows and state go with it
    EXPECT_EQ(ToUtf8(list.Rename(*jia, "乙")), "任务“乙”已存在");
    fs::create_directories(dir.File("采集任务/empty")); // rename(2) alone would replace an empty folder
    EXPECT_EQ(ToUtf8(list.Rename(*jia, "empty")), "任务“empty”已存在");
    // The default task lives in the program folder itself, so it can be neither renamed nor
    // deleted.
    EXPECT_EQ(ToUtf8(list.Rename(*list.Default(), "x")), "默认任务不能改名");
    EXPECT_EQ(ToUtf8(list.Delete(*list.Default(), {}, clock)), "默认任务不能删除");

    // No trash: kept under 采集任务/.已删除 with the time; deleted twice in a second, both kept.
    ASSERT_TRUE(ToUtf8(list.Delete(*jia, {}, clock)).empty());
    EXPECT_TRUE(jia->Gone());
    ASSERT_TRUE(ToUtf8(list.Create("丁")).empty());
    // A trash function that returns false falls back to the same move. The second deletion in the
    // same second gets a "-2" suffix instead of replacing the first.
    ASSERT_TRUE(ToUtf8(list.Delete(*list.Find("丁"), [](const std::string&) { return false; }, clock)).empty());
    EXPECT_EQ(Entries(dir.File("采集任务/.已删除")),
              (std::vector<std::string>{"丁-20260301090507", "丁-20260301090507-2"}));
    EXPECT_EQ(ReadFileBytes(dir.File("采集任务/.已删除/丁-20260301090507/采集记录.db")), "history");

    // A trash that takes the folder is used instead.
    std::string trashed;
    // Returning true tells Delete that the trash has taken the folder, so nothing is moved under
    // .已删除.
    const auto trash = [&trashed](const std::string& folder) {
        trashed = folder;
        fs::remove_all(folder);
        return true;
    };
    ASSERT_TRUE(ToUtf8(list.Delete(*list.Find("乙"), trash, clock)).empty());
    EXPECT_EQ(trashed, dir.File("采集任务/乙"));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"默认任务", "empty", "空任务"}));
}

TEST(TaskFolders, TheLongestNameIsKeptWhenDeleted) {
    TempDir dir;
    FixedClock clock;
    // 251 one-byte characters plus two 3-byte characters make 257 bytes; the 255-byte name below
    // is the longest accepted.
    const std::string name = std::string(251, 'x') + "新闻"; // 257 bytes: too long
    EXPECT_FALSE(CreateTaskFolder(dir.Path(), name).empty());
    const std::string longest = std::string(249, 'x') + "新闻"; // 255 bytes
    ASSERT_TRUE(ToUtf8(CreateTaskFolder(dir.Path(), longest)).empty());
    ASSERT_TRUE(ToUtf8(DeleteTaskFolder(dir.Path(), longest, {}, clock)).empty());
    const auto kept = Entries(dir.File("采集任务/.已删除"));
    ASSERT_EQ(kept.size(), 1u);
    // The name plus the 15-character time suffix would be 270 bytes, so the name is cut to make
    // the whole fit in 255.
    EXPECT_LE(kept[0].size(), 255u);
    EXPECT_EQ(kept[0].substr(kept[0].size() - 15), "-20260301090507");
    EXPECT_FALSE(FromUtf8(kept[0]).empty()); // cut on a character boundary
}

TEST(TaskFolders, FoldersChangedByHandAreSaidOnTheNextAction) {
    TempDir dir;
    FixedClock clock;
    TaskList list(dir.Path());
    ASSERT_TRUE(list.Create("甲").empty());
    Task* jia = list.Find("甲");
    fs::rename(dir.File("采集任务/甲"), dir.File("采集任务/乙"));
    // The task's folder vanished behind the list's back: the action reports it, marks the task
    // Gone and drops it, and the list now shows the renamed folder.
    EXPECT_EQ(ToUtf8(list.Rename(*jia, "丙")), "任务“甲”的文件夹已不存在");
    EXPECT_TRUE(jia->Gone());
    EXPECT_EQ(Names(list), (std::vector<std::string>{"默认任务", "乙"}));
    fs::create_directories(dir.File("采集任务/丙"));
    // Reload returns true only when the folders on disk changed since the last listing, so the
    // second call returns false.
    EXPECT_TRUE(list.Reload());
    EXPECT_FALSE(list.Reload());
    EXPECT_EQ(Names(list), (std::vector<std::string>{"默认任务", "丙", "乙"}));
}

TEST(TaskFolders, RecordsAndProgramSettingsSurviveAReload) {
    TempDir dir;
    {
        Task task("甲", dir.Path(), false);
        ASSERT_TRUE(task.UpdateRecord([](TaskRecord& r) {
            r.monitoring = true;
            r.lastRun = "2026-03-01 09:05:07"_t;
            r.lastRows = 12;
            r.lastOutcome = "完成"_t;
            r.totalRows = 40;
            r.nextRun = "2026-03-01 10:05"_t;
        }));
    }
    // A new Task on the same folder reads back the record saved by the first.
    Task again("甲", dir.Path(), false);
    const TaskRecord r = again.Record();
    EXPECT_TRUE(r.monitoring);
    EXPECT_EQ(ToUtf8(r.lastRun), "2026-03-01 09:05:07");
    EXPECT_EQ(r.lastRows, 12);
    EXPECT_EQ(ToUtf8(r.lastOutcome), "完成");
    EXPECT_EQ(r.totalRows, 40);
    EXPECT_EQ(ToUtf8(r.nextRun), "2026-03-01 10:05");

    const struct {
        const char* file; // the file's text; null: no file
        int limit;
    } cases[] = {{nullptr, 2}, {"", 2}, {"[同时运行任务]4[/同时运行任务]", 4}, {"[同时运行任务]0[/同时运行任务]", 1},
                 {"[同时运行任务]-3[/同时运行任务]", 1}, {"[同时运行任务]99[/同时运行任务]", 16},
                 {"[同时运行任务]四[/同时运行任务]", 2}};
    for (const auto& c : cases) {
        TempDir program;
        if (c.file)
            WriteFileBytes(program.File("程序设置.txt"), FromUtf8(c.file));
        EXPECT_EQ(LoadProgramSettings(program.Path()).concurrentTasks, c.limit) << (c.file ? c.file : "none");
    }
    TempDir program;
    // The saved settings, a limit of 7 and a layout text, must read back unchanged.
    ASSERT_TRUE(SaveProgramSettings(program.Path(), {7, "layout"_t}));
    EXPECT_EQ(LoadProgramSettings(program.Path()).concurrentTasks, 7);
    EXPECT_EQ(ToUtf8(LoadProgramSettings(program.Path()).windowLayout), "layout");
}

} // namespace
