// Sibling temporary files named ".<name>.tmp<pid>_<n>", the pattern every atomic write here uses.

#include "output/ExportFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gleaner {
namespace {

// Shared by every ExportFile in the process; with the pid it gives each temporary name a distinct
// suffix, and being atomic it stays distinct when threads create files at once.
std::atomic<unsigned> tempCounter{0};

} // namespace

Text CannotWriteFile(const std::string& path, const Text& reason) {
    return "无法写入文件 "_t + FromUtf8(path) + "："_t + reason;
}

ExportFile::~ExportFile() {
    Discard();
}

bool ExportFile::Create(const std::string& target, Text& error) {
    // Discarding first means a reused object removes its earlier uncommitted temporary file before
    // starting another.
    Discard();
    target_ = target;
    committed_ = false;
    const std::size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // A target such as "out/" ends in a slash and so has an empty name.
    if (name.empty()) {
        error = target.empty() ? "没有指定文件名"_t : CannotWriteFile(target, "没有文件名"_t);
        return false;
    }
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = CannotWriteFile(target, FileErrorReason(EISDIR));
        return false;
    }
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ =
            folder + "." + name + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(tempCounter.fetch_add(1));
        // O_EXCL fails with EEXIST on a name already taken; up to 100 fresh names are tried, and
        // any other error stops the loop.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    error = CannotWriteFile(target, FileErrorReason(errno));
    temp_.clear();
    return false;
}

void ExportFile::CloseDescriptor() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool ExportFile::Write(std::string_view bytes, Text& error) {
    while (!bytes.empty()) {
        // write may take only part of the bytes, so the loop goes on with the rest; EINTR is
        // retried.
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = CannotWriteFile(target_, FileErrorReason(errno));
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool ExportFile::Commit(Text& error) {
    // After CloseDescriptor the file is reopened by its path so fsync still reaches its content.
    if (fd_ < 0)
        fd_ = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    // Only a complete file on the disk may replace the target.
    bool ok = fd_ >= 0 && ::fsync(fd_) == 0;
    int err = ok ? 0 : errno;
    // A close error is kept only when fsync succeeded, so the first failure is the one reported.
    if (fd_ >= 0 && ::close(fd_) != 0 && ok) {
        ok = false;
        err = errno;
    }
    fd_ = -1;
    if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        error = CannotWriteFile(target_, FileErrorReason(err));
        Discard();
        return false;
    }
    committed_ = true;
    return true;
}

void ExportFile::Discard() {
    CloseDescriptor();
    // After a commit the temporary path names the renamed target, so it must not be unlinked.
    if (!temp_.empty() && !committed_)
        ::unlink(temp_.c_str());
    temp_.clear();
}

} // namespace gleaner
