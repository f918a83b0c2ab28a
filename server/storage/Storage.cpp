/*
 * Keeps documents and their index rows in one SQLite database and sends every write through a
 * single writer thread. commit queues a request, and the writer loop takes up to 1024 queued
 * requests and runs them as one transaction. When the group has more than one commit, each runs
 * inside its own savepoint, so a failing commit rolls back alone while the rest share one durable
 * sync. Replies go out from the writer itself or, in commit order, through the completer thread,
 * and a checkpoint thread copies the log into the database file on its own connection. Reads
 * borrow a pooled read-only connection, and each read sees one snapshot through StateReader.
 */
#include "server/storage/Storage.h"

#include "server/common/Values.h"
#include "server/documents/Paths.h"
#include "server/documents/Writes.h"
#include "server/Log.h"
#include "server/storage/KeyEncoding.h"
#include "server/storage/LogVfs.h"
#include "server/storage/Sqlite.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <unordered_map>

#include <pthread.h>

namespace quorvina::server {

namespace {

using grpc::Status;
using grpc::StatusCode;

// Caps one group; the rest of the queue waits for the next round.
constexpr size_t kMaxGroupCommits = 1024;
// Read connections are opened as needed, up to this count; acquireReader blocks once all are in
// use.
constexpr int kMaxReaders = 8;
// The log's length (in pages) that calls for a checkpoint: SQLite's own threshold.
constexpr int kCheckpointPages = 1000;

// One index row of a document: (field, kind, encoded value); kind 0 the field's value, kind 1
// one distinct element of an array field.
struct Entry {
    // A view of the document's field name, so an Entry must not outlive the Document it came from.
    std::string_view field;
    int kind = 0;
    std::string value;
    // Compares field, then kind, then value; sort, unique and set_difference all depend on this
    // order.
    auto operator<=>(const Entry &) const = default;
};

// The rows of one field, sorted and distinct.
void addFieldEntries(std::string_view field, const v1::Value &value, std::vector<Entry> *out)
{
    // Only the rows this call appends are sorted. Example: the array [3, 3] yields one row for the
    // whole array and two element rows for 3, and unique keeps one of those.
    const size_t first = out->size();
    out->push_back({field, 0, keys::encodeValue(value)});
    if (value.has_array_value())
        for (const auto &element : value.array_value().values())
            out->push_back({field, 1, keys::encodeValue(element)});
    std::sort(out->begin() + first, out->end());
    out->erase(std::unique(out->begin() + first, out->end()), out->end());
}

// The index rows that a write drops and adds, field by field: a field left as it was costs no
// encoding.
void diffEntries(const v1::Document *before, const v1::Document *after, std::vector<Entry> *removed,
    std::vector<Entry> *added)
{
    // A missing document acts as one with no fields.
    static const v1::MapValue kNone;
    const auto &oldFields = before ? before->fields().fields() : kNone.fields();
    const auto &newFields = after ? after->fields().fields() : kNone.fields();
    std::vector<Entry> oldRows, newRows;
    for (const auto &[field, value] : oldFields) {
        const auto it = newFields.find(field);
        if (it != newFields.end() && identical(value, it->second))
            continue;
        // The scratch vectors are reused; each holds one field's sorted rows, as set_difference
        // needs.
        oldRows.clear();
        newRows.clear();
        addFieldEntries(field, value, &oldRows);
        if (it != newFields.end())
            addFieldEntries(field, it->second, &newRows);
        // Example: old [1,2] and new [2,3] share the element row for 2. removed gets the old
        // whole-array row and element 1, and added gets the new whole-array row and element 3.
        std::set_difference(oldRows.begin(), oldRows.end(), newRows.begin(), newRows.end(),
            std::back_inserter(*removed));
        std::set_difference(newRows.begin(), newRows.end(), oldRows.begin(), oldRows.end(),
            std::back_inserter(*added));
    }
    // Fields only in the new document add all their rows. Fields only in the old one were handled
    // above with an empty newRows.
    for (const auto &[field, value] : newFields)
        if (!oldFields.contains(field))
            addFieldEntries(field, value, added);
}

// The stored form: the document without its path (the row's key holds it).
std::string encodeStored(v1::Document &document)
{
    // The path is moved out and back rather than copied, so the document is as it was on return.
    std::string path = std::move(*document.mutable_path());
    document.clear_path();
    std::string out = serializeDeterministic(document);
    document.set_path(std::move(path));
    return out;
}

// True when containers nest more than `levels` below this value. With levels 1, [[1]] recurses
// into [1] at levels 0, which is an array, so the result is true. [1] recurses into the scalar 1,
// so the result is false.
bool nestsDeeperThan(const v1::Value &value, int levels)
{
    if (!value.has_map_value() && !value.has_array_value())
        return false;
    if (levels <= 0)
        return true;
    const auto deeper
        = [levels](const v1::Value &element) { return nestsDeeperThan(element, levels - 1); };
    if (value.has_array_value())
        return std::ranges::any_of(value.array_value().values(), deeper);
    return std::ranges::any_of(
        value.map_value().fields(), [&](const auto &field) { return deeper(field.second); });
}

// Within the limits every write is checked against, a document always parses back; only one
// built on a document stored before those limits can nest deeper.
bool mayNotReadBack(const v1::Document &document)
{
    for (const auto &[_, value] : document.fields().fields())
        if (nestsDeeperThan(value, kMaxNestingDepth - 1))
            return true;
    return false;
}

Status storageStatus(const std::exception &e)
{
    // Every storage exception maps to UNAVAILABLE and carries its message; storageFailure also
    // logs it.
    return Status(StatusCode::UNAVAILABLE, std::string("storage failure: ") + e.what());
}

Status storageFailure(const std::exception &e)
{
    logError(std::string("storage: ") + e.what());
    return storageStatus(e);
}

std::string joinPath(std::string_view parent, std::string_view id)
{
    std::string path(parent);
    path += '/';
    path += id;
    return path;
}

// documents holds one row per (parent, id) in the path-less form. In entries, the primary key
// orders rows by field, kind and value, so a range scan returns ids in value order. meta holds the
// commit version, which starts at 0.
const char *kSchema = R"sql(
CREATE TABLE IF NOT EXISTS documents(
  parent TEXT NOT NULL,
  id TEXT NOT NULL,
  doc BLOB NOT NULL,
  UNIQUE(parent, id));
CREATE TABLE IF NOT EXISTS entries(
  parent TEXT NOT NULL,
  field BLOB NOT NULL,
  kind INTEGER NOT NULL,
  value BLOB NOT NULL,
  id TEXT NOT NULL,
  PRIMARY KEY(parent, field, kind, value, id)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);
INSERT OR IGNORE INTO meta(key, value) VALUES('version', 0);
)sql";

} // namespace

// --- reads -----------------------------------------------------------------------------------

void UnreadableDocuments::report(std::string_view path)
{
    {
        // Each path is logged only once per process. Only the set insert runs under the lock; the
        // logging happens outside it.
        std::lock_guard lock(mutex_);
        if (!reported_.emplace(path).second)
            return;
    }
    logError("storage: stored document " + std::string(path)
        + " does not parse; reads leave it out until it is written again");
}

std::optional<v1::Document> StateReader::decode(
    std::string_view parent, std::string_view id, std::string_view blob)
{
    v1::Document document;
    // A parse failure reports the path and yields nullopt, so callers skip the row instead of
    // failing the whole read.
    if (!document.ParseFromArray(blob.data(), static_cast<int>(blob.size()))) {
        unreadable_.report(joinPath(parent, id));
        return std::nullopt;
    }
    document.set_path(joinPath(parent, id));
    return document;
}

std::optional<v1::Document> StateReader::document(const std::string &path, bool *unreadable)
{
    const std::string_view parent = parentOf(path);
    const std::string_view id = values::documentId(path);
    // parent and id are views into path, which outlives the statement's use.
    sqlite::Use stmt(db_.prepare("SELECT doc FROM documents WHERE parent = ?1 AND id = ?2"));
    stmt->bindText(1, parent).bindText(2, id);
    // Cleared first, so a missing row reads as absent, not as unreadable.
    if (unreadable)
        *unreadable = false;
    if (!stmt->step())
        return std::nullopt;
    auto document = decode(parent, id, stmt->blob(0));
    if (!document && unreadable)
        *unreadable = true;
    return document;
}

std::uint64_t StateReader::version()
{
    sqlite::Use stmt(db_.prepare("SELECT value FROM meta WHERE key = 'version'"));
    // A missing row reads as 0, the same as the seeded value.
    return stmt->step() ? static_cast<std::uint64_t>(stmt->integer(0)) : 0;
}

void StateReader::scan(const v1::Query &query, const QueryPlan &plan,
    const std::function<Scan(std::string_view id, std::string_view blob)> &take)
{
    const std::string &parent = query.collection_path();
    const char *direction = plan.descending ? " DESC" : " ASC";

    // A collection scan walks documents in id order and leaves all filtering to take.
    if (plan.source == QueryPlan::Source::Collection) {
        sqlite::Use stmt(db_.prepare(std::string("SELECT id, doc FROM documents WHERE parent = ?1"
                                                 " ORDER BY id")
            + direction));
        stmt->bindText(1, parent);
        while (stmt->step())
            if (take(stmt->text(0), stmt->blob(1)) == Scan::Stop)
                return;
        return;
    }

    // Array-membership plans look up element rows (kind 1); the others use whole-value rows (kind
    // 0).
    const int kind = plan.source == QueryPlan::Source::ArrayIndex ? 1 : 0;
    std::vector<const KeyInterval *> order;
    for (const auto &interval : plan.intervals)
        order.push_back(&interval);
    // Reversing the intervals, together with DESC inside each interval, keeps a streamed
    // descending scan in order when the intervals arrive ascending. query sorts non-streamable
    // results afterwards.
    if (plan.descending && plan.streamable)
        std::reverse(order.begin(), order.end());

    for (const KeyInterval *interval : order) {
        // CROSS JOIN stops SQLite from reordering the join, so rows are driven from entries in
        // index order.
        std::string sql = "SELECT d.id, d.doc FROM entries e CROSS JOIN documents d"
                          " ON d.parent = e.parent AND d.id = e.id"
                          " WHERE e.parent = ?1 AND e.field = ?2 AND e.kind = ?3";
        // A point interval uses equality and binds no ?5. Its SQL text differs, so each shape is
        // cached as its own statement.
        const bool isPoint = interval->low.bytes == interval->high.bytes;
        if (isPoint) {
            sql += " AND e.value = ?4";
        } else {
            sql += interval->low.inclusive ? " AND e.value >= ?4" : " AND e.value > ?4";
            sql += interval->high.inclusive ? " AND e.value <= ?5" : " AND e.value < ?5";
        }
        sql += std::string(" ORDER BY e.value") + direction + ", e.id" + direction;
        sqlite::Use stmt(db_.prepare(sql));
        stmt->bindText(1, parent).bindBlob(2, plan.field).bind(3, kind);
        stmt->bindBlob(4, interval->low.bytes);
        if (!isPoint)
            stmt->bindBlob(5, interval->high.bytes);
        // Only rows that take accepts count against perIntervalLimit; skipped rows do not. A limit
        // of 0 means no limit.
        size_t taken = 0;
        const size_t intervalLimit
            = plan.perIntervalLimit > 0 ? static_cast<size_t>(plan.perIntervalLimit) : SIZE_MAX;
        while (taken < intervalLimit && stmt->step()) {
            const Scan next = take(stmt->text(0), stmt->blob(1));
            if (next == Scan::Stop)
                return;
            if (next == Scan::Taken)
                ++taken;
        }
    }
}

std::vector<v1::Document> StateReader::query(const v1::Query &query)
{
    const QueryPlan plan = planQuery(query);
    const size_t limit = plan.limit > 0 ? static_cast<size_t>(plan.limit) : SIZE_MAX;
    const bool collection = plan.source == QueryPlan::Source::Collection;
    std::vector<v1::Document> out;
    scan(query, plan, [&](std::string_view id, std::string_view blob) {
        auto document = decode(query.collection_path(), id, blob);
        // Rows from an index are checked against the full query; collection rows are taken as they
        // come.
        if (!document || (!collection && !matchesQuery(query, *document)))
            return Scan::Skipped;
        out.push_back(std::move(*document));
        // Only a streamable plan stops early. Otherwise every match is gathered, then sorted and
        // cut below, because the scan order is not the query's order.
        return plan.streamable && out.size() >= limit ? Scan::Stop : Scan::Taken;
    });
    if (!plan.streamable) {
        std::sort(out.begin(), out.end(), [&](const v1::Document &a, const v1::Document &b) {
            return values::compareDocuments(query.order_by(), a, b) < 0;
        });
        if (out.size() > limit)
            out.resize(limit);
    }
    return out;
}

std::optional<std::vector<EncodedDocument>> StateReader::queryEncoded(const v1::Query &query)
{
    const QueryPlan plan = planQuery(query);
    // Only streamable plans can be served without sorting decoded documents, so the others yield
    // nullopt.
    if (!plan.streamable)
        return std::nullopt;
    const size_t limit = plan.limit > 0 ? static_cast<size_t>(plan.limit) : SIZE_MAX;
    const bool collection = plan.source == QueryPlan::Source::Collection;
    const std::string &parent = query.collection_path();
    std::vector<EncodedDocument> out;
    // One scratch block for every decoding: the documents themselves stay bytes.
    std::vector<char> block(64 * 1024);
    google::protobuf::ArenaOptions options;
    // The arena allocates from this block first, and Reset after each row frees everything so the
    // block is reused. block is declared first, so it outlives the arena.
    options.initial_block = block.data();
    options.initial_block_size = block.size();
    google::protobuf::Arena arena(options);
    scan(query, plan, [&](std::string_view id, std::string_view blob) {
        auto *document = google::protobuf::Arena::CreateMessage<v1::Document>(&arena);
        const bool parsed = document->ParseFromArray(blob.data(), static_cast<int>(blob.size()));
        std::string path = joinPath(parent, id);
        if (!parsed) {
            unreadable_.report(path);
            arena.Reset();
            return Scan::Skipped;
        }
        document->set_path(path);
        if (!collection && !matchesQuery(query, *document)) {
            arena.Reset();
            return Scan::Skipped;
        }
        EncodedDocument &encoded = out.emplace_back();
        // The key comes from the parsed document while it is still alive, before the arena is
        // reset.
        encoded.key = resultKey(query, *document);
        encoded.idLength = id.size();
        // A Document's fields in any order parse alike: the path, then the stored fields.
        auto *pathOnly = google::protobuf::Arena::CreateMessage<v1::Document>(&arena);
        pathOnly->set_path(std::move(path));
        // Example: for path p and stored blob B, bytes are the encoding of a Document that holds
        // only p, followed by B unchanged; B is never serialized again.
        encoded.bytes.reserve(pathOnly->ByteSizeLong() + blob.size());
        pathOnly->AppendToString(&encoded.bytes);
        encoded.bytes.append(blob);
        arena.Reset();
        // No streamable check is needed here, because non-streamable plans returned above.
        return out.size() >= limit ? Scan::Stop : Scan::Taken;
    });
    return out;
}

// --- opening and closing ---------------------------------------------------------------------

std::unique_ptr<Storage> Storage::open(const std::filesystem::path &dataDir, std::string *error)
{
    std::unique_ptr<Storage> storage(new Storage());
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    if (ec) {
        *error = "cannot create data folder " + dataDir.string() + ": " + ec.message();
        return nullptr;
    }
    storage->file_ = dataDir / "documents.db";
    // Everyone's documents: readable by the server's own user only (SQLite gives the journal
    // files the same mode).
    if (!sqlite::createOwnerOnly(storage->file_, error))
        return nullptr;
    try {
        storage->writer_
            = std::make_unique<sqlite::Database>(storage->file_, sqlite::batchedLogVfs());
        auto &db = *storage->writer_;
        // WAL lets readers keep their snapshot while the writer commits. synchronous=FULL syncs
        // the log at each commit, so a reply follows durable data.
        db.exec("PRAGMA journal_mode=WAL");
        db.exec("PRAGMA synchronous=FULL");
        // The writer reads each document it changes and the index pages around it: from the page
        // cache, as the readers do, instead of a pread per page its own small cache misses.
        db.exec("PRAGMA mmap_size=1073741824");
        db.exec(kSchema);
        StateReader reader(db, storage->unreadable_);
        // Read before any thread starts, so no lock is needed yet.
        storage->version_ = reader.version();
        // In place of SQLite's checkpoint inside the commit, before the group's replies.
        sqlite3_wal_hook(db.handle(), &Storage::walGrew, storage.get());
        // The checkpoint thread gets its own connection, separate from the writer's, which is
        // opened without SQLite's mutex.
        storage->checkpointer_ = std::make_unique<sqlite::Database>(storage->file_);
        storage->checkpointer_->exec("PRAGMA synchronous=FULL");
    } catch (const std::exception &e) {
        *error = storage->file_.string() + ": " + e.what();
        return nullptr;
    }
    // Threads start only once everything they use is open. If an earlier step fails, the Storage
    // is destroyed with no thread to join.
    storage->writerThread_ = std::thread([s = storage.get()] { s->writerLoop(); });
    storage->completerThread_ = std::thread([s = storage.get()] { s->completerLoop(); });
    storage->checkpointThread_ = std::thread([s = storage.get()] { s->checkpointLoop(); });
    return storage;
}

int Storage::walGrew(void *storage, sqlite3 *, const char *, int pages)
{
    // Called on the writer's connection after each commit; pages is the log's current length in
    // frames.
    static_cast<Storage *>(storage)->walPages_ = pages;
    return SQLITE_OK;
}

Storage::~Storage()
{
    // Threads stop before any connection closes, so no thread uses a closed connection.
    stop();
    idleReaders_.clear();
    checkpointer_.reset();
    writer_.reset();
}

// The writer stops first, failing whatever is still queued. Then the completer stops, after it
// runs every queued completion. The checkpointer stops last.
void Storage::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writerThread_.joinable())
        writerThread_.join();
    {
        std::lock_guard lock(completionsMutex_);
        completionsDone_ = true;
    }
    completionsReady_.notify_all();
    if (completerThread_.joinable())
        completerThread_.join();
    // A round in flight runs to its end.
    {
        std::lock_guard lock(checkpointMutex_);
        checkpointStopping_ = true;
    }
    checkpointWake_.notify_all();
    if (checkpointThread_.joinable())
        checkpointThread_.join();
}

void Storage::complete(std::function<void()> task)
{
    {
        std::lock_guard lock(completionsMutex_);
        completions_.push_back(std::move(task));
    }
    completionsReady_.notify_one();
}

bool Storage::completerIdle()
{
    std::lock_guard lock(completionsMutex_);
    // Idle means nothing is queued and no batch is running, so a reply sent now cannot overtake an
    // earlier group's.
    return completions_.empty() && !completing_;
}

void Storage::completerLoop()
{
    pthread_setname_np(pthread_self(), "quorvina-acks");
    std::deque<std::function<void()>> batch;
    while (true) {
        {
            std::unique_lock lock(completionsMutex_);
            // completing_ is cleared before waiting and set in the same critical section as the
            // swap, so completerIdle never sees an empty queue while a batch is still running.
            completing_ = false;
            completionsReady_.wait(lock, [&] { return completionsDone_ || !completions_.empty(); });
            // Returns only when stopping with nothing left, so every queued completion runs.
            if (completions_.empty())
                return;
            // The swap takes the whole queue at once and runs it outside the lock, so the writer
            // can keep queuing.
            batch.swap(completions_);
            completing_ = true;
        }
        for (auto &task : batch)
            task();
        batch.clear();
    }
}

std::uint64_t Storage::committedVersion() const
{
    std::lock_guard lock(mutex_);
    return version_;
}

std::unique_ptr<sqlite::Database> Storage::acquireReader()
{
    {
        std::unique_lock lock(readersMutex_);
        // The count rises under the lock before the open, so no more than kMaxReaders connections
        // exist, even while one is opening.
        readerFree_.wait(lock, [&] { return !idleReaders_.empty() || openReaders_ < kMaxReaders; });
        if (!idleReaders_.empty()) {
            auto db = std::move(idleReaders_.back());
            idleReaders_.pop_back();
            return db;
        }
        ++openReaders_;
    }
    try {
        auto db = std::make_unique<sqlite::Database>(file_);
        // query_only makes any write through a reader fail.
        db->exec("PRAGMA query_only=1");
        // Reads of a large database then come straight from the page cache instead of a pread
        // per page through SQLite's small per-connection cache (a third off a prefix query over
        // a million users). Address space only; the writer still writes through the file.
        db->exec("PRAGMA mmap_size=1073741824");
        return db;
    } catch (...) {
        std::lock_guard lock(readersMutex_);
        --openReaders_;
        readerFree_.notify_one();
        throw;
    }
}

void Storage::releaseReader(std::unique_ptr<sqlite::Database> db)
{
    std::lock_guard lock(readersMutex_);
    idleReaders_.push_back(std::move(db));
    readerFree_.notify_one();
}

grpc::Status Storage::read(const std::function<void(StateReader &)> &read)
{
    std::unique_ptr<sqlite::Database> db;
    try {
        db = acquireReader();
        // A deferred BEGIN takes its snapshot at the first read, and every read in the callback
        // then sees that snapshot.
        db->run("BEGIN");
        try {
            StateReader reader(*db, unreadable_);
            read(reader);
            db->run("COMMIT");
        } catch (...) {
            // Errors from the rollback are ignored; the exception reported is the original one.
            sqlite3_exec(db->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (const std::exception &e) {
        // db is null only when acquireReader threw.
        if (db)
            releaseReader(std::move(db));
        return storageFailure(e);
    }
    releaseReader(std::move(db));
    return Status::OK;
}

// --- the writer ------------------------------------------------------------------------------

void Storage::commit(v1::CommitRequest request, CommitDone done, WriteCheck check)
{
    {
        std::lock_guard lock(mutex_);
        // The writer drains the queue only once when it stops, so a later request is refused here
        // rather than left unanswered.
        if (!stopping_) {
            queue_.push_back({std::move(request), std::move(done), std::move(check)});
            // Mirrors the queue length so runGroup can check for waiting commits without the lock.
            queued_.store(queue_.size(), std::memory_order_relaxed);
            wake_.notify_one();
            return;
        }
    }
    // done runs outside the lock.
    done(Status(StatusCode::UNAVAILABLE, "the server is shutting down"), {});
}

v1::Timestamp Storage::nextCommitTime()
{
    using namespace std::chrono;
    const std::int64_t now
        = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    // Strictly increasing, so update times of later commits never go backwards.
    lastTimeNanos_ = std::max(now, lastTimeNanos_ + 1);
    v1::Timestamp time;
    time.set_seconds(lastTimeNanos_ / 1000000000);
    time.set_nanos(static_cast<std::int32_t>(lastTimeNanos_ % 1000000000));
    return time;
}

void Storage::writerLoop()
{
    pthread_setname_np(pthread_self(), "quorvina-writer");
    std::vector<Pending> group;
    while (true) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // Once stopping, everything still queued is failed; the last group ran to its end
            // before this check.
            if (stopping_) {
                group.assign(
                    std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
                queue_.clear();
                lock.unlock();
                for (auto &pending : group)
                    pending.done(
                        Status(StatusCode::UNAVAILABLE, "the server is shutting down"), {});
                return;
            }
            // At most kMaxGroupCommits per group. queued_ is updated so runGroup can see whether
            // more work waits.
            const size_t n = std::min(queue_.size(), kMaxGroupCommits);
            group.assign(std::make_move_iterator(queue_.begin()),
                std::make_move_iterator(queue_.begin() + n));
            queue_.erase(queue_.begin(), queue_.begin() + n);
            queued_.store(queue_.size(), std::memory_order_relaxed);
        }
        runGroup(std::move(group));
        group.clear();
    }
}

void Storage::runGroup(std::vector<Pending> group)
{
    std::vector<Status> statuses(group.size());
    std::vector<v1::CommitResponse> responses(group.size());
    auto &db = *writer_;
    // A full disk fails every commit: the log says so once, and again once writes recover.
    std::string failure;
    // Only the group's first error text is kept for the log; each failing commit still gets its
    // own status.
    const auto failed = [&](const std::exception &e) {
        if (failure.empty())
            failure = e.what();
        return storageStatus(e);
    };
    try {
        // IMMEDIATE takes the write lock at BEGIN. If that fails, every commit in the group fails
        // with that error.
        db.run("BEGIN IMMEDIATE");
    } catch (const std::exception &e) {
        for (auto &pending : group)
            pending.done(failed(e), {});
        noteWriteOutcome(failure, false);
        return;
    }
    if (observer_)
        observer_->beginGroup();
    StateReader state(db, unreadable_);
    // After open, only this thread assigns version_, so reading it here needs no lock.
    const std::uint64_t startVersion = version_;
    std::uint64_t version = startVersion;
    // A commit alone in its group needs no savepoint: when it fails, the whole transaction
    // rolls back instead.
    const bool alone = group.size() == 1;
    bool rollBack = false;
    for (size_t i = 0; i < group.size(); ++i) {
        const v1::Timestamp time = nextCommitTime();
        std::vector<DocumentChange> changes;
        try {
            // Savepoint c is released on success, or rolled back and then released on failure,
            // which returns the transaction to its state before this commit.
            if (!alone)
                db.run("SAVEPOINT c");
            statuses[i] = applyCommit(group[i].request, group[i].check, time, &changes);
        } catch (const std::exception &e) {
            statuses[i] = failed(e);
        }
        if (alone) {
            // A failing lone commit marks the transaction for rollback instead; nothing else in it
            // needs keeping.
            if (!statuses[i].ok()) {
                rollBack = true;
                continue;
            }
        } else {
            try {
                if (statuses[i].ok()) {
                    db.run("RELEASE c");
                } else {
                    db.run("ROLLBACK TO c");
                    db.run("RELEASE c");
                    continue;
                }
            } catch (const std::exception &e) {
                // If the savepoint statements themselves fail, the commit counts as failed and
                // takes no version.
                statuses[i] = failed(e);
                continue;
            }
        }
        // Only successful commits take a version, so versions stay consecutive. Example: starting
        // at 10, with the second of three failing, the others get 11 and 12.
        ++version;
        *responses[i].mutable_commit_time() = time;
        responses[i].set_commit_version(version);
        if (observer_)
            observer_->committed(version, changes, state);
    }

    bool durable = true;
    if (rollBack) {
        // Nothing of the group stays (SQLite may have rolled back on its own already).
        sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
        try {
            // The meta row is written only when some commit succeeded.
            if (version != startVersion) {
                sqlite::Use stmt(db.prepare("UPDATE meta SET value = ?1 WHERE key = 'version'"));
                stmt->bind(1, static_cast<std::int64_t>(version));
                stmt->step();
            }
            db.run("COMMIT");
        } catch (const std::exception &e) {
            durable = false;
            // A failed COMMIT undoes the whole group. Each success becomes this error and the
            // version falls back, so no reply claims a version that was not stored.
            sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            const Status lost = failed(e);
            for (auto &status : statuses)
                if (status.ok())
                    status = lost;
            version = startVersion;
        }
    }
    // stored is true only when the version advanced and the COMMIT went through.
    noteWriteOutcome(failure, version != startVersion);
    {
        std::lock_guard lock(mutex_);
        // Published only after COMMIT, so committedVersion never runs ahead of the file.
        version_ = version;
    }
    std::function<void()> deliver;
    if (observer_)
        deliver = observer_->endGroup(durable, version);
    // Replies go first: every listener's events are queued by now, so none can be missed, and
    // no writer's acknowledgement waits behind a large room's fan-out. The writer sends them
    // itself while no commit waits for it (a thread hand-over less); once one does, the acks
    // thread takes the rest. Never while that thread still has an earlier group's: replies
    // leave in commit order.
    size_t replied = 0;
    // Each loop step rechecks queued_, so a commit that arrives midway hands the rest to the
    // completer. Example: five replies with a commit queued after the second leave replied at 2,
    // and the completer then sends replies 3 to 5 and runs deliver.
    if (completerIdle())
        for (; replied < group.size() && queued_.load(std::memory_order_relaxed) == 0; ++replied)
            group[replied].done(statuses[replied],
                statuses[replied].ok() ? responses[replied] : v1::CommitResponse());
    if (replied == group.size()) {
        if (deliver)
            deliver();
    } else {
        // Everything is moved into the task; replied tells it where to resume.
        complete([group = std::move(group), statuses = std::move(statuses),
                     responses = std::move(responses), deliver = std::move(deliver), replied] {
            for (size_t i = replied; i < group.size(); ++i)
                group[i].done(statuses[i], statuses[i].ok() ? responses[i] : v1::CommitResponse());
            if (deliver)
                deliver();
        });
    }
    // Runs after the replies are sent or handed over.
    checkpointAfterGroup();
}

// The log is copied into the database file on the checkpoint thread while the writer goes on.
// The log starts over only at a transaction that finds it all copied, which under a steady load
// never comes by itself: so once a round is done, the writer copies the few frames written
// since, between groups. All passive, so that a long read never holds up a write.
void Storage::checkpointAfterGroup()
{
    bool tail = false;
    {
        std::lock_guard lock(checkpointMutex_);
        if (checkpointRound_ == Round::Done) {
            checkpointRound_ = Round::None;
            // Unless the log started over meanwhile and is short.
            tail = walPages_ >= checkpointAskedAt_;
        }
        // A new round starts only once the log reaches kCheckpointPages with no round pending or
        // running, and never in the same call as a tail copy.
        if (!tail && walPages_ >= kCheckpointPages && checkpointRound_ == Round::None) {
            checkpointRound_ = Round::Asked;
            checkpointAskedAt_ = walPages_;
            checkpointWake_.notify_one();
        }
    }
    if (tail) {
        // Reset so that no new round starts until the hook reports the log's real length at the
        // next commit.
        walPages_ = 0;
        // Runs on the writer's connection between groups, when no transaction is open, and outside
        // checkpointMutex_.
        sqlite3_wal_checkpoint_v2(
            writer_->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
}

void Storage::checkpointLoop()
{
    pthread_setname_np(pthread_self(), "quorvina-ckpt");
    std::unique_lock lock(checkpointMutex_);
    while (true) {
        checkpointWake_.wait(
            lock, [&] { return checkpointStopping_ || checkpointRound_ == Round::Asked; });
        // Stopping is checked before each round, so a round that was asked but not begun is
        // dropped at shutdown.
        if (checkpointStopping_)
            return;
        // Unlocked while copying, so the writer is not held up; the round stays Asked, so no
        // second one starts.
        lock.unlock();
        sqlite3_wal_checkpoint_v2(
            checkpointer_->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lock.lock();
        checkpointRound_ = Round::Done;
    }
}

void Storage::noteWriteOutcome(const std::string &failure, bool stored)
{
    // Logs the first failure in a run of failures, and a recovery once a group stores data; a
    // group with neither changes nothing.
    if (!failure.empty()) {
        if (!writesFailing_)
            logError(
                "storage: writes fail: " + failure + " (logged once until writes succeed again)");
        writesFailing_ = true;
    } else if (stored && writesFailing_) {
        logNotice("storage: writes succeed again");
        writesFailing_ = false;
    }
}

grpc::Status Storage::applyCommit(const v1::CommitRequest &request, const WriteCheck &check,
    const v1::Timestamp &time, std::vector<DocumentChange> *changes)
{
    auto &db = *writer_;
    StateReader state(db, unreadable_);
    // Several writes to one path in a commit form one change, with the first write's before and
    // the last one's after.
    std::unordered_map<std::string, size_t> changeOf; // path -> index in changes
    for (const auto &write : request.writes()) {
        bool unreadable = false;
        // Reads go through the writer's transaction, so each write sees the earlier writes of this
        // commit and of earlier commits in the group.
        std::optional<v1::Document> before = state.document(write.path(), &unreadable);
        WriteResult result;
        const Status applied = applyWrite(write, before ? &*before : nullptr, time, &result);
        // The check runs on a failing write too: a refusal must not tell what the write met.
        if (check) {
            WriteStates states;
            states.before = before ? &*before : nullptr;
            states.unreadable = unreadable;
            states.fails = !applied.ok();
            states.after = applied.ok() && result.after ? &*result.after : nullptr;
            states.time = time;
            // A refusal ends the commit; runGroup's rollback undoes this commit's earlier writes.
            if (auto status = check(write, states, state); !status.ok())
                return status;
        }
        if (!applied.ok())
            return applied;
        const std::string_view parent = parentOf(write.path());
        const std::string_view id = values::documentId(write.path());
        std::string encoded;
        if (result.changed && result.after) {
            encoded = encodeStored(*result.after);
            v1::Document readBack;
            // The parse-back check runs only when nesting could exceed the limit, so a usual write
            // parses once.
            if (mayNotReadBack(*result.after) && !readBack.ParseFromString(encoded))
                return Status(StatusCode::INVALID_ARGUMENT,
                    "document " + write.path() + " cannot be stored: it would not read back");
        }
        // A stored document that does not parse read as missing, so diffEntries saw no before; its
        // rows are deleted by id here instead.
        if (unreadable) {
            // A set or a delete replaces a document that reads as missing, index rows and all.
            sqlite::Use entries(db.prepare("DELETE FROM entries WHERE parent = ?1 AND id = ?2"));
            entries->bindText(1, parent).bindText(2, id);
            entries->step();
            sqlite::Use row(db.prepare("DELETE FROM documents WHERE parent = ?1 AND id = ?2"));
            row->bindText(1, parent).bindText(2, id);
            row->step();
        }
        // An unchanged write still passed its check and may have cleared an unreadable row above.
        if (!result.changed)
            continue;

        std::vector<Entry> removed, inserted;
        diffEntries(before ? &*before : nullptr, result.after ? &*result.after : nullptr, &removed,
            &inserted);
        for (const auto &entry : removed) {
            sqlite::Use stmt(db.prepare("DELETE FROM entries WHERE parent = ?1 AND field = ?2"
                                        " AND kind = ?3 AND value = ?4 AND id = ?5"));
            stmt->bindText(1, parent).bindBlob(2, entry.field).bind(3, entry.kind);
            stmt->bindBlob(4, entry.value).bindText(5, id);
            stmt->step();
        }
        for (const auto &entry : inserted) {
            sqlite::Use stmt(db.prepare("INSERT INTO entries(parent, field, kind, value, id)"
                                        " VALUES(?1, ?2, ?3, ?4, ?5)"));
            stmt->bindText(1, parent).bindBlob(2, entry.field).bind(3, entry.kind);
            stmt->bindBlob(4, entry.value).bindText(5, id);
            stmt->step();
        }
        // ON CONFLICT turns the insert into an update of doc, so one statement both creates and
        // overwrites.
        if (result.after) {
            sqlite::Use stmt(
                db.prepare("INSERT INTO documents(parent, id, doc) VALUES(?1, ?2, ?3)"
                           " ON CONFLICT(parent, id) DO UPDATE SET doc = excluded.doc"));
            stmt->bindText(1, parent).bindText(2, id).bindBlob(3, encoded);
            stmt->step();
        } else {
            sqlite::Use stmt(db.prepare("DELETE FROM documents WHERE parent = ?1 AND id = ?2"));
            stmt->bindText(1, parent).bindText(2, id);
            stmt->step();
        }

        // The first write to a path records its before; later writes only replace the after.
        const auto [it, added] = changeOf.try_emplace(write.path(), changes->size());
        if (added)
            changes->push_back(
                {write.path(), std::string(parent), std::move(before), std::move(result.after)});
        else
            (*changes)[it->second].after = std::move(result.after);
    }
    // A document written back to its state before the commit did not change.
    changes->erase(std::remove_if(changes->begin(), changes->end(),
                       [](const DocumentChange &c) {
                           // Example: creating and then deleting a document leaves neither before
                           // nor after, and setting a field and then setting it back leaves
                           // identical states; both drop out.
                           if (c.before.has_value() != c.after.has_value())
                               return false;
                           return !c.before || identical(*c.before, *c.after);
                       }),
        changes->end());
    return Status::OK;
}

} // namespace quorvina::server
