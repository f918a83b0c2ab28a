/*
 * Keeps presence values by path in a map and in a SQLite table, and tells observers of that exact
 * path about each change. Every public call takes mutex_, and write() changes the row, then the
 * map, then queues an event in each observer's outbox. The outboxes it collects are flushed only
 * after the lock is released. On-disconnect registrations live only in SQLite, keyed by stream and
 * path; disconnected() replays one stream's rows and open() replays every row a previous run left.
 */
#include "server/presence/PresenceStore.h"

#include "server/documents/Writes.h"
#include "server/Log.h"
#include "server/storage/Sqlite.h"

#include <climits>

namespace quorvina::server {

namespace {

using grpc::Status;
using grpc::StatusCode;

// UNIQUE(stream, path) allows one registration per stream and path; both tables store values as
// serialized v1::Value blobs.
const char *kSchema = R"sql(
CREATE TABLE IF NOT EXISTS presence_values(path TEXT PRIMARY KEY, value BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS on_disconnect(
  stream TEXT NOT NULL,
  path TEXT NOT NULL,
  value BLOB NOT NULL,
  UNIQUE(stream, path));
)sql";

Status storageFailure(const std::exception &e)
{
    logError(std::string("presence storage: ") + e.what());
    return Status(StatusCode::UNAVAILABLE, std::string("presence storage failure: ") + e.what());
}

v1::PresenceEvent valueEvent(int observerId, const std::string &path, const v1::Value *value)
{
    v1::PresenceEvent event;
    auto *out = event.mutable_value();
    out->set_observer_id(observerId);
    out->set_path(path);
    out->set_exists(value != nullptr);
    if (value)
        *out->mutable_value() = *value;
    return event;
}

bool isNull(const v1::Value &value)
{
    return value.kind_case() == v1::Value::kNullValue;
}

} // namespace

// --- the store -------------------------------------------------------------------------------

std::unique_ptr<PresenceStore> PresenceStore::open(
    const std::filesystem::path &file, std::string *error)
{
    if (!sqlite::createOwnerOnly(file, error))
        return nullptr;
    std::unique_ptr<PresenceStore> store(new PresenceStore());
    try {
        store->db_ = std::make_unique<sqlite::Database>(file);
        auto &db = *store->db_;
        // WAL with synchronous=NORMAL keeps commits through a process crash, though the last ones
        // may be lost on power failure.
        db.exec("PRAGMA journal_mode=WAL");
        db.exec("PRAGMA synchronous=NORMAL");
        db.exec(kSchema);
        {
            sqlite::Use stmt(db.prepare("SELECT path, value FROM presence_values"));
            while (stmt->step()) {
                v1::Value value;
                const auto blob = stmt->blob(1);
                // A blob that does not parse as a v1::Value is skipped, not fatal; its path starts
                // with no value.
                if (value.ParseFromArray(blob.data(), static_cast<int>(blob.size())))
                    store->values_.emplace(std::string(stmt->text(0)), std::move(value));
            }
        }
        // Every stream of the last run is gone.
        db.run("BEGIN IMMEDIATE");
        std::vector<std::pair<std::string, v1::Value>> leftovers;
        {
            sqlite::Use stmt(db.prepare("SELECT path, value FROM on_disconnect ORDER BY rowid"));
            while (stmt->step()) {
                v1::Value value;
                const auto blob = stmt->blob(1);
                if (value.ParseFromArray(blob.data(), static_cast<int>(blob.size())))
                    leftovers.emplace_back(std::string(stmt->text(0)), std::move(value));
            }
        }
        // No observer exists yet, so write() never adds to this vector; it only fills the
        // parameter.
        std::vector<std::shared_ptr<PresenceOutbox>> none;
        // Rows replay in rowid order, so the last registration of a path wins: with 'a'=offline at
        // rowid 3 and 'a'=null at rowid 5, 'a' ends up removed.
        for (const auto &[path, value] : leftovers)
            store->write(path, value, &none);
        db.run("DELETE FROM on_disconnect");
        db.run("COMMIT");
    } catch (const std::exception &e) {
        *error = file.string() + ": " + e.what();
        return nullptr;
    }
    return store;
}

PresenceStore::~PresenceStore() = default;

// Returns early when nothing would change: removing an absent path, or setting a value whose
// deterministic serialization equals the stored one. The row changes before the map and before any
// event, so a throwing statement leaves values_ and observers untouched.
void PresenceStore::write(const std::string &path, const v1::Value &value,
    std::vector<std::shared_ptr<PresenceOutbox>> *touched)
{
    const auto it = values_.find(path);
    const bool remove = isNull(value);
    if (remove ? it == values_.end()
               : it != values_.end()
                && serializeDeterministic(it->second) == serializeDeterministic(value))
        return;
    if (remove) {
        sqlite::Use stmt(db_->prepare("DELETE FROM presence_values WHERE path = ?1"));
        stmt->bindText(1, path);
        stmt->step();
        values_.erase(it);
    } else {
        sqlite::Use stmt(db_->prepare("INSERT INTO presence_values(path, value) VALUES(?1, ?2)"
                                      " ON CONFLICT(path) DO UPDATE SET value = excluded.value"));
        stmt->bindText(1, path).bindBlob(2, serializeDeterministic(value));
        stmt->step();
        values_[path] = value;
    }
    const auto watchers = observers_.find(path);
    if (watchers == observers_.end())
        return;
    for (const auto &observer : watchers->second) {
        observer.outbox->enqueue(valueEvent(observer.id, path, remove ? nullptr : &value));
        // An outbox observing this path under several ids is added once per id, so it may be
        // flushed more than once.
        touched->push_back(observer.outbox);
    }
}

void PresenceStore::flushAll(const std::vector<std::shared_ptr<PresenceOutbox>> &outboxes)
{
    for (const auto &outbox : outboxes)
        outbox->flush();
}

Status PresenceStore::set(const std::string &path, const v1::Value &value)
{
    std::vector<std::shared_ptr<PresenceOutbox>> touched;
    {
        std::lock_guard lock(mutex_);
        try {
            write(path, value, &touched);
        } catch (const std::exception &e) {
            // Events are queued only after the statement succeeds, so a failure leaves nothing to
            // flush.
            return storageFailure(e);
        }
    }
    // Flushing happens with mutex_ released, so the store lock is never held during a flush.
    flushAll(touched);
    return Status::OK;
}

std::optional<v1::Value> PresenceStore::value(const std::string &path) const
{
    std::lock_guard lock(mutex_);
    const auto it = values_.find(path);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

void PresenceStore::observe(
    const std::shared_ptr<PresenceOutbox> &outbox, int observerId, const std::string &path)
{
    {
        std::lock_guard lock(mutex_);
        observed_[{outbox.get(), observerId}] = path;
        observers_[path].push_back({outbox, observerId});
        const auto it = values_.find(path);
        // The snapshot is queued in the same locked section that registers the observer, so no
        // write can fall between it and the first change event.
        outbox->enqueue(valueEvent(observerId, path, it == values_.end() ? nullptr : &it->second));
    }
    outbox->flush();
}

void PresenceStore::unobserve(const PresenceOutbox *outbox, int observerId)
{
    std::lock_guard lock(mutex_);
    const auto it = observed_.find({outbox, observerId});
    if (it == observed_.end())
        return;
    // The path comes from observed_; an emptied list is erased so observers_ keeps only watched
    // paths.
    auto &list = observers_[it->second];
    std::erase_if(
        list, [&](const Observer &o) { return o.outbox.get() == outbox && o.id == observerId; });
    if (list.empty())
        observers_.erase(it->second);
    observed_.erase(it);
}

void PresenceStore::dropObservers(const PresenceOutbox *outbox)
{
    std::lock_guard lock(mutex_);
    // observed_ is ordered by (outbox, id), so lower_bound at INT_MIN reaches the outbox's first
    // entry and the rest follow contiguously.
    for (auto it = observed_.lower_bound({outbox, INT_MIN});
         it != observed_.end() && it->first.first == outbox;) {
        auto &list = observers_[it->second];
        // Removes every entry of this outbox from the path's list at once; a later id on the same
        // path finds nothing left.
        std::erase_if(list, [&](const Observer &o) { return o.outbox.get() == outbox; });
        if (list.empty())
            observers_.erase(it->second);
        it = observed_.erase(it);
    }
}

Status PresenceStore::registerOnDisconnect(
    const std::string &stream, const std::string &path, const v1::Value &value)
{
    std::lock_guard lock(mutex_);
    try {
        // A new registration of a path replaces the old one and counts as the latest.
        sqlite::Use remove(
            db_->prepare("DELETE FROM on_disconnect WHERE stream = ?1 AND path = ?2"));
        // Deleting first gives the new row a fresh, higher rowid, which is what places it last in
        // replay order.
        remove->bindText(1, stream).bindText(2, path);
        remove->step();
        sqlite::Use stmt(
            db_->prepare("INSERT INTO on_disconnect(stream, path, value) VALUES(?1, ?2, ?3)"));
        stmt->bindText(1, stream).bindText(2, path).bindBlob(3, serializeDeterministic(value));
        stmt->step();
    } catch (const std::exception &e) {
        return storageFailure(e);
    }
    return Status::OK;
}

Status PresenceStore::cancelOnDisconnect(const std::string &stream, const std::string &path)
{
    std::lock_guard lock(mutex_);
    try {
        sqlite::Use stmt(db_->prepare("DELETE FROM on_disconnect WHERE stream = ?1 AND path = ?2"));
        stmt->bindText(1, stream).bindText(2, path);
        stmt->step();
    } catch (const std::exception &e) {
        return storageFailure(e);
    }
    return Status::OK;
}

void PresenceStore::disconnected(const std::string &stream)
{
    std::vector<std::shared_ptr<PresenceOutbox>> touched;
    {
        std::lock_guard lock(mutex_);
        try {
            // The replay and the DELETE of the stream's rows commit together in storage, or the
            // rows remain.
            db_->run("BEGIN IMMEDIATE");
            try {
                std::vector<std::pair<std::string, v1::Value>> registered;
                {
                    sqlite::Use stmt(db_->prepare(
                        "SELECT path, value FROM on_disconnect WHERE stream = ?1 ORDER BY rowid"));
                    stmt->bindText(1, stream);
                    while (stmt->step()) {
                        v1::Value value;
                        const auto blob = stmt->blob(1);
                        if (value.ParseFromArray(blob.data(), static_cast<int>(blob.size())))
                            registered.emplace_back(std::string(stmt->text(0)), std::move(value));
                    }
                }
                for (const auto &[path, value] : registered)
                    write(path, value, &touched);
                sqlite::Use stmt(db_->prepare("DELETE FROM on_disconnect WHERE stream = ?1"));
                stmt->bindText(1, stream);
                stmt->step();
                db_->run("COMMIT");
            } catch (...) {
                // ROLLBACK goes through sqlite3_exec with its result ignored, so it cannot throw
                // over the original exception, which is rethrown.
                sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        } catch (const std::exception &e) {
            // The rows stay, so the next start writes them.
            storageFailure(e);
        }
    }
    flushAll(touched);
}

} // namespace quorvina::server
