// Saved pages, the result text file and the dated backups.

#include "collect/SavedFiles.h"

#include "config/FileIo.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace gleaner {

namespace {

bool MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0)
        return true;
    struct stat st {};
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One lock for every result text file: two runs saving at once must not let the older state's
// rename land after the newer one.
std::mutex& SaveMutex() {
    static std::mutex mutex;
    return mutex;
}

const std::string_view kSeparator = "|,|";

// Why a write failed, in a few words; errno as the failed call left it.
Text WriteFailureReason(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return "没有写入权限"_t;
    case EROFS:
        return "只读文件系统"_t;
    case ENOSPC:
    case EDQUOT:
        return "磁盘已满"_t;
    case ENOENT:
    case ENOTDIR:
        return "路径不存在或不是文件夹"_t;
    case EISDIR:
        return "已有同名文件夹"_t;
    default:
        return FromUtf8(std::strerror(error));
    }
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool CreateProgramFolders(const std::string& folder) {
    bool ok = true;
    for (const char* name : {PagesFolder, EndBackupFolder, StartBackupFolder})
        ok = MakeFolder(JoinPath(folder, name)) && ok;
    return ok;
}

Text TimeStampName(const LocalTime& t) {
    std::string utf8 = std::to_string(t.year) + "年" + std::to_string(t.month) + "月" + std::to_string(t.day) + "日";
    if (t.second != 0)
        utf8 += std::to_string(t.hour) + "时" + std::to_string(t.minute) + "分" + std::to_string(t.second) + "秒";
    else if (t.minute != 0)
        utf8 += std::to_string(t.hour) + "时" + std::to_string(t.minute) + "分";
    else if (t.hour != 0)
        utf8 += std::to_string(t.hour) + "时";
    return FromUtf8(utf8);
}

bool IsSafeFolderName(const Text& folderName) {
    if (!folderName.empty() && (folderName[0] == '/' || folderName[0] == '\\'))
        return false;
    // Split on both separators; a lead byte's second byte can be '\\' in GBK, so walk by steps.
    std::size_t componentStart = 0;
    for (std::size_t i = 0; i <= folderName.size();) {
        const bool atEnd = i == folderName.size();
        if (atEnd || folderName[i] == '/' || folderName[i] == '\\') {
            if (std::string_view(folderName).substr(componentStart, i - componentStart) == "..")
                return false;
            if (atEnd)
                break;
            componentStart = ++i;
            continue;
        }
        i += StepAt(folderName, i);
    }
    return true;
}

namespace {

// What the result text file was built from last time, so the next save only adds the rows
// appended since. Either form is the list's rows in order, cell after cell, so a list that only
// grew extends the lines it had.
struct SaveTextCache {
    std::uint64_t list = 0; // ResultList::Identity
    SaveForm form = SaveForm::TwoLevel;
    std::uint64_t edits = 0;
    int rows = 0;
    Text lines[9]; // TwoLevel: lines[0] alone
};

void ExtendSaveText(const ResultList& results, SaveTextCache& cache) {
    std::uint64_t edits = 0;
    int rows = cache.rows;
    const auto add = [&](const ResultList::RowView& cells) {
        ++rows;
        const int columns = cache.form == SaveForm::TwoLevel ? 1 : 9;
        for (int k = 1; k <= columns; ++k) {
            cache.lines[k - 1] += cells[k];
            cache.lines[k - 1] += kSeparator;
        }
    };
    results.VisitRowsFrom(cache.rows, add, &edits);
    if (edits != cache.edits) {
        // A cell changed or the list was emptied: read it whole again.
        for (Text& line : cache.lines)
            line.clear();
        rows = 0;
        results.VisitRowsFrom(0, add, &edits);
    }
    cache.edits = edits;
    cache.rows = rows;
}

Text JoinSaveText(const SaveTextCache& cache) {
    if (cache.form == SaveForm::TwoLevel)
        return cache.lines[0];
    std::size_t total = 4;
    for (const Text& line : cache.lines)
        total += line.size() + 2;
    Text out;
    out.reserve(total);
    for (const Text& line : cache.lines) {
        out += line;
        out += "\r\n";
    }
    out += "\r\n";
    return out;
}

// The cache of each result text file; guarded by SaveMutex.
SaveTextCache& CacheFor(const std::string& path, const ResultList& results, SaveForm form) {
    static std::map<std::string, SaveTextCache> caches;
    SaveTextCache& cache = caches[path];
    if (cache.list != results.Identity() || cache.form != form) {
        cache = SaveTextCache{};
        cache.list = results.Identity();
        cache.form = form;
        cache.edits = results.EditCount() + 1; // forces the first read whole
    }
    return cache;
}

} // namespace

Text ImmediateSaveText(const ResultList& results, SaveForm form) {
    SaveTextCache cache;
    cache.form = form;
    ExtendSaveText(results, cache);
    return JoinSaveText(cache);
}

RunFiles::RunFiles(std::string programDir, std::string workingDir, const Text& folderName, const Clock& clock)
    : programDir_(std::move(programDir)), workingDir_(std::move(workingDir)), folderUtf8_(ToUtf8(folderName)),
      clock_(clock) {
    const std::string pages = JoinPath(programDir_, PagesFolder);
    pageFolder_ = folderUtf8_.empty() ? pages : JoinPath(pages, folderUtf8_);
    resultTextPath_ = JoinPath(pageFolder_, folderUtf8_ + ".txt");
}

bool RunFiles::CreatePageFolder() const {
    if (folderUtf8_.empty())
        return true; // the page folder is "下载网页" itself, made at start-up
    const std::string base = JoinPath(workingDir_.empty() ? programDir_ : workingDir_, PagesFolder);
    return MakeFolder(JoinPath(base, folderUtf8_));
}

bool RunFiles::Saved(bool ok, Kind kind, const std::string& path) const {
    if (ok)
        return true;
    const int error = errno;
    ++failedSaves_;
    if (!reported_[kind]) {
        reported_[kind] = true;
        if (report_)
            report_("保存失败："_t + FromUtf8(BaseName(path)) + " "_t + WriteFailureReason(error));
    }
    return false;
}

bool RunFiles::SavePage(const Text& name, std::string_view pageBytes) const {
    const std::string path = JoinPath(pageFolder_, ToUtf8(name) + ".html");
    return Saved(WriteWholeFile(path, pageBytes), PageKind, path);
}

bool RunFiles::ImmediateSave(const ResultList& results, SaveForm form) const {
    std::lock_guard<std::mutex> lock(SaveMutex());
    SaveTextCache& cache = CacheFor(resultTextPath_, results, form);
    ExtendSaveText(results, cache);
    return Saved(WriteWholeFile(resultTextPath_, JoinSaveText(cache)), ResultKind, resultTextPath_);
}

bool RunFiles::Backup(const char* folder) const {
    const std::string target =
        JoinPath(JoinPath(programDir_, folder), ToUtf8(TimeStampName(clock_.Now())) + ".txt");
    std::lock_guard<std::mutex> lock(SaveMutex()); // copy a finished file, never one mid-save
    Bytes bytes;
    if (!ReadWholeFile(resultTextPath_, bytes))
        return false; // no result text file yet: nothing to back up
    return Saved(WriteWholeFile(target, bytes), BackupKind, target);
}

bool RunFiles::StartBackup() const { return Backup(StartBackupFolder); }
bool RunFiles::EndBackup() const { return Backup(EndBackupFolder); }

} // namespace gleaner
