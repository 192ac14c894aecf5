// Saved pages, the result text file and the dated backups.

#include "collect/SavedFiles.h"

#include "collect/ThrottledWriter.h"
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
SaveTextCache& CacheFor(const std::string& path) {
    static std::map<std::string, SaveTextCache> caches;
    return caches[path];
}

SaveTextCache& CacheFor(const std::string& path, const ResultList& results, SaveForm form) {
    SaveTextCache& cache = CacheFor(path);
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

// The result text file's writer: the newest state in the file's cache, written whole.
class ResultFileWriter {
public:
    ResultFileWriter(const std::string& path, std::chrono::milliseconds interval)
        : writer_([path] { return WriteNewest(path); }, interval) {}
    ThrottledWriter& Writer() { return writer_; }

private:
    static int WriteNewest(const std::string& path) {
        std::lock_guard<std::mutex> lock(SaveMutex());
        const SaveTextCache& cache = CacheFor(path);
        return WriteWholeFile(path, JoinSaveText(cache)) ? 0 : errno;
    }
    ThrottledWriter writer_;
};

RunFiles::RunFiles(std::string programDir, std::string workingDir, const Text& folderName, const Clock& clock,
                   std::chrono::milliseconds resultFileInterval)
    : programDir_(std::move(programDir)), workingDir_(std::move(workingDir)), folderUtf8_(ToUtf8(folderName)),
      clock_(clock) {
    const std::string pages = JoinPath(programDir_, PagesFolder);
    pageFolder_ = folderUtf8_.empty() ? pages : JoinPath(pages, folderUtf8_);
    resultTextPath_ = JoinPath(pageFolder_, folderUtf8_ + ".txt");
    resultWriter_ = std::make_unique<ResultFileWriter>(resultTextPath_, resultFileInterval);
}

RunFiles::~RunFiles() = default;
RunFiles::RunFiles(RunFiles&&) noexcept = default;

bool RunFiles::CreatePageFolder() const {
    if (folderUtf8_.empty())
        return true; // the page folder is "下载网页" itself, made at start-up
    const std::string base = JoinPath(workingDir_.empty() ? programDir_ : workingDir_, PagesFolder);
    return MakeFolder(JoinPath(base, folderUtf8_));
}

bool RunFiles::Saved(int error, Kind kind, const std::string& path) const {
    if (error == 0)
        return true;
    ++failedSaves_;
    if (!reported_[kind]) {
        reported_[kind] = true;
        if (report_)
            report_("保存失败："_t + FromUtf8(BaseName(path)) + " "_t + FileErrorReason(error));
    }
    return false;
}

bool RunFiles::SavePage(const Text& name, std::string_view pageBytes) const {
    const std::string path = JoinPath(pageFolder_, ToUtf8(name) + ".html");
    return Saved(WriteWholeFile(path, pageBytes) ? 0 : errno, PageKind, path);
}

bool RunFiles::SavedAll(const std::vector<int>& errors) const {
    bool ok = true;
    for (int error : errors)
        ok = Saved(error, ResultKind, resultTextPath_) && ok;
    return ok;
}

bool RunFiles::ImmediateSave(const ResultList& results, SaveForm form) const {
    {
        std::lock_guard<std::mutex> lock(SaveMutex());
        ExtendSaveText(results, CacheFor(resultTextPath_, results, form));
    }
    return SavedAll(resultWriter_->Writer().Changed());
}

bool RunFiles::FlushSaves() const { return SavedAll(resultWriter_->Writer().Flush()); }

bool RunFiles::Backup(const char* folder) const {
    const std::string target =
        JoinPath(JoinPath(programDir_, folder), ToUtf8(TimeStampName(clock_.Now())) + ".txt");
    FlushSaves(); // the newest state, not the one written before it
    std::lock_guard<std::mutex> lock(SaveMutex()); // copy a finished file, never one mid-save
    Bytes bytes;
    if (!ReadWholeFile(resultTextPath_, bytes))
        return false; // no result text file yet: nothing to back up
    return Saved(WriteWholeFile(target, bytes) ? 0 : errno, BackupKind, target);
}

void RunFiles::RemoveLeftTemporaryFiles() const {
    for (const std::string& folder : {programDir_, pageFolder_, JoinPath(programDir_, StartBackupFolder),
                                      JoinPath(programDir_, EndBackupFolder)})
        gleaner::RemoveLeftTemporaryFiles(folder);
}

bool RunFiles::StartBackup() const { return Backup(StartBackupFolder); }
bool RunFiles::EndBackup() const { return Backup(EndBackupFolder); }

} // namespace gleaner
