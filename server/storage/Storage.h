#pragma once

// Durable document storage on one SQLite file in WAL mode. One writer thread applies commits in
// groups (one transaction, a savepoint per commit of a larger group, one fsync); reads run on a
// pool of read connections, each read one WAL snapshot.

#include "documents.pb.h"
#include "server/documents/Queries.h"
#include "server/documents/Writes.h"

#include <grpcpp/support/status.h>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace quorvina::server {

namespace sqlite {
class Database;
}

namespace v1 = ::quorvina::v1;

// Stored documents that do not parse (written before the nesting limits, or damaged): each is
// logged once, however often reads meet it.
class UnreadableDocuments {
public:
    void report(std::string_view path);

private:
    std::mutex mutex_;
    std::unordered_set<std::string> reported_;
};

// A query's document as stored: serialised, with its result key (resultKey), which ends with
// the document's id.
struct EncodedDocument {
    std::string key;
    size_t idLength = 0;
    std::string bytes; // a Document with its path
};

// The documents as of one commit version. A stored document that does not parse is left out
// (reported to `unreadable`), so that one bad row never fails the reads of everyone.
class StateReader {
public:
    StateReader(sqlite::Database &db, UnreadableDocuments &unreadable)
        : db_(db), unreadable_(unreadable)
    { }
    // `unreadable` (when given) tells whether a stored document was left out.
    std::optional<v1::Document> document(const std::string &path, bool *unreadable = nullptr);
    // Runs a validated query.
    std::vector<v1::Document> query(const v1::Query &query);
    // The same as stored bytes, in order, decoding each document only on a scratch arena (to
    // match it and leave out what does not parse); nullopt for a query whose result must be
    // sorted after reading, which query() serves.
    std::optional<std::vector<EncodedDocument>> queryEncoded(const v1::Query &query);
    std::uint64_t version();

private:
    std::optional<v1::Document> decode(
        std::string_view parent, std::string_view id, std::string_view blob);
    enum class Scan { Skipped, Taken, Stop };
    // Hands the stored candidates of a query (id, bytes) in the plan's scan order to `take`,
    // which tells whether it kept one (a plan's limit per interval counts those) or has enough.
    void scan(const v1::Query &query, const QueryPlan &plan,
        const std::function<Scan(std::string_view id, std::string_view blob)> &take);

    sqlite::Database &db_;
    UnreadableDocuments &unreadable_;
};

// One document written by a commit: its state before the commit and after it.
struct DocumentChange {
    std::string path;
    std::string parent;
    std::optional<v1::Document> before;
    std::optional<v1::Document> after;
};

// Sees every commit in version order, on the writer thread. Between beginGroup and endGroup no
// other commit becomes visible; committed() runs while `state` shows exactly that version, but
// before the group is durable: endGroup tells whether it became so.
class CommitObserver {
public:
    virtual ~CommitObserver() = default;
    virtual void beginGroup() = 0;
    virtual void committed(
        std::uint64_t version, const std::vector<DocumentChange> &changes, StateReader &state)
        = 0;
    // Returns work to run after the group's replies, in commit order (on the writer thread or
    // the acks thread): keep it short, it holds up the next group.
    virtual std::function<void()> endGroup(bool durable, std::uint64_t version) = 0;
};

class Storage {
public:
    // The caller holds the data folder's lock (openDataFolder).
    static std::unique_ptr<Storage> open(const std::filesystem::path &dataDir, std::string *error);
    ~Storage();

    // Must be set before the first commit.
    void setObserver(CommitObserver *observer) { observer_ = observer; }

    using CommitDone = std::function<void(const grpc::Status &, const v1::CommitResponse &)>;
    // Decides on one write, applied to its document as the commit has it so far, reading any
    // other document through `state`, which shows the commit so far too; a failure fails the
    // whole commit. Runs on the writer thread: keep it quick.
    using WriteCheck
        = std::function<grpc::Status(const v1::Write &, const WriteStates &, StateReader &state)>;
    // Queues a commit; `done` runs once it is durable or has failed, on the writer thread or the
    // acks thread, in commit order: it must not wait for another commit.
    void commit(v1::CommitRequest request, CommitDone done, WriteCheck check = {});

    // Runs `read` on one consistent snapshot. Returns a status for storage failures.
    grpc::Status read(const std::function<void(StateReader &)> &read);

    std::uint64_t committedVersion() const;
    // Fails queued commits with UNAVAILABLE and stops the writer; later commits fail at once.
    void stop();

private:
    Storage() = default;
    struct Pending {
        v1::CommitRequest request;
        CommitDone done;
        WriteCheck check;
    };
    void writerLoop();
    void runGroup(std::vector<Pending> group);
    void complete(std::function<void()> task);
    // Logs the first failure of an episode and the recovery: a group that stored a new version.
    // A group whose commits were all refused or failed on their own tells nothing either way.
    void noteWriteOutcome(const std::string &failure, bool stored);
    void completerLoop();
    // Whether the acks thread has nothing left to run.
    bool completerIdle();
    // Notes the log's length after each commit, for the checkpoints to copy the log into the
    // database file off the commit's path (SQLite would do it inside the commit).
    static int walGrew(void *storage, sqlite3 *db, const char *name, int pages);
    grpc::Status applyCommit(const v1::CommitRequest &request, const WriteCheck &check,
        const v1::Timestamp &time, std::vector<DocumentChange> *changes);
    v1::Timestamp nextCommitTime();

    std::unique_ptr<sqlite::Database> acquireReader();
    void releaseReader(std::unique_ptr<sqlite::Database> db);

    std::filesystem::path file_;
    UnreadableDocuments unreadable_;
    bool writesFailing_ = false; // writer thread only: a failure episode is logged once
    std::unique_ptr<sqlite::Database> writer_;
    CommitObserver *observer_ = nullptr;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Pending> queue_;
    std::atomic<size_t> queued_ {0}; // queue_.size(), for the writer to look at without the lock
    bool stopping_ = false;
    std::uint64_t version_ = 0; // last durable version
    std::int64_t lastTimeNanos_ = 0;
    std::thread writerThread_;

    std::mutex completionsMutex_;
    std::condition_variable completionsReady_;
    std::deque<std::function<void()>> completions_;
    bool completionsDone_ = false;
    bool completing_ = false; // the acks thread runs a batch
    std::thread completerThread_;

    int walPages_ = 0; // writer thread only

    void checkpointAfterGroup();
    void checkpointLoop();
    enum class Round { None, Asked, Done };
    std::unique_ptr<sqlite::Database> checkpointer_;
    std::mutex checkpointMutex_;
    std::condition_variable checkpointWake_;
    Round checkpointRound_ = Round::None;
    int checkpointAskedAt_ = 0; // the log's length when the round was asked for
    bool checkpointStopping_ = false;
    std::thread checkpointThread_;

    std::mutex readersMutex_;
    std::condition_variable readerFree_;
    std::vector<std::unique_ptr<sqlite::Database>> idleReaders_;
    int openReaders_ = 0;
};

} // namespace quorvina::server
