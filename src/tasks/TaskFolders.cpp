/*
 * Manages task folders on disk with POSIX calls. Names are checked by CheckNewTaskName before a
 * folder is made or renamed. Moves go through renameat2 with RENAME_NOREPLACE, so a name taken
 * between the check and the move is reported as taken instead of being overwritten. Deleting tries
 * the given trash callback first, and otherwise moves the folder into the hidden deleted-tasks
 * folder under a time-stamped name. Each operation returns a text that is empty on success.
 */
#include "tasks/TaskFolders.h"

#include "collect/SavedFiles.h"
#include "config/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace gleaner {
namespace fs = std::filesystem;
namespace {

constexpr const char* RulesFileName = "采集配置.txt";
constexpr const char* PublishFileName = "发布配置.txt";

std::string TasksRoot(const std::string& programDir) { return JoinPath(programDir, std::string(TasksFolderName)); }

bool IsFolder(const std::string& path) {
    // stat follows symbolic links, so a link to a folder counts as a folder here.
    struct stat s {};
    return ::stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

bool Exists(const std::string& path) {
    struct stat s {};
    // lstat does not follow links, so a dangling link or a plain file counts as existing, and its
    // name is refused as taken.
    return ::lstat(path.c_str(), &s) == 0;
}

Text Quoted(const std::string& name) { return "“"_t + FromUtf8(name) + "”"_t; }

// A rename that never replaces what is there (rename(2) would replace an empty folder).
int RenameNoReplace(const std::string& from, const std::string& to) {
    // errno is read at once after the failing call, before anything else can change it.
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

Text MoveError(const std::string& name, int error) {
    return "任务"_t + Quoted(name) + "的文件夹无法移动："_t + FileErrorReason(error);
}

// The name cut to at most `bytes` bytes, never inside a UTF-8 sequence.
std::string CutUtf8(const std::string& name, std::size_t bytes) {
    if (name.size() <= bytes)
        return name;
    std::size_t end = bytes;
    // A byte of the form 10xxxxxx continues a sequence. For two three-byte characters (6 bytes)
    // and bytes = 4, name[4] is a continuation byte and name[3] is a lead byte, so end becomes 3
    // and only the first character is kept.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

std::string StampOf(const LocalTime& t) {
    char stamp[32];
    // Zero-padded fields give 14 digits for a four-digit year, which the length arithmetic in
    // DeleteTaskFolder counts on; snprintf truncates instead of overflowing if a field is wider.
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return stamp;
}

Text MissingTask(const std::string& name) { return "任务"_t + Quoted(name) + "的文件夹已不存在"_t; }

} // namespace

std::vector<TaskFolder> ListTaskFolders(const std::string& programDir) {
    std::vector<TaskFolder> tasks{{std::string(DefaultTaskName), programDir, true}};
    std::vector<std::string> names;
    std::error_code error;
    // A missing or unreadable 采集任务 folder ends the loop through error, which leaves only the
    // default task in the list.
    for (fs::directory_iterator it(fs::u8path(TasksRoot(programDir)), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Skipping names that start with a dot also keeps the deleted-tasks folder out of the
        // list.
        if (name.empty() || name[0] == '.' || name == DefaultTaskName)
            continue;
        std::error_code kind;
        // is_directory follows links; an entry whose type cannot be read is skipped.
        if (it->is_directory(kind))
            names.push_back(name);
    }
    // Sorted by byte value, which for UTF-8 names follows code-point order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        tasks.push_back({name, JoinPath(TasksRoot(programDir), name), false});
    return tasks;
}

std::string TaskFolderPath(const std::string& programDir, const std::string& name) {
    return name == DefaultTaskName ? programDir : JoinPath(TasksRoot(programDir), name);
}

bool HasRulesFile(const std::string& folder) {
    struct stat s {};
    return ::stat(JoinPath(folder, RulesFileName).c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

std::string PublishFolderOf(const std::string& programDir, const std::string& taskFolder) {
    struct stat s {};
    // Any entry with that name picks the task folder, whether or not it is a regular file.
    return ::stat(JoinPath(taskFolder, PublishFileName).c_str(), &s) == 0 ? taskFolder : programDir;
}

Text CheckNewTaskName(const std::string& programDir, const std::string& name) {
    if (name.empty())
        return "任务名称不能为空"_t;
    // A std::string can hold a zero byte, which a path cannot carry.
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return "任务名称不能含有“/”"_t;
    if (name[0] == '.')
        return "任务名称不能以“.”开头"_t;
    if (name.size() > TaskNameMaxBytes)
        return "任务名称太长（最多"_t + NumberText(TaskNameMaxBytes) + "字节）"_t;
    // The default name is refused separately, because TaskFolderPath maps it to the program
    // folder, and the existence check alone would not report it as a task.
    if (name == DefaultTaskName || Exists(TaskFolderPath(programDir, name)))
        return "任务"_t + Quoted(name) + "已存在"_t;
    return {};
}

Text CreateTaskFolder(const std::string& programDir, const std::string& name, const std::string& copyFrom) {
    if (Text why = CheckNewTaskName(programDir, name); !why.empty())
        return why;
    const std::string root = TasksRoot(programDir);
    // EEXIST is accepted here, since every task shares this folder.
    if (::mkdir(root.c_str(), 0777) != 0 && errno != EEXIST)
        return "无法创建文件夹“采集任务”："_t + FileErrorReason(errno);
    const std::string folder = JoinPath(root, name);
    // mkdir fails on a name taken meanwhile (another window), so two creations never share a folder.
    if (::mkdir(folder.c_str(), 0777) != 0)
        return errno == EEXIST ? "任务"_t + Quoted(name) + "已存在"_t
                               : "无法创建任务文件夹："_t + FileErrorReason(errno);
    CreateProgramFolders(folder);
    const std::string rules = JoinPath(folder, RulesFileName);
    bool written = true;
    // A source without a rules file gets the same empty rules file as no source at all.
    if (!copyFrom.empty() && HasRulesFile(copyFrom))
        written = CopyWholeFile(JoinPath(copyFrom, RulesFileName), rules);
    else
        written = WriteWholeFile(rules, {});
    if (!written)
        return "无法写入规则文件："_t + FileErrorReason(errno);
    // The program folder's publishing settings serve every task without its own: no copy needed.
    if (!copyFrom.empty() && copyFrom != programDir && Exists(JoinPath(copyFrom, PublishFileName)) &&
        !CopyWholeFile(JoinPath(copyFrom, PublishFileName), JoinPath(folder, PublishFileName)))
        return "无法写入发布配置："_t + FileErrorReason(errno);
    return {};
}

Text RenameTaskFolder(const std::string& programDir, const std::string& from, const std::string& to) {
    if (from == DefaultTaskName)
        return "默认任务不能改名"_t;
    const std::string source = TaskFolderPath(programDir, from);
    if (!IsFolder(source))
        return MissingTask(from);
    // Renaming to the same name succeeds without a move, but only once the source folder was
    // found.
    if (from == to)
        return {};
    if (Text why = CheckNewTaskName(programDir, to); !why.empty())
        return why;
    // CheckNewTaskName already refused an existing target; the no-replace rename also catches a
    // target made after that check.
    if (const int error = RenameNoReplace(source, TaskFolderPath(programDir, to)); error != 0)
        return error == EEXIST ? "任务"_t + Quoted(to) + "已存在"_t : MoveError(from, error);
    return {};
}

Text DeleteTaskFolder(const std::string& programDir, const std::string& name,
                      const std::function<bool(const std::string& folder)>& moveToTrash, const Clock& clock) {
    if (name == DefaultTaskName)
        return "默认任务不能删除"_t;
    const std::string folder = TaskFolderPath(programDir, name);
    if (!IsFolder(folder))
        return MissingTask(name);
    // The trash counts only when the folder is really gone afterwards; otherwise the folder is
    // still moved into the hidden folder.
    if (moveToTrash && moveToTrash(folder) && !Exists(folder))
        return {};
    const std::string deleted = JoinPath(TasksRoot(programDir), std::string(DeletedTasksFolderName));
    if (::mkdir(deleted.c_str(), 0777) != 0 && errno != EEXIST)
        return MoveError(name, errno);
    const std::string stamp = "-" + StampOf(clock.Now());
    // A name of the longest length still fits with its time (and a count when deleted twice in a second).
    const std::string base = CutUtf8(name, TaskNameMaxBytes - stamp.size() - 4) + stamp;
    // Attempt 1 uses the base alone and later attempts append -2 to -999; only EEXIST moves on to
    // the next name.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string target = JoinPath(deleted, attempt == 1 ? base : base + "-" + std::to_string(attempt));
        const int error = RenameNoReplace(folder, target);
        if (error == 0)
            return {};
        if (error != EEXIST)
            return MoveError(name, error);
    }
    // Reached when all 999 names were already taken.
    return MoveError(name, EEXIST);
}

} // namespace gleaner
