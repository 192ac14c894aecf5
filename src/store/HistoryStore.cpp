/*
 * Keeps, in one SQLite file, which keys were already collected for each folder and which article
 * fingerprints were already published to each back end and column. Open retries while the store is
 * busy, refuses a store written by a newer schema, requires WAL, writes the schema, and then
 * prepares four persistent statements. Every public call takes mutex_ and passes through
 * ReadyLocked, which reopens the path if the file was deleted or replaced. Every SQLite failure
 * goes through Fail, which records the code and builds the readable lastError_ text.
 */
#include "store/HistoryStore.h"

#include "store/Sha256.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <sys/stat.h>
#include <thread>

namespace gleaner {
namespace {

// The collected table stores the seconds when a key was first seen. Both tables are WITHOUT ROWID,
// so each is stored by its composite primary key and a duplicate key is a conflict.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS collected("
                                "  folder BLOB NOT NULL, key BLOB NOT NULL, first_at INTEGER NOT NULL,"
                                "  PRIMARY KEY(folder, key)) WITHOUT ROWID;"
                                "CREATE TABLE IF NOT EXISTS published("
                                "  backend BLOB NOT NULL, column_id BLOB NOT NULL, fingerprint BLOB NOT NULL,"
                                "  published_at INTEGER NOT NULL, answer BLOB,"
                                "  PRIMARY KEY(backend, column_id, fingerprint)) WITHOUT ROWID;";

// The answer kept with a published article: enough to tell what the back end said.
constexpr int kAnswerBytes = 1024;

// Produces 64 lowercase hex digits, high nibble first; for example, byte 0xA5 gives "a5".
Text Hex(const std::array<std::uint8_t, 32>& digest) {
    static const char* digits = "0123456789abcdef";
    Text out;
    out.reserve(64);
    for (std::uint8_t b : digest) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// An 8-byte little-endian length goes before each piece, so the boundaries between pieces count.
// ("ab","c") and ("a","bc") therefore hash differently.
void AddPiece(Sha256& hash, std::string_view bytes) {
    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(bytes.size()) >> (8 * i));
    hash.Update(std::string_view(reinterpret_cast<const char*>(length), sizeof length));
    hash.Update(bytes);
}

// Values are bound as blobs, so keys compare byte for byte, with no text encoding or collation
// involved.
void Bind(sqlite3_stmt* statement, int index, const Text& bytes) {
    // Bound for the one step that follows; the caller's text outlives it.
    sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
}

// The blob pointer is fetched before the size, and a null pointer, as for SQL NULL, gives empty
// text.
Text ColumnBytes(sqlite3_stmt* statement, int column) {
    const void* data = sqlite3_column_blob(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    return data ? Text(static_cast<const char*>(data), static_cast<std::size_t>(size)) : Text();
}

// Reset after every use, so a statement never holds a read transaction open between calls.
struct ResetOnExit {
    sqlite3_stmt* statement;
    // Clearing the bindings also drops the SQLITE_STATIC pointers into the caller's texts.
    ~ResetOnExit() {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

} // namespace

// The store file lives in the program directory, and a trailing slash is not doubled. An empty
// directory gives a bare file name, which resolves against the working directory.
std::string HistoryStorePath(const std::string& programDir) {
    if (programDir.empty())
        return "采集记录.db";
    return programDir.back() == '/' ? programDir + "采集记录.db" : programDir + "/采集记录.db";
}

// Exactly 15 cells are hashed: missing cells count as empty and cells past the fifteenth are
// ignored. So a 14-cell row and the same row with an empty fifteenth cell share a fingerprint.
Text RowFingerprint(const std::vector<Text>& cells) {
    Sha256 hash;
    for (std::size_t i = 0; i < 15; ++i)
        AddPiece(hash, i < cells.size() ? std::string_view(cells[i]) : std::string_view());
    return Hex(hash.Finish());
}

Text ArticleFingerprint(const Text& title, const Text& body) {
    Sha256 hash;
    AddPiece(hash, title);
    AddPiece(hash, body);
    return Hex(hash.Finish());
}

// Trimming and dropping every trailing slash makes "host/api//" and " host/api" the same key.
Text BackendKey(const Text& backendAddress) {
    Text key = Trim(backendAddress);
    while (!key.empty() && key.back() == '/')
        key.pop_back();
    return key;
}

HistoryStore::HistoryStore(int busyTimeoutMs) : busyTimeoutMs_(busyTimeoutMs) {}

HistoryStore::~HistoryStore() {
    std::lock_guard lock(mutex_);
    CloseLocked();
}

// Returns empty text on success. When the failure is BUSY or LOCKED, the open is retried every 20
// ms until busyTimeoutMs_ has passed; any other failure returns at once.
Text HistoryStore::Open(const std::string& path) {
    std::lock_guard lock(mutex_);
    CloseLocked();
    path_ = path;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs_);
    for (;;) {
        lastFailure_ = 0;
        lastError_ = OpenLocked(path);
        // A store another connection is setting up at this moment (making the file, turning on its
        // log) can be refused as busy without SQLite's own wait: try again while the busy time lasts.
        const int kind = lastFailure_ & 0xff;
        if (lastError_.empty() || (kind != SQLITE_BUSY && kind != SQLITE_LOCKED) ||
            std::chrono::steady_clock::now() >= deadline)
            return lastError_;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool HistoryStore::IsOpen() const {
    std::lock_guard lock(mutex_);
    return db_ != nullptr;
}

Text HistoryStore::LastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

// The reason is chosen by primary code, then followed by the step name and SQLite's message. That
// message comes from the connection while it is open, and from the bare code otherwise. The busy
// time reads as seconds when it is whole seconds, so 5000 gives "5" plus seconds, while 2500 stays
// in milliseconds.
Text HistoryStore::Fail(int code, const char* doing) {
    lastFailure_ = code;
    Text reason;
    switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        reason = "文件已损坏"_t;
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        reason = "被占用超过"_t + (busyTimeoutMs_ % 1000 == 0 ? NumberText(busyTimeoutMs_ / 1000) + "秒"_t
                                                              : NumberText(busyTimeoutMs_) + "毫秒"_t);
        break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        reason = "文件不可写"_t;
        break;
    case SQLITE_CANTOPEN:
        reason = "无法打开文件"_t;
        break;
    case SQLITE_FULL:
        reason = "磁盘已满"_t;
        break;
    case SQLITE_IOERR:
        reason = "读写文件出错"_t;
        break;
    default:
        reason = "数据库出错"_t;
        break;
    }
    const char* message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    lastError_ = reason + "（"_t + FromUtf8(doing) + ": " + FromUtf8(message ? message : "") + "）"_t;
    return lastError_;
}

Text HistoryStore::OpenLocked(const std::string& path) {
    // NOMUTEX: SQLite does not serialize this connection; mutex_ around every public call does.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const Text error = Fail(rc, "open");
        CloseLocked();
        return error;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busyTimeoutMs_);

    auto failAndClose = [&](int code, const char* doing) {
        const Text error = Fail(code, doing);
        CloseLocked();
        return error;
    };
    auto exec = [&](const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); };

    // The version is read before anything is written: a newer program's store stays as it is.
    int version = 0;
    {
        sqlite3_stmt* statement = nullptr;
        rc = sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &statement, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(statement);
            if (rc == SQLITE_ROW) {
                version = sqlite3_column_int(statement, 0);
                rc = SQLITE_OK;
            }
        }
        sqlite3_finalize(statement);
        if (rc != SQLITE_OK)
            return failAndClose(rc, "user_version");
    }
    // The store is closed without being written. This message bypasses Fail, so lastFailure_ stays
    // 0 and Open does not retry.
    if (version > kSchemaVersion) {
        CloseLocked();
        return "由更新版本的程序写入（版本 "_t + NumberText(version) + "），未改动"_t;
    }
    // A file SQLite opened read-only is refused here, before the WAL switch tries to write.
    if (sqlite3_db_readonly(db_, "main") == 1)
        return failAndClose(SQLITE_READONLY, "open");

    {
        sqlite3_stmt* statement = nullptr;
        rc = sqlite3_prepare_v2(db_, "PRAGMA journal_mode=WAL", -1, &statement, nullptr);
        Text mode;
        if (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
            mode = ToLowerAscii(ColumnBytes(statement, 0));
            rc = SQLITE_OK;
        }
        sqlite3_finalize(statement);
        if (rc != SQLITE_OK)
            return failAndClose(rc, "journal_mode");
        if (mode != "wal")
            return failAndClose(SQLITE_CANTOPEN, "journal_mode");
    }
    // In WAL mode NORMAL never corrupts the file; a power cut may only forget the last commits.
    exec("PRAGMA synchronous=NORMAL");
    // Lookups of a large store read pages through the map instead of a read call each; the
    // cache keeps a batch's inner pages between the inserts of one list page.
    exec("PRAGMA mmap_size=268435456");
    // A negative cache_size counts KiB, so this is 16 MiB; the mmap size above is 256 MiB.
    exec("PRAGMA cache_size=-16384");

    // A write at once: tells a locked, read-only or damaged store now, not in the middle of a run.
    if ((rc = exec("BEGIN IMMEDIATE")) != SQLITE_OK)
        return failAndClose(rc, "begin");
    if ((rc = exec(kSchema)) != SQLITE_OK) {
        exec("ROLLBACK");
        return failAndClose(rc, "schema");
    }
    // The version is written only when it is lower, so an equal version leaves the header
    // untouched.
    if (version < kSchemaVersion) {
        const std::string sql = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
        if ((rc = exec(sql.c_str())) != SQLITE_OK) {
            exec("ROLLBACK");
            return failAndClose(rc, "user_version");
        }
    }
    if ((rc = exec("COMMIT")) != SQLITE_OK) {
        exec("ROLLBACK");
        return failAndClose(rc, "commit");
    }

    // The statements are prepared only after the schema exists, because preparing against missing
    // tables would fail.
    const struct {
        sqlite3_stmt** statement;
        const char* sql;
    } statements[] = {
        {&contains_, "SELECT 1 FROM collected WHERE folder=?1 AND key=?2"},
        {&insertItem_, "INSERT OR IGNORE INTO collected(folder, key, first_at) VALUES(?1, ?2, ?3)"},
        {&wasPublished_, "SELECT 1 FROM published WHERE backend=?1 AND column_id=?2 AND fingerprint=?3"},
        {&insertPublished_, "INSERT INTO published(backend, column_id, fingerprint, published_at, answer) "
                            "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(backend, column_id, fingerprint) "
                            "DO UPDATE SET published_at=excluded.published_at, answer=excluded.answer"},
    };
    // insertPublished_ refreshes the time and answer on a repeat publish, while insertItem_ keeps
    // the first first_at of a key.
    for (const auto& s : statements) {
        rc = sqlite3_prepare_v3(db_, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.statement, nullptr);
        if (rc != SQLITE_OK)
            return failAndClose(rc, "prepare");
    }

    // The file's identity is recorded so that StillThereLocked can notice that the path now names
    // another file.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
    return {};
}

void HistoryStore::CloseLocked() {
    for (sqlite3_stmt** statement : {&contains_, &insertItem_, &wasPublished_, &insertPublished_}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
    device_ = inode_ = 0;
}

// If the stat fails or the device or inode differ, the store is reopened on the same path,
// creating a new file if none is there. lastError_ then holds that open's outcome.
bool HistoryStore::StillThereLocked() {
    // A store deleted or replaced while open would take every later write into a file nobody
    // reads: start afresh on the path, as a first run would.
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
        return true;
    CloseLocked();
    lastError_ = OpenLocked(path_);
    return db_ != nullptr;
}

// A missing connection only reports an error and never reopens; reopening happens only in
// StillThereLocked.
bool HistoryStore::ReadyLocked() {
    if (!db_) {
        // A store that failed to open stays closed: trying again on every lookup could wait the
        // whole busy time each time.
        if (lastError_.empty())
            lastError_ = "未打开"_t;
        return false;
    }
    return StillThereLocked();
}

// A failed lookup also returns false, with lastError_ set, so the caller cannot tell "absent" from
// "error" by the result alone.
bool HistoryStore::Contains(const Text& folder, const Text& key) {
    std::lock_guard lock(mutex_);
    if (!ReadyLocked())
        return false;
    ResetOnExit reset{contains_};
    Bind(contains_, 1, folder);
    Bind(contains_, 2, key);
    const int rc = sqlite3_step(contains_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        Fail(rc, "lookup");
    return false;
}

// All keys go in one write transaction with one shared timestamp, and any failure rolls the whole
// batch back. An empty list succeeds with count 0 and no transaction.
StoreResult HistoryStore::Remember(const Text& folder, const std::vector<Text>& keys) {
    std::lock_guard lock(mutex_);
    if (!ReadyLocked())
        return {lastError_};
    if (keys.empty())
        return {};
    int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return {Fail(rc, "begin")};
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    StoreResult result;
    for (const Text& key : keys) {
        ResetOnExit reset{insertItem_};
        Bind(insertItem_, 1, folder);
        Bind(insertItem_, 2, key);
        sqlite3_bind_int64(insertItem_, 3, now);
        rc = sqlite3_step(insertItem_);
        if (rc != SQLITE_DONE) {
            const Text error = Fail(rc, "remember");
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return {error};
        }
        // INSERT OR IGNORE changes 0 rows for a known key. Of 3 keys where 1 is known, the count
        // is 2.
        result.count += sqlite3_changes(db_);
    }
    if ((rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr)) != SQLITE_OK) {
        const Text error = Fail(rc, "commit");
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return {error};
    }
    // A success clears any earlier error text.
    lastError_.clear();
    return result;
}

bool HistoryStore::WasPublished(const Text& backend, const Text& columnId, const Text& fingerprint) {
    std::lock_guard lock(mutex_);
    if (!ReadyLocked())
        return false;
    ResetOnExit reset{wasPublished_};
    Bind(wasPublished_, 1, backend);
    Bind(wasPublished_, 2, columnId);
    Bind(wasPublished_, 3, fingerprint);
    const int rc = sqlite3_step(wasPublished_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        Fail(rc, "lookup");
    return false;
}

StoreResult HistoryStore::RememberPublished(const Text& backend, const Text& columnId, const Text& fingerprint,
                                            const Text& answer) {
    std::lock_guard lock(mutex_);
    if (!ReadyLocked())
        return {lastError_};
    // Only a prefix of the answer, cut by Left to kAnswerBytes, is stored.
    const Text kept = Left(answer, kAnswerBytes);
    ResetOnExit reset{insertPublished_};
    Bind(insertPublished_, 1, backend);
    Bind(insertPublished_, 2, columnId);
    Bind(insertPublished_, 3, fingerprint);
    sqlite3_bind_int64(insertPublished_, 4, static_cast<std::int64_t>(std::time(nullptr)));
    Bind(insertPublished_, 5, kept);
    const int rc = sqlite3_step(insertPublished_);
    if (rc != SQLITE_DONE)
        return {Fail(rc, "remember")};
    lastError_.clear();
    // The upsert reports one change whether it inserted or updated.
    return {{}, sqlite3_changes(db_)};
}

// Returns one entry per folder, with its key count and its earliest and latest first_at, ordered
// by folder bytes. The statement is prepared afresh on each call.
std::vector<FolderHistory> HistoryStore::Folders() {
    std::lock_guard lock(mutex_);
    std::vector<FolderHistory> out;
    if (!ReadyLocked())
        return out;
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db_,
                                "SELECT folder, count(*), min(first_at), max(first_at) FROM collected "
                                "GROUP BY folder ORDER BY folder",
                                -1, &statement, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        out.push_back({ColumnBytes(statement, 0), sqlite3_column_int64(statement, 1),
                       sqlite3_column_int64(statement, 2), sqlite3_column_int64(statement, 3)});
        rc = SQLITE_OK;
    }
    // On a failure the entries read so far are still returned, and lastError_ says why.
    if (rc != SQLITE_DONE)
        Fail(rc, "count");
    sqlite3_finalize(statement);
    return out;
}

std::vector<BackendHistory> HistoryStore::Backends() {
    std::lock_guard lock(mutex_);
    std::vector<BackendHistory> out;
    if (!ReadyLocked())
        return out;
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db_,
                                "SELECT backend, column_id, count(*), min(published_at), max(published_at) "
                                "FROM published GROUP BY backend, column_id ORDER BY backend, column_id",
                                -1, &statement, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        out.push_back({ColumnBytes(statement, 0), ColumnBytes(statement, 1), sqlite3_column_int64(statement, 2),
                       sqlite3_column_int64(statement, 3), sqlite3_column_int64(statement, 4)});
        rc = SQLITE_OK;
    }
    if (rc != SQLITE_DONE)
        Fail(rc, "count");
    sqlite3_finalize(statement);
    return out;
}

// Only collected rows of this folder are deleted; published rows stay.
StoreResult HistoryStore::ForgetFolder(const Text& folder) {
    std::lock_guard lock(mutex_);
    if (!ReadyLocked())
        return {lastError_};
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db_, "DELETE FROM collected WHERE folder=?1", -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        Bind(statement, 1, folder);
        rc = sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        return {Fail(rc, "forget")};
    lastError_.clear();
    return {{}, sqlite3_changes(db_)};
}

// Deletes the published rows of every back end and column at once.
StoreResult HistoryStore::ForgetPublished() {
    std::lock_guard lock(mutex_);
    if (!ReadyLocked())
        return {lastError_};
    const int rc = sqlite3_exec(db_, "DELETE FROM published", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return {Fail(rc, "forget")};
    lastError_.clear();
    return {{}, sqlite3_changes(db_)};
}

} // namespace gleaner
