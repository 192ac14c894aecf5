// The compound document container through libgsf, on a temporary sibling of the target file.

#include "output/OleFile.h"

#include "output/ExportFile.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace gleaner {
namespace {

// Shared by all calls; together with the process id it keeps temporary names distinct across
// threads and processes that write the same target.
std::atomic<unsigned> tempCounter{0};

// The last error of a gsf output, or the errno seen when it failed.
Text GsfReason(GsfOutput* output, int savedErrno) {
    // A saved errno takes precedence over the gsf error, since it names the system cause; with
    // neither, the generic reason is used.
    if (savedErrno != 0)
        return FileErrorReason(savedErrno);
    const GError* e = output ? gsf_output_error(output) : nullptr;
    return e && e->message ? FromUtf8(e->message) : "写入失败"_t;
}

void InitGsfOnce() {
    // gsf_init runs once per process, however many threads write files.
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

// Owns one reference to a GObject.
template <typename T> struct GRef {
    T* p = nullptr;
    GRef() = default;
    explicit GRef(T* q) : p(q) {}
    ~GRef() {
        if (p)
            g_object_unref(p);
    }
    // Copies are deleted so that no two GRefs unref the same reference.
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
};

} // namespace

bool WriteOleFile(const std::string& path, const char* streamName,
                  const std::function<bool(const OleStreamSink&)>& fill, Text& error) {
    error.clear();
    // The name is the part after the last slash. "dir/" gives an empty name and is refused below,
    // as is an empty path.
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        error = path.empty() ? "没有指定文件名"_t : CannotWriteFile(path, "没有文件名"_t);
        return false;
    }
    struct stat st {};
    // An existing directory at the target is refused before any temporary file is made, since the
    // final rename could not replace it.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = CannotWriteFile(path, FileErrorReason(EISDIR));
        return false;
    }

    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // For "/out/a.xls" in process 1234 the first try is "/out/.a.xls.tmp1234_0", in the same
        // folder as the target.
        temp =
            folder + "." + name + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(tempCounter.fetch_add(1));
        // O_EXCL makes the file new. A name already taken (EEXIST) moves on to the next counter
        // value, up to 100 tries, while any other error ends the loop at once.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = CannotWriteFile(path, FileErrorReason(errno));
        return false;
    }
    FILE* file = ::fdopen(fd, "wb");
    // No FILE owns the descriptor yet, so it is closed by hand and the empty temporary file is
    // removed.
    if (!file) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        error = CannotWriteFile(path, FileErrorReason(err));
        return false;
    }

    InitGsfOnce();
    bool ok = true;
    int failErrno = 0;
    Text failReason;
    {
        // keep_open TRUE leaves the FILE with this function, which flushes, syncs and closes it
        // after the gsf objects are released at the end of this block.
        GRef<GsfOutput> sink(gsf_output_stdio_new_FILE(temp.c_str(), file, TRUE));
        if (!sink.p) {
            failReason = "写入失败"_t;
            ok = false;
        }
        if (ok) {
            GRef<GsfOutfile> ole(gsf_outfile_msole_new(sink.p));
            GRef<GsfOutput> stream(ole.p ? gsf_outfile_new_child(ole.p, streamName, FALSE) : nullptr);
            if (!stream.p) {
                // The reason comes from the container when it was created, else from the
                // underlying sink.
                failReason = GsfReason(ole.p ? GSF_OUTPUT(ole.p) : sink.p, 0);
                ok = false;
            } else {
                const OleStreamSink write = [&](std::string_view bytes) {
                    // errno is cleared so that a failed write reports only what this write set;
                    // empty pieces succeed without a call.
                    errno = 0;
                    if (bytes.empty() ||
                        gsf_output_write(stream.p, bytes.size(), reinterpret_cast<const guint8*>(bytes.data())))
                        return true;
                    failErrno = errno;
                    failReason = GsfReason(stream.p, failErrno);
                    return false;
                };
                ok = fill(write);
                // Closing the stream and the container writes the directory and allocation tables.
                errno = 0;
                // Both closes run even after fill failed, and the "&& ok" keeps the first recorded
                // reason.
                if (!gsf_output_close(stream.p) && ok) {
                    failReason = GsfReason(stream.p, errno);
                    ok = false;
                }
                errno = 0;
                if (!gsf_output_close(GSF_OUTPUT(ole.p)) && ok) {
                    failReason = GsfReason(GSF_OUTPUT(ole.p), errno);
                    ok = false;
                }
            }
            errno = 0;
            // Closing the container may already have closed the sink; it is closed here only if it
            // is still open.
            if (!gsf_output_is_closed(sink.p) && !gsf_output_close(sink.p) && ok) {
                failReason = GsfReason(sink.p, errno);
                ok = false;
            }
        }
    }
    // The container is complete only once it is on the disk; then it may replace the target.
    if (ok && (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0)) {
        failReason = FileErrorReason(errno);
        ok = false;
    }
    // The FILE is closed on every path, whether the write succeeded or failed.
    if (std::fclose(file) != 0 && ok) {
        failReason = FileErrorReason(errno);
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        failReason = FileErrorReason(errno);
        ok = false;
    }
    // On any failure the temporary file is removed and the target stays as it was.
    if (!ok) {
        ::unlink(temp.c_str());
        error = CannotWriteFile(path, failReason.empty() ? "写入失败"_t : failReason);
    }
    return ok;
}

} // namespace gleaner
