// Whole-file reads and atomic whole-file writes on POSIX descriptors.

#include "config/FileIo.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gleaner {
namespace {

std::atomic<unsigned> tempCounter{0};

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

constexpr std::string_view kTempMark = ".tmp";

// The pid in a name of CreateSibling's pattern ".<name>.tmp<pid>_<counter>"; 0 for any other name.
pid_t WriterOfTemporaryName(std::string_view file) {
    const std::size_t mark = file.rfind(kTempMark);
    if (file.size() < 2 || file[0] != '.' || mark == std::string_view::npos || mark < 2)
        return 0;
    const std::string_view rest = file.substr(mark + kTempMark.size());
    const std::size_t underscore = rest.find('_');
    if (underscore == std::string_view::npos || underscore == 0 || underscore + 1 == rest.size())
        return 0;
    long long pid = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (i == underscore)
            continue;
        if (c < '0' || c > '9')
            return 0;
        if (i < underscore && (pid = pid * 10 + (c - '0')) > INT_MAX)
            return 0;
    }
    return static_cast<pid_t>(pid);
}

// The system's own words for an errno value.
Text SystemErrorText(int error) {
    // strerror is not safe on several threads; its thread-safe sibling has no unknown-number text.
    const char* text = ::strerrordesc_np(error);
    return text != nullptr ? FromUtf8(text) : "错误 "_t + NumberText(error);
}

bool ProcessIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A fresh sibling of `path` (same folder, so the rename stays on one file system).
int CreateSibling(const std::string& path, std::string& tempPath) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The pid in the name lets a later run tell a write that was killed from one still going.
        tempPath = folder + "." + name + std::string(kTempMark) + std::to_string(::getpid()) + "_" +
                   std::to_string(tempCounter.fetch_add(1));
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

bool ReadWholeFile(const std::string& path, Bytes& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            out.clear();
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

FileProblem ReadRegularFile(const std::string& path, Bytes& out, std::size_t maxBytes, int* error) {
    out.clear();
    const auto fail = [&](FileProblem problem, int code) {
        out.clear();
        if (error)
            *error = code;
        return problem;
    };
    // Non-blocking, so that opening a FIFO with no writer does not wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? fail(FileProblem::Missing, errno)
                                                   : fail(FileProblem::Unreadable, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(FileProblem::Unreadable, code);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(FileProblem::NotRegular, 0);
    }
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        return fail(FileProblem::TooLarge, 0);
    }
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            const int code = errno;
            ::close(fd);
            return fail(FileProblem::Unreadable, code);
        }
        // A file still growing is held to the bound as well.
        if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            return fail(FileProblem::TooLarge, 0);
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return FileProblem::None;
}

Text FileReadErrorReason(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return "没有读取权限"_t;
    case EIO:
        return "读取出错(I/O)"_t;
    case ENOENT:
    case ENOTDIR:
        return "文件不存在"_t;
    default:
        return SystemErrorText(error);
    }
}

Text ReadTextFile(const std::string& path) {
    Bytes bytes;
    if (!ReadWholeFile(path, bytes))
        return {};
    return CutAtZero(bytes);
}

namespace {

// mode < 0: the mode of the file being replaced is kept.
bool WriteWholeFileWithMode(const std::string& path, std::string_view bytes, int mode) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    std::string tempPath;
    const int fd = CreateSibling(path, tempPath);
    if (fd < 0)
        return false;
    struct stat st {};
    if (mode >= 0)
        ::fchmod(fd, static_cast<mode_t>(mode)); // before a byte is written
    else if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(fd, st.st_mode & 07777);
    int error = WriteAll(fd, bytes) ? 0 : errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(tempPath.c_str(), path.c_str()) != 0)
        error = errno;
    if (error == 0)
        return true;
    ::unlink(tempPath.c_str());
    errno = error; // the first failure, for the caller to report
    return false;
}

} // namespace

bool WriteWholeFile(const std::string& path, std::string_view bytes) { return WriteWholeFileWithMode(path, bytes, -1); }

bool WritePrivateFile(const std::string& path, std::string_view bytes) {
    return WriteWholeFileWithMode(path, bytes, 0600);
}

Text FileErrorReason(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return "没有写入权限"_t;
    case EROFS:
        return "文件系统只读"_t;
    case ENOSPC:
    case EDQUOT:
        return "磁盘已满"_t;
    case EFBIG:
        return "文件太大"_t;
    case EISDIR:
        return "同名的文件夹已存在"_t;
    case ENOENT:
    case ENOTDIR:
        return "文件夹不存在"_t;
    default:
        return SystemErrorText(error);
    }
}

bool CopyWholeFile(const std::string& from, const std::string& to) {
    Bytes bytes;
    if (!ReadWholeFile(from, bytes))
        return false;
    return WriteWholeFile(to, bytes);
}

int RemoveLeftTemporaryFiles(const std::string& folder) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t pid = WriterOfTemporaryName(entry->d_name);
        if (pid <= 0 || !ProcessIsGone(pid))
            continue;
        const std::string path = JoinPath(folder, entry->d_name);
        struct stat st {};
        // Only plain files: a link or a folder of that name is no write of ours.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

} // namespace gleaner
