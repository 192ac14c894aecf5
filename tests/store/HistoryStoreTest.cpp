// The history store on real files: lookups and counts, several connections at once, a writer
// killed mid-batch, and the files it must refuse without touching them.

#include "store/HistoryStore.h"
#include "store/Sha256.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace gleaner;
namespace t = gleaner::test;

namespace {

std::string Hex(const std::array<std::uint8_t, 32>& d) {
    std::string out;
    char two[3];
    for (auto b : d) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// Produces the count keys prefix+from through prefix+(from+count-1). For example, Keys("k", 5000,
// 3) gives k5000, k5001 and k5002. Batches with disjoint ranges never repeat a key, so the tests
// can add batch sizes up to exact totals.
std::vector<Text> Keys(const std::string& prefix, int from, int count) {
    std::vector<Text> keys;
    for (int i = from; i < from + count; ++i)
        keys.push_back(prefix + std::to_string(i));
    return keys;
}

// A plain SQLite connection, as another program would hold one.
struct RawDb {
    // Stays null until the constructor opens the file; the destructor closes whatever sqlite3_open
    // left here, whether or not the open succeeded.
    sqlite3* db = nullptr;
    explicit RawDb(const std::string& path) { sqlite3_open(path.c_str(), &db); }
    ~RawDb() { sqlite3_close(db); }
    // Returns the SQLite result code. A string holding several statements separated by semicolons
    // runs all of them, which the newer-version test relies on.
    int Exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
    // Gives the first column of the first row as text, or "(error)" when preparing fails or no row
    // comes back, so a bad query shows up in the assertion message instead of an empty match.
    std::string One(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        std::string out = "(error)";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        return out;
    }
};

// Converts the UTF-8 phrase to Text before searching, so tests match one key phrase inside the
// store's longer error messages.
bool HasText(const Text& error, const char* utf8) {
    return error.find(FromUtf8(utf8)) != Text::npos;
}

} // namespace

// Each case is hashed twice, once in a single Update and once in 37-byte pieces, and both must
// give the same digest.
TEST(Sha256, KnownDigests) {
    const struct {
        std::string input, digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        Sha256 whole;
        whole.Update(c.input);
        // Streams the input size rather than the input, since one case is a million bytes long.
        EXPECT_EQ(Hex(whole.Finish()), c.digest) << c.input.size();
        // Fed in uneven pieces, across block boundaries.
        Sha256 pieces;
        // With the empty input this loop never runs, so Finish must work with no Update at all.
        // The million-byte input is fed in 27028 pieces: 27027 pieces of 37 bytes cover 999999
        // bytes, and a last piece of 1 byte covers the rest.
        for (std::size_t at = 0; at < c.input.size(); at += 37)
            pieces.Update(std::string_view(c.input).substr(at, 37));
        EXPECT_EQ(Hex(pieces.Finish()), c.digest) << c.input.size();
    }
}

TEST(Fingerprints, StableAndUnambiguous) {
    // Pinned: a store written by this version must match the rows of the next one.
    EXPECT_EQ(RowFingerprint({"标题"_t, "正文"_t}), "005802527681900485faa4811d604e5f8eb04f4fd370ff5688f5e0c6fd4f7c5c");
    EXPECT_EQ(ArticleFingerprint("T", "B"), "dcb22801d708230b477f7e900c5e8b0effe7dfc437dfeb98c647fdfc76b57829");
    // Missing cells are empty ones; cells beyond 15 are not part of the row.
    std::vector<Text> fifteen(15);
    // The vector now holds "a" followed by fourteen empty cells. Its fingerprint must equal that
    // of the one-cell row {"a"}.
    fifteen[0] = "a";
    EXPECT_EQ(RowFingerprint({"a"}), RowFingerprint(fifteen));
    fifteen.push_back("sixteenth");
    EXPECT_EQ(RowFingerprint({"a"}), RowFingerprint(fifteen));
    // Text moved between cells is another row.
    EXPECT_NE(RowFingerprint({"ab", ""}), RowFingerprint({"a", "b"}));
    EXPECT_NE(ArticleFingerprint("ab", ""), ArticleFingerprint("a", "b"));
    EXPECT_EQ(BackendKey(" http://h/dede// "), "http://h/dede");
}

TEST(HistoryStore, RemembersCountsAndForgets) {
    t::TempDir dir;
    const std::string path = HistoryStorePath(dir.Path());
    // The store file always sits directly inside the given folder under this fixed name.
    EXPECT_EQ(path, dir.Path() + "/采集记录.db");
    {
        HistoryStore store;
        ASSERT_EQ(store.Open(path), "");
        EXPECT_TRUE(t::FileExists(path));
        EXPECT_FALSE(store.Contains("news", "http://a/1"));
        // count is the number of keys newly added: both URLs are new here, so it is 2.
        const StoreResult first = store.Remember("news", {"http://a/1", "http://a/2"});
        ASSERT_TRUE(first) << ToUtf8(first.error);
        EXPECT_EQ(first.count, 2);
        EXPECT_EQ(store.Remember("news", {"http://a/2", "http://a/3"}).count, 1);
        // Folders are separate key spaces, so a URL already stored under "news" is stored again
        // under this folder.
        EXPECT_TRUE(store.Remember("新闻"_t, {"http://a/1"}));
        // An empty batch still counts as a success.
        EXPECT_TRUE(store.Remember("news", {}));
        EXPECT_TRUE(store.Contains("news", "http://a/3"));
        EXPECT_FALSE(store.Contains("other", "http://a/3"));

        EXPECT_FALSE(store.WasPublished("http://b/dede", "12", ArticleFingerprint("T", "B")));
        // Repeating the same backend, column and fingerprint is accepted rather than refused, and
        // a 5000-character message is stored without error.
        EXPECT_TRUE(store.RememberPublished("http://b/dede", "12", ArticleFingerprint("T", "B"), "成功发布文章"_t));
        EXPECT_TRUE(store.RememberPublished("http://b/dede", "12", ArticleFingerprint("T", "B"), "again"));
        EXPECT_TRUE(
            store.RememberPublished("http://b/dede", "13", ArticleFingerprint("T", "B"), std::string(5000, 'x')));
    }
    // A new object, as the next run, sees it all.
    HistoryStore store;
    ASSERT_EQ(store.Open(path), "");
    EXPECT_TRUE(store.Contains("news", "http://a/1"));
    // A lookup matches only when backend, column id and fingerprint all agree: column 14 or
    // fingerprint "B2" misses.
    EXPECT_TRUE(store.WasPublished("http://b/dede", "12", ArticleFingerprint("T", "B")));
    EXPECT_FALSE(store.WasPublished("http://b/dede", "14", ArticleFingerprint("T", "B")));
    EXPECT_FALSE(store.WasPublished("http://b/dede", "12", ArticleFingerprint("T", "B2")));

    const auto folders = store.Folders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].folder, "news");
    EXPECT_EQ(folders[0].items, 3);
    EXPECT_GT(folders[0].firstAt, 0);
    EXPECT_EQ(folders[1].folder, "新闻"_t);
    EXPECT_EQ(folders[1].items, 1);
    const auto backends = store.Backends();
    ASSERT_EQ(backends.size(), 2u);
    EXPECT_EQ(backends[0].columnId, "12");
    // Column 12 shows one article even though it was remembered twice.
    EXPECT_EQ(backends[0].articles, 1);
    EXPECT_EQ(backends[1].columnId, "13");

    // ForgetFolder returns how many rows it removed, and it touches only the named folder.
    EXPECT_EQ(store.ForgetFolder("news").count, 3);
    EXPECT_FALSE(store.Contains("news", "http://a/1"));
    EXPECT_TRUE(store.Contains("新闻"_t, "http://a/1"));
    EXPECT_EQ(store.ForgetFolder("news").count, 0);
    // Two rows, one for column 12 and one for column 13, so the repeated publication of column 12
    // was kept as a single row.
    EXPECT_EQ(store.ForgetPublished().count, 2);
    EXPECT_TRUE(store.Backends().empty());

    RawDb raw(path);
    // The raw connection checks that the store left the file in WAL journaling and stamped its
    // schema version in user_version.
    EXPECT_EQ(raw.One("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.One("PRAGMA user_version"), std::to_string(HistoryStore::kSchemaVersion));
}

TEST(HistoryStore, SeveralConnectionsAtOnce) {
    t::TempDir dir;
    const std::string path = HistoryStorePath(dir.Path());
    // Each of the two writers stores 40 batches of 250 distinct keys, 20000 keys in "site"
    // altogether.
    constexpr int kBatches = 40, kBatch = 250;
    std::atomic<int> failures{0};
    // Keeps the publisher looping until every writer has finished, so its writes and reads overlap
    // all of theirs.
    std::atomic<bool> writing{true};
    auto writer = [&](const std::string& prefix) {
        HistoryStore store;
        // Counts a failure and leaves the void lambda in one statement.
        if (!store.Open(path).empty())
            return void(++failures);
        for (int b = 0; b < kBatches; ++b)
            if (!store.Remember("site", Keys(prefix, b * kBatch, kBatch)))
                ++failures;
    };
    // Two runs write while a publishing pass writes and reads.
    std::thread a(writer, "a"), b(writer, "b");
    std::thread publisher([&] {
        HistoryStore store;
        if (!store.Open(path).empty())
            return void(++failures);
        for (int i = 0; writing; ++i) {
            if (!store.RememberPublished("http://x/dede", "1", ArticleFingerprint(std::to_string(i), ""), "ok"))
                ++failures;
            // The answer is ignored; the lookup only interleaves reads with the other connections'
            // writes.
            store.Contains("site", "a0");
        }
    });
    // One object shared by two threads.
    HistoryStore shared;
    ASSERT_EQ(shared.Open(path), "");
    std::thread c([&] {
        for (int i = 0; i < 500; ++i)
            if (!shared.Remember("shared", {"c" + std::to_string(i)}))
                ++failures;
    });
    for (int i = 0; i < 500; ++i)
        if (!shared.Remember("shared", {"d" + std::to_string(i)}))
            ++failures;
    a.join();
    b.join();
    c.join();
    // Cleared only after a, b and c have joined, so the publisher runs through all of their
    // writes.
    writing = false;
    publisher.join();
    EXPECT_EQ(failures.load(), 0);
    const auto folders = shared.Folders();
    // Publishing rows never show up here, so exactly two folders remain: "shared" with 1000 items,
    // then "site" with 2 * 40 * 250 = 20000.
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].items, 1000);
    EXPECT_EQ(folders[1].items, 2 * kBatches * kBatch);
}

// Each round takes a new folder, so all eight threads find no file and must create the store at
// the same moment; one open or first write failing in any of the ten rounds fails the test.
TEST(HistoryStore, ConnectionsOpeningANewStoreTogetherAllSucceed) {
    // Two runs started by one click each open the store the first time at the same moment.
    for (int round = 0; round < 10; ++round) {
        t::TempDir dir;
        const std::string path = HistoryStorePath(dir.Path());
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int k = 0; k < 8; ++k)
            threads.emplace_back([&] {
                HistoryStore store;
                if (!store.Open(path).empty() || !store.Remember("site", {"x"}))
                    ++failures;
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(failures.load(), 0) << "round " << round;
    }
}

TEST(HistoryStore, WriterKilledMidBatchLeavesAUsableStore) {
    t::TempDir dir;
    const std::string path = HistoryStorePath(dir.Path());
    // Sums each round's surviving item count; the raw count at the end must equal it.
    int committedTotal = 0;
    for (int round = 0; round < 3; ++round) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        // The writer runs in a separate process so that SIGKILL ends it with no chance to finish
        // or roll back the batch in progress.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // Exit codes 3, 4 and 5 tell apart a failed open, a failed batch and a failed report; the
        // WIFSIGNALED assertion prints them if the child ends on its own.
        if (child == 0) {
            ::close(pipeFds[0]);
            HistoryStore store;
            if (!store.Open(path).empty())
                ::_exit(3);
            // Long batches without end, each reported once committed.
            for (int b = 0;; ++b) {
                // Batch b stores keys k(b*5000) through k(b*5000+4999) under folder r<round>, and
                // its index is written to the pipe only after Remember returns.
                if (!store.Remember("r" + std::to_string(round), Keys("k", b * 5000, 5000)))
                    ::_exit(4);
                if (::write(pipeFds[1], &b, sizeof b) != sizeof b)
                    ::_exit(5);
            }
        }
        ::close(pipeFds[1]);
        int committed = -1, b = 0;
        // Reads until batch index round+1 is reported, so round 0 waits for two committed batches
        // and round 2 for four; read failing ends the loop early.
        while (committed < round + 1 && ::read(pipeFds[0], &b, sizeof b) == sizeof b)
            committed = b;
        // Into the middle of the next batch, at a different moment each round.
        ::usleep(static_cast<useconds_t>(3000 + round * 7000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Drains indexes written before the kill. With the child dead and the parent's write end
        // closed, read returns 0 at the end instead of blocking.
        while (::read(pipeFds[0], &b, sizeof b) == sizeof b)
            committed = b; // reported before the kill
        ::close(pipeFds[0]);
        // A child that exited by itself would have failed before being killed, so the test stops
        // here.
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << WEXITSTATUS(status);
        ASSERT_GE(committed, round + 1);

        HistoryStore store;
        ASSERT_EQ(store.Open(path), "") << round;
        // Every committed batch is there in full; a cut batch is there whole or not at all.
        std::int64_t items = -1;
        for (const FolderHistory& f : store.Folders())
            if (f.folder == "r" + std::to_string(round))
                items = f.items;
        // Batches 0 through committed were reported, so (committed + 1) * 5000 items are surely
        // there. The next batch may also have committed just before the kill without being
        // reported, giving (committed + 2) * 5000. For example, committed = 3 allows 20000 or
        // 25000, and nothing in between.
        EXPECT_TRUE(items == (committed + 1) * 5000 || items == (committed + 2) * 5000) << items;
        EXPECT_TRUE(store.Contains("r" + std::to_string(round), "k0"));
        // The store must still accept writes after the crash. The "after" rows are left out of the
        // final count.
        EXPECT_TRUE(store.Remember("after", {"x" + std::to_string(round)}));
        committedTotal += static_cast<int>(items);
    }
    RawDb raw(path);
    EXPECT_EQ(raw.One("PRAGMA integrity_check"), "ok");
    // Counts every round's rows except the "after" ones. The result must equal the per-round
    // totals, so no fragment of a cut batch survived.
    EXPECT_EQ(raw.One("SELECT count(*) FROM collected WHERE folder != CAST('after' AS BLOB)"),
              std::to_string(committedTotal));
}

// 512 numbered lines of text with no database header make a file the store must refuse.
TEST(HistoryStore, CorruptFileIsRefusedUntouched) {
    t::TempDir dir;
    const std::string path = HistoryStorePath(dir.Path());
    std::string garbage;
    for (int i = 0; i < 512; ++i)
        garbage += "not a database " + std::to_string(i);
    t::WriteFileBytes(path, garbage);

    HistoryStore store;
    const Text error = store.Open(path);
    EXPECT_TRUE(HasText(error, "文件已损坏")) << ToUtf8(error);
    // After the refusal the store stays closed: every call below answers false or empty instead of
    // acting.
    EXPECT_FALSE(store.IsOpen());
    EXPECT_FALSE(store.Contains("site", "k"));
    EXPECT_FALSE(store.Remember("site", {"k"}));
    EXPECT_TRUE(store.Folders().empty());
    // The refused file must be byte-for-byte what was written, so the open neither repaired nor
    // replaced it.
    EXPECT_EQ(t::ReadFileBytes(path), garbage);
}

TEST(HistoryStore, DamagedPagesFailLookupsWithoutACrash) {
    t::TempDir dir;
    const std::string path = HistoryStorePath(dir.Path());
    {
        HistoryStore store;
        ASSERT_EQ(store.Open(path), "");
        ASSERT_TRUE(store.Remember("site", Keys("http://a/item/", 0, 20000)));
    }
    // Every page after the first few overwritten: the schema reads, the items do not.
    std::string bytes = t::ReadFileBytes(path);
    // 20000 keys make the file larger than 64 KiB, so there are pages beyond the ones kept intact.
    ASSERT_GT(bytes.size(), 64u * 1024);
    // Keeps the first 8 pages of 4096 bytes and overwrites every later byte with a value that
    // depends on its position.
    for (std::size_t i = 8 * 4096; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(0xA5 ^ (i * 31));
    t::WriteFileBytes(path, bytes);

    HistoryStore store;
    Text error = store.Open(path);
    // The open may or may not notice the damage. If it succeeds, the sampled lookups (every 997th
    // key) should hit it and leave it in LastError. Failing that, a write of 5000 more keys must
    // report it.
    if (error.empty()) {
        // Lookups answer (whatever they find) and the damage is reported, not hidden.
        for (int i = 0; i < 20000; i += 997)
            store.Contains("site", "http://a/item/" + std::to_string(i));
        error = store.LastError();
        if (error.empty())
            error = store.Remember("site", Keys("http://a/item/", 20000, 5000)).error;
    }
    EXPECT_TRUE(HasText(error, "文件已损坏")) << ToUtf8(error);
}

// A file stamped one schema version above the store's own must be refused.
TEST(HistoryStore, NewerVersionIsRefusedUntouched) {
    t::TempDir dir;
    const std::string path = HistoryStorePath(dir.Path());
    {
        RawDb raw(path);
        // The file is made by a plain connection with a table named like the store's, holding one
        // row, and a user_version of kSchemaVersion + 1.
        ASSERT_EQ(raw.Exec("PRAGMA journal_mode=WAL; CREATE TABLE collected(x); INSERT INTO collected VALUES(1);"
                           "PRAGMA user_version=" +
                           std::to_string(HistoryStore::kSchemaVersion + 1)),
                  SQLITE_OK);
    }
    const std::string before = t::ReadFileBytes(path);
    HistoryStore store;
    const Text error = store.Open(path);
    EXPECT_TRUE(HasText(error, "更新版本")) << ToUtf8(error);
    EXPECT_FALSE(store.Remember("site", {"k"}));
    // The refusal must leave every byte in place, and the single row must still be readable.
    EXPECT_EQ(t::ReadFileBytes(path), before);
    RawDb raw(path);
    EXPECT_EQ(raw.One("SELECT count(*) FROM collected"), "1");
}

// Each case makes a fresh "program" folder, seeds a store in it when file is nonzero, then applies
// the modes. A child process tries to open and write with a 200 ms busy time and reports through a
// pipe.
TEST(HistoryStore, NotWritableIsRefused) {
    // As root every file is writable: the opening is then tried by an unprivileged child.
    const struct {
        const char* name;
        mode_t folder, file; // file 0: none there
    } cases[] = {
        {"read-only file", 0777, 0444},
        {"read-only folder, no file", 0555, 0},
        {"read-only folder, writable file", 0555, 0666},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t::TempDir dir;
        const std::string folder = dir.File("program");
        ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
        const std::string path = HistoryStorePath(folder);
        std::string before;
        if (c.file) {
            HistoryStore seed;
            ASSERT_EQ(seed.Open(path), "");
            ASSERT_TRUE(seed.Remember("site", {"k"}));
        }
        if (c.file) {
            before = t::ReadFileBytes(path);
            ::chmod(path.c_str(), c.file);
        }
        ::chmod(dir.Path().c_str(), 0755);
        ::chmod(folder.c_str(), c.folder);

        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            // The group is changed before the user: once the user id is no longer root, setgid is
            // no longer permitted.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
            HistoryStore store(200);
            const Text error = store.Open(path);
            // A successful write counts as "wrote" even if Open returned an error, so the refusal
            // has to come from the store itself.
            const bool wrote = store.Remember("site", {"k2"}).error.empty();
            const std::string report = (wrote ? "wrote " : "refused ") + ToUtf8(error);
            (void)!::write(pipeFds[1], report.data(), report.size());
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        std::string report;
        char buffer[512];
        // Reads until the child's write end closes, since the report may arrive in several pieces.
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            report.append(buffer, static_cast<std::size_t>(n));
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::chmod(folder.c_str(), 0777);
        // rfind from position 0 is a prefix test: the report must start with "refused ".
        EXPECT_EQ(report.rfind("refused ", 0), 0u) << report;
        // More than the 8 bytes of "refused " means an error text followed.
        EXPECT_GT(report.size(), 8u) << "no reason given";
        // A seeded file must be unchanged, and where there was none the refused open must not have
        // created one.
        if (c.file)
            EXPECT_EQ(t::ReadFileBytes(path), before);
        else
            EXPECT_FALSE(t::FileExists(path));
    }
}

TEST(HistoryStore, LockedLongerThanTheBusyTimeIsRefused) {
    t::TempDir dir;
    const std::string path = HistoryStorePath(dir.Path());
    // The constructor argument is the busy time in milliseconds; the error text below names the
    // same 300.
    HistoryStore first(300);
    ASSERT_EQ(first.Open(path), "");
    ASSERT_TRUE(first.Remember("site", {"a"}));

    RawDb other(path);
    // BEGIN IMMEDIATE takes the write lock at once and holds it until COMMIT.
    ASSERT_EQ(other.Exec("BEGIN IMMEDIATE"), SQLITE_OK); // another program holds the write lock
    HistoryStore second(300);
    const Text error = second.Open(path);
    // Opening needs to write, so the second store waits its 300 ms and gives up.
    EXPECT_TRUE(HasText(error, "被占用超过300毫秒")) << ToUtf8(error);
    // A store opened before the lock waits for it as well and is refused on its first write.
    const StoreResult write = first.Remember("site", {"b"});
    EXPECT_TRUE(HasText(write.error, "被占用")) << ToUtf8(write.error);
    EXPECT_TRUE(first.Contains("site", "a")); // readers are not held up in WAL mode
    ASSERT_EQ(other.Exec("COMMIT"), SQLITE_OK);

    // The failed open left the object usable: the same call succeeds once the lock is released.
    EXPECT_EQ(second.Open(path), "");
    EXPECT_TRUE(first.Remember("site", {"b"}));
    EXPECT_TRUE(second.Contains("site", "b"));
    // With no argument the busy time is 5 seconds, as the message says. The elapsed time is only
    // required to reach 4900 ms, which leaves slack for timer granularity.
    HistoryStore defaults;
    ASSERT_EQ(defaults.Open(path), "");
    ASSERT_EQ(other.Exec("BEGIN IMMEDIATE"), SQLITE_OK);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(HasText(defaults.Remember("site", {"c"}).error, "被占用超过5秒"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
    // Releases the lock before `other` closes at the end of the test.
    other.Exec("ROLLBACK");
}

TEST(HistoryStore, DeletedWhileOpenStartsAfresh) {
    t::TempDir dir;
    const std::string path = HistoryStorePath(dir.Path());
    HistoryStore store;
    ASSERT_EQ(store.Open(path), "");
    ASSERT_TRUE(store.Remember("site", {"a"}));
    ASSERT_TRUE(store.Contains("site", "a"));

    // The user deletes the store to forget everything.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    // The store notices its file is gone: the old key is no longer found, and the file exists
    // again, recreated empty.
    EXPECT_FALSE(store.Contains("site", "a"));
    EXPECT_TRUE(t::FileExists(path));
    // Writes go into the new file, where a separate object finds "b" but not the forgotten "a".
    EXPECT_TRUE(store.Remember("site", {"b"}));
    HistoryStore next;
    ASSERT_EQ(next.Open(path), "");
    EXPECT_TRUE(next.Contains("site", "b"));
    EXPECT_FALSE(next.Contains("site", "a"));

    // The whole program folder gone: every call answers, none crashes.
    std::filesystem::remove_all(dir.Path());
    EXPECT_FALSE(store.Contains("site", "b"));
    const StoreResult write = store.Remember("site", {"c"});
    EXPECT_FALSE(write);
    EXPECT_TRUE(HasText(write.error, "无法打开文件")) << ToUtf8(write.error);
    EXPECT_FALSE(next.Remember("site", {"c"}));
    EXPECT_TRUE(next.Folders().empty());
    std::filesystem::create_directory(dir.Path()); // for TempDir's clean-up
}
