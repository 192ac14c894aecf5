#pragma once
// HistoryStore: what was collected and what was published, kept across runs in "采集记录.db" in
// the program folder (SQLite, WAL). Runs ask it whether an item was taken before under the same
// [目录名]; the publisher asks whether an article went to the same back end and column before.
//
// One connection per object, guarded by a mutex: a run and a publishing pass may share an object
// or open their own, in this process or another; writers wait for each other up to the busy time.
// Failures come back as texts (the reason, in the user's words); nothing throws.

#include "text/Text.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace gleaner {

/// programDir + "/采集记录.db".
std::string HistoryStorePath(const std::string& programDir);

/// A single-level row's key: SHA-256 over the group cells 1 .. 15, each with its length before it,
/// as 64 lower-case hex digits. Fewer cells count as empty ones, cells past 15 are not looked at.
Text RowFingerprint(const std::vector<Text>& cells);
/// An article's key: SHA-256 over its title and body, each with its length before it (hex).
Text ArticleFingerprint(const Text& title, const Text& body);
/// The back end as a key: the address without blanks around it or "/" at its end.
Text BackendKey(const Text& backendAddress);

/// What a changing operation reports: an empty error on success.
struct StoreResult {
    Text error;
    std::int64_t count = 0; // rows added (Remember…) or removed (Forget…)
    explicit operator bool() const { return error.empty(); }
};

/// Collected items under one [目录名].
struct FolderHistory {
    Text folder;
    std::int64_t items = 0;
    std::int64_t firstAt = 0; // Unix seconds of the earliest and the latest item
    std::int64_t lastAt = 0;
};

/// Articles published to one back end and column.
struct BackendHistory {
    Text backend;
    Text columnId;
    std::int64_t articles = 0;
    std::int64_t firstAt = 0;
    std::int64_t lastAt = 0;
};

class HistoryStore {
public:
    /// The schema this program writes; a store whose user_version is higher is refused untouched.
    static constexpr int kSchemaVersion = 1;

    /// busyTimeoutMs: how long an operation waits for another connection's write (5 s).
    explicit HistoryStore(int busyTimeoutMs = 5000);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    /// Opens the store at path, creating it when missing. Returns the empty text on success, else
    /// why it cannot be used ("文件已损坏", "被占用超过5秒", "文件不可写", a newer version, …); the
    /// store then stays closed and every lookup answers "not seen".
    Text Open(const std::string& path);
    bool IsOpen() const;
    const std::string& Path() const { return path_; }
    /// Why the last operation failed (empty after a success).
    Text LastError() const;

    /// Whether key was remembered under folder. A closed or failing store answers false.
    bool Contains(const Text& folder, const Text& key);
    /// Remembers keys under folder in one transaction; a key already there keeps its first time.
    /// count: how many were new.
    StoreResult Remember(const Text& folder, const std::vector<Text>& keys);

    /// Whether the article with this fingerprint was published to backend and column before.
    bool WasPublished(const Text& backend, const Text& columnId, const Text& fingerprint);
    /// Remembers a successful post, with (the start of) the back end's answer.
    StoreResult RememberPublished(const Text& backend, const Text& columnId, const Text& fingerprint,
                                  const Text& answer);

    /// Per folder, ordered by folder.
    std::vector<FolderHistory> Folders();
    /// Per back end and column, ordered by both.
    std::vector<BackendHistory> Backends();
    /// Removes every item of one folder.
    StoreResult ForgetFolder(const Text& folder);
    /// Removes every published article of every back end.
    StoreResult ForgetPublished();

private:
    struct Statement;
    Text OpenLocked(const std::string& path);
    void CloseLocked();
    bool StillThereLocked();
    bool ReadyLocked();
    Text Fail(int code, const char* doing);

    mutable std::mutex mutex_;
    int busyTimeoutMs_;
    int lastFailure_ = 0; // SQLite's code of the last failure
    std::string path_;
    sqlite3* db_ = nullptr;
    std::uint64_t device_ = 0, inode_ = 0; // the file opened, to notice it deleted or replaced
    Text lastError_;
    sqlite3_stmt* contains_ = nullptr;
    sqlite3_stmt* insertItem_ = nullptr;
    sqlite3_stmt* wasPublished_ = nullptr;
    sqlite3_stmt* insertPublished_ = nullptr;
};

} // namespace gleaner
