/*
 * Tests the whole-file helpers: binary reads, replacing a file while keeping its mode, copying,
 * joining paths, and turning errno values into status text. It also covers removing temporary
 * files left by writers that died mid-write. For that, a forked child is killed during
 * WriteWholeFile, so a real leftover exists. RemoveLeftTemporaryFiles must then take only hidden
 * names of the form .name.tmp<pid>_<digits> whose process is gone.
 */
#include "config/FileIo.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace gleaner;
using gleaner::test::FileExists;
using gleaner::test::ReadFileBytes;
using gleaner::test::TempDir;
using gleaner::test::WriteFileBytes;

namespace fs = std::filesystem;

// ReadWholeFile returns every byte, including the zero, and empties out on failure; ReadTextFile
// gives only "a", the bytes before the zero. A missing file or a folder fails.
TEST(FileIo, ReadsWholeFilesWithZeroBytes) {
    TempDir dir;
    const std::string bytes("a\0\xFF\xB2\r\n", 6);
    WriteFileBytes(dir.File("b.bin"), bytes);
    Bytes out = "stale";
    ASSERT_TRUE(ReadWholeFile(dir.File("b.bin"), out));
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(ReadTextFile(dir.File("b.bin")), "a");

    EXPECT_FALSE(ReadWholeFile(dir.File("none"), out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(ReadWholeFile(dir.Path(), out)); // a folder
    EXPECT_EQ(ReadTextFile(dir.File("none")), "");
}

// Writing a short text over a 100000-byte file must leave only the new bytes and keep the 0640
// permissions, and the directory count shows no temporary file is left behind.
TEST(FileIo, WriteReplacesWholeAndKeepsTheMode) {
    TempDir dir;
    const std::string path = dir.File("采集.txt");
    WriteFileBytes(path, std::string(100000, 'x'));
    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(WriteWholeFile(path, "short"));
    EXPECT_EQ(ReadFileBytes(path), "short");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_TRUE(WriteWholeFile(path, ""));
    EXPECT_EQ(ReadFileBytes(path), "");
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

    // A missing folder or an empty path makes the write fail.
    EXPECT_FALSE(WriteWholeFile(dir.File("missing/x.txt"), "x"));
    EXPECT_FALSE(WriteWholeFile("", "x"));
}

// The copy replaces a longer target with all three bytes of the source; a missing source creates
// no target, and a missing target folder fails.
TEST(FileIo, CopyReplacesTheTargetAndNeedsASource) {
    TempDir dir;
    WriteFileBytes(dir.File("from"), std::string("1\0" "2", 3));
    WriteFileBytes(dir.File("to"), "old and longer");
    ASSERT_TRUE(CopyWholeFile(dir.File("from"), dir.File("to")));
    EXPECT_EQ(ReadFileBytes(dir.File("to")), std::string("1\0" "2", 3));

    EXPECT_FALSE(CopyWholeFile(dir.File("none"), dir.File("new")));
    EXPECT_FALSE(FileExists(dir.File("new")));
    EXPECT_FALSE(CopyWholeFile(dir.File("from"), dir.File("missing/to")));
}

// Exactly one slash joins the parts whether or not the folder ends in one, and an empty folder
// gives the name alone.
TEST(FileIo, JoinPath) {
    EXPECT_EQ(JoinPath("/a/b", "c.txt"), "/a/b/c.txt");
    EXPECT_EQ(JoinPath("/a/b/", "c.txt"), "/a/b/c.txt");
    EXPECT_EQ(JoinPath("/", "c"), "/c");
    EXPECT_EQ(JoinPath("", "c"), "c");
    EXPECT_EQ(JoinPath("下载网页", "新闻"), "下载网页/新闻");
}

// A failed write leaves errno set, and FileErrorReason turns it into status text; unknown codes
// still get a non-empty text.
TEST(FileIo, FailedWriteLeavesErrnoForItsReason) {
    TempDir dir;
    fs::create_directory(dir.File("taken"));
    errno = 0;
    EXPECT_FALSE(WriteWholeFile(dir.File("taken"), "x"));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(FileErrorReason(EISDIR), "同名的文件夹已存在"_t);
    EXPECT_EQ(FileErrorReason(EACCES), "没有写入权限"_t);
    EXPECT_EQ(FileErrorReason(ENOSPC), "磁盘已满"_t);
    EXPECT_FALSE(FileErrorReason(EIO).empty());
    EXPECT_FALSE(FileErrorReason(99999).empty());
    // Only the folder that was there before is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

// A child process killed in the middle of a write (its file size limit stops it with SIGXFSZ)
// leaves the temporary file that WriteWholeFile made.
pid_t KilledWriter(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        // A 100-byte file size limit makes the 100000-byte write raise SIGXFSZ, whose default
        // action kills the child and leaves a 100-byte temporary file.
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        WriteWholeFile(path, std::string(100000, 'x'));
        ::_exit(0); // not reached
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
    // The child has already been waited for, so its id names a writer that is gone.
    return child;
}

// Only the killed writer's leftover and one more file with the gone pid, a hidden name and a digit
// counter are removed. Live pids, unhidden names, missing or bad counters, a missing file name,
// folders and other files stay.
TEST(FileIo, RemoveLeftTemporaryFilesTakesOnlyThoseOfGoneWriters) {
    TempDir dir;
    WriteFileBytes(dir.File("page.html"), "good");
    const pid_t gone = KilledWriter(dir.File("page.html"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        if (entry.path().filename() != "page.html")
            left.push_back(entry.path().filename());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(fs::file_size(dir.File(left[0])), 100u);

    const std::string goneTag = std::to_string(gone);
    const std::string live = std::to_string(::getpid());
    const std::vector<std::string> kept = {
        ".page.html.tmp" + live + "_3",   // a write of this process, still going
        ".page.html.tmp1_0",              // pid 1 is always there
        "page.html.tmp" + goneTag + "_0", // not hidden: no name of ours
        ".page.html.tmp" + goneTag,       // no counter
        ".page.html.tmp" + goneTag + "_", //
        ".page.html.tmp" + goneTag + "_1x",
        ".page.html.tmpx" + goneTag + "_1",
        ".tmp" + goneTag + "_1", // no file name before the mark
        "notes.txt",
    };
    for (const std::string& name : kept)
        WriteFileBytes(dir.File(name), "keep");
    fs::create_directory(dir.File(".folder.tmp" + goneTag + "_1"));
    const std::string second = ".采集配置.txt.tmp" + goneTag + "_12";
    WriteFileBytes(dir.File(second), "left");

    EXPECT_EQ(RemoveLeftTemporaryFiles(dir.Path()), 2);
    EXPECT_FALSE(FileExists(dir.File(left[0])));
    EXPECT_FALSE(FileExists(dir.File(second)));
    for (const std::string& name : kept)
        EXPECT_EQ(ReadFileBytes(dir.File(name)), "keep") << name;
    EXPECT_TRUE(fs::is_directory(dir.File(".folder.tmp" + goneTag + "_1")));
    EXPECT_EQ(ReadFileBytes(dir.File("page.html")), "good");

    // A second pass finds nothing left to remove, and a missing folder counts zero.
    EXPECT_EQ(RemoveLeftTemporaryFiles(dir.Path()), 0);
    EXPECT_EQ(RemoveLeftTemporaryFiles(dir.File("missing")), 0);
}
