/*
 * Keeps accounts, sessions, the hashes of replaced refresh tokens and pending deletions in one
 * SQLite file, and mirrors live sessions in an in-memory map. Each writer takes mutex_ and runs
 * one Transaction. It updates the map under liveMutex_ only after the commit, so sessionOwner
 * reads the map under a shared lock without waiting on the file. open creates the tables,
 * migrates, drops ended sessions and their replaced hashes, then loads the rest into the map.
 * Calls that end sessions report them through ended() once both locks are released.
 */
#include "server/auth/Accounts.h"

#include "server/auth/Crypto.h"
#include "server/Log.h"
#include "server/storage/Sqlite.h"

#include <algorithm>

namespace quorvina::server::auth {

namespace {

constexpr size_t kUidLength = 28;
// Only a refresh token's SHA-256 is stored (refresh_hash, replaced_refresh.hash); lookups hash the
// presented token and search for that.
constexpr size_t kRefreshTokenBytes = 32;
constexpr size_t kSessionIdBytes = 16;

// refresh_hash is UNIQUE, so one hash names at most one current session. replaced_refresh ties old
// hashes to their session, and deletions holds uids whose user document is still to be removed.
const char *kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts(
  uid TEXT PRIMARY KEY,
  provider TEXT NOT NULL,
  subject TEXT NOT NULL,
  email TEXT NOT NULL,
  display_name TEXT NOT NULL,
  photo_url TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  UNIQUE(provider, subject));
CREATE TABLE IF NOT EXISTS sessions(
  id TEXT PRIMARY KEY,
  uid TEXT NOT NULL,
  refresh_hash BLOB NOT NULL UNIQUE,
  expires_at INTEGER NOT NULL,
  started_at INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS sessions_by_uid ON sessions(uid);
CREATE TABLE IF NOT EXISTS replaced_refresh(
  hash BLOB PRIMARY KEY,
  session TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS replaced_by_session ON replaced_refresh(session);
CREATE TABLE IF NOT EXISTS deletions(
  uid TEXT PRIMARY KEY,
  begun_at INTEGER NOT NULL);
)sql";

// Files of the first version have sessions without a start. New files get the column with the
// default the migration adds, so every file has one schema (and an older server can still add
// sessions to it; those count as long past their end here).
constexpr std::int64_t kSchemaVersion = 1;

std::int64_t secondsOf(Accounts::Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Rolls back unless committed, so a throw leaves the file as it was.
class Transaction {
public:
    // BEGIN IMMEDIATE takes the file's write lock at once rather than at the first write.
    explicit Transaction(sqlite::Database &db) : db_(db) { db_.run("BEGIN IMMEDIATE"); }
    ~Transaction()
    {
        // sqlite3_exec reports errors as a return code, which is ignored here, so the rollback
        // raises nothing while another exception may be unwinding.
        if (!done_)
            sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit()
    {
        db_.run("COMMIT");
        // Set only after COMMIT returns; if COMMIT throws, the destructor still rolls back.
        done_ = true;
    }

private:
    sqlite::Database &db_;
    bool done_ = false;
};

// An unknown uid yields a record with only the uid set and empty profile fields.
AccountRecord readAccount(sqlite::Database &db, const std::string &uid)
{
    sqlite::Use stmt(
        db.prepare("SELECT email, display_name, photo_url FROM accounts WHERE uid = ?1"));
    stmt->bindText(1, uid);
    AccountRecord account;
    account.uid = uid;
    if (stmt->step()) {
        account.email = stmt->text(0);
        account.displayName = stmt->text(1);
        account.photoUrl = stmt->text(2);
    }
    return account;
}

bool hasColumn(sqlite::Database &db, const char *table, std::string_view column)
{
    sqlite::Use stmt(db.prepare(std::string("PRAGMA table_info(") + table + ")"));
    while (stmt->step())
        if (stmt->text(1) == column)
            return true;
    return false;
}

void migrate(sqlite::Database &db, std::int64_t now)
{
    std::int64_t version = 0;
    {
        sqlite::Use stmt(db.prepare("PRAGMA user_version"));
        if (stmt->step())
            version = stmt->integer(0);
    }
    if (version >= kSchemaVersion)
        return;
    Transaction transaction(db);
    if (!hasColumn(db, "sessions", "started_at")) {
        db.exec("ALTER TABLE sessions ADD COLUMN started_at INTEGER NOT NULL DEFAULT 0");
        // Their real start is unknown: the absolute lifetime counts from the upgrade, so that
        // nobody is signed out by it.
        sqlite::Use stmt(db.prepare("UPDATE sessions SET started_at = ?1"));
        stmt->bind(1, now);
        stmt->step();
    }
    db.exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    transaction.commit();
}

} // namespace

std::unique_ptr<Accounts> Accounts::open(
    const std::filesystem::path &file, std::chrono::seconds sessionLifetime, std::string *error)
{
    // Created owner-only before SQLite opens it: it names people and their sessions.
    if (!sqlite::createOwnerOnly(file, error))
        return nullptr;
    std::unique_ptr<Accounts> accounts(new Accounts(sessionLifetime));
    try {
        accounts->db_ = std::make_unique<sqlite::Database>(file);
        auto &db = *accounts->db_;
        db.exec("PRAGMA journal_mode=WAL");
        db.exec("PRAGMA synchronous=FULL");
        const std::int64_t now = secondsOf(Clock::now());
        db.exec(kSchema);
        migrate(db, now);
        {
            sqlite::Use stmt(
                db.prepare("DELETE FROM sessions WHERE expires_at <= ?1 OR started_at <= ?2"));
            // Drops sessions past their refresh expiry or their absolute end. With a 30-day
            // lifetime, a session started more than 30 days before now is dropped, and so is one
            // whose started_at is 0.
            stmt->bind(1, now).bind(2, now - sessionLifetime.count());
            stmt->step();
        }
        // Replaced hashes whose session is gone can never match again, because refresh and signOut
        // only find them by joining to sessions.
        db.exec("DELETE FROM replaced_refresh WHERE session NOT IN (SELECT id FROM sessions)");
        // Each map entry ends at started_at plus the lifetime, the same absolute end that refresh
        // computes; the refresh expiry is not kept in memory.
        sqlite::Use stmt(db.prepare("SELECT id, uid, started_at FROM sessions"));
        while (stmt->step())
            accounts->liveSessions_.emplace(std::string(stmt->text(0)),
                Live {std::string(stmt->text(1)), stmt->integer(2) + sessionLifetime.count()});
    } catch (const std::exception &e) {
        *error = file.string() + ": " + e.what();
        return nullptr;
    }
    return accounts;
}

Accounts::Accounts(std::chrono::seconds sessionLifetime) : sessionLifetime_(sessionLifetime) { }

Accounts::~Accounts() = default;

// Runs inside signIn's transaction. expires_at is the earlier of the refresh lifetime and the
// absolute end. With a 30-day lifetime it is the end; with a 365-day lifetime it is now plus 180
// days.
IssuedSession Accounts::openSession(AccountRecord account, Clock::time_point now)
{
    IssuedSession issued;
    issued.session = randomToken(kSessionIdBytes);
    issued.refreshToken = randomToken(kRefreshTokenBytes);
    issued.endsAt = secondsOf(now) + sessionLifetime_.count();
    sqlite::Use stmt(db_->prepare("INSERT INTO sessions(id, uid, refresh_hash, expires_at,"
                                  " started_at) VALUES(?1, ?2, ?3, ?4, ?5)"));
    stmt->bindText(1, issued.session).bindText(2, account.uid);
    stmt->bindBlob(3, sha256(issued.refreshToken));
    stmt->bind(4, std::min(secondsOf(now + kRefreshLifetime), issued.endsAt));
    stmt->bind(5, secondsOf(now));
    stmt->step();
    issued.account = std::move(account);
    return issued;
}

// The session's replaced_refresh rows go with it, so an old copy of its token is afterwards simply
// unknown.
void Accounts::removeSession(const std::string &session)
{
    {
        sqlite::Use stmt(db_->prepare("DELETE FROM sessions WHERE id = ?1"));
        stmt->bindText(1, session);
        stmt->step();
    }
    sqlite::Use stmt(db_->prepare("DELETE FROM replaced_refresh WHERE session = ?1"));
    stmt->bindText(1, session);
    stmt->step();
}

// Does nothing when no observer was set.
void Accounts::ended(const std::string &uid, const std::string &session) const
{
    if (sessionsEnded_)
        sessionsEnded_(uid, session);
}

IssuedSession Accounts::signIn(const VerifiedIdentity &identity, Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    auto &db = *db_;
    Transaction transaction(db);
    std::string uid;
    {
        sqlite::Use stmt(
            db.prepare("SELECT uid FROM accounts WHERE provider = ?1 AND subject = ?2"));
        stmt->bindText(1, identity.provider).bindText(2, identity.subject);
        // An existing (provider, subject) keeps its uid; a deleted account's row is gone, so that
        // person gets a new uid.
        if (stmt->step())
            uid = stmt->text(0);
    }
    if (uid.empty()) {
        // Draws again while the uid is taken. The check runs inside the transaction with mutex_
        // held, so no other writer can claim the uid in between.
        while (true) {
            uid = randomAlphanumeric(kUidLength);
            sqlite::Use taken(db.prepare("SELECT 1 FROM accounts WHERE uid = ?1"));
            taken->bindText(1, uid);
            if (!taken->step())
                break;
        }
        sqlite::Use stmt(db.prepare("INSERT INTO accounts(uid, provider, subject, email,"
                                    " display_name, photo_url, created_at)"
                                    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
        stmt->bindText(1, uid).bindText(2, identity.provider).bindText(3, identity.subject);
        stmt->bindText(4, identity.email).bindText(5, identity.name).bindText(6, identity.picture);
        stmt->bind(7, secondsOf(now));
        stmt->step();
    } else {
        // The issuer's profile is the current one: people change names and photos.
        sqlite::Use stmt(db.prepare("UPDATE accounts SET email = ?2, display_name = ?3,"
                                    " photo_url = ?4 WHERE uid = ?1"));
        stmt->bindText(1, uid).bindText(2, identity.email).bindText(3, identity.name);
        stmt->bindText(4, identity.picture);
        stmt->step();
    }
    AccountRecord account {uid, identity.email, identity.name, identity.picture};
    IssuedSession issued = openSession(std::move(account), now);
    // The session is committed to the file before it enters the map, so sessionOwner never knows a
    // session the file lacks.
    transaction.commit();
    std::unique_lock live(liveMutex_);
    // Sessions past their end that nobody presents any more: swept as sign-ins add new ones,
    // so that the map holds no more than about twice the live sessions.
    if (liveSessions_.size() >= sweepAt_) {
        // Example: at 1024 entries with 700 still live, the expired ones go and the next sweep
        // comes at 1400; with 300 live, it stays at 1024.
        const std::int64_t seconds = secondsOf(now);
        std::erase_if(
            liveSessions_, [&](const auto &entry) { return entry.second.endsAt <= seconds; });
        sweepAt_ = std::max(kFirstSweep, 2 * liveSessions_.size());
    }
    liveSessions_.emplace(issued.session, Live {uid, issued.endsAt});
    return issued;
}

std::optional<IssuedSession> Accounts::refresh(std::string_view refreshToken, Clock::time_point now)
{
    std::optional<IssuedSession> issued;
    std::string uid, session;
    bool sessionEnded = false;
    {
        std::lock_guard lock(mutex_);
        auto &db = *db_;
        Transaction transaction(db);
        // The presented token is found by its hash; the plain token is never looked up.
        const std::string hash = sha256(refreshToken);
        std::int64_t expiresAt = 0, startedAt = 0;
        bool current = false;
        {
            sqlite::Use stmt(db.prepare(
                "SELECT id, uid, expires_at, started_at FROM sessions WHERE refresh_hash = ?1"));
            stmt->bindBlob(1, hash);
            if (stmt->step()) {
                current = true;
                session = stmt->text(0);
                uid = stmt->text(1);
                expiresAt = stmt->integer(2);
                startedAt = stmt->integer(3);
            }
        }
        // Not current: the hash may belong to a token this session replaced. A hash that matches
        // neither is refused, and the transaction rolls back with nothing changed.
        if (!current) {
            sqlite::Use stmt(db.prepare("SELECT s.id, s.uid FROM replaced_refresh r"
                                        " JOIN sessions s ON s.id = r.session WHERE r.hash = ?1"));
            stmt->bindBlob(1, hash);
            if (!stmt->step())
                return std::nullopt;
            session = stmt->text(0);
            uid = stmt->text(1);
        }
        // startedAt stays 0 when the token was a replaced one, but that case ends the session
        // regardless of endsAt.
        const std::int64_t endsAt = startedAt + sessionLifetime_.count();
        if (!current || expiresAt <= secondsOf(now) || endsAt <= secondsOf(now)) {
            // A replaced token comes back only from a copy: whoever holds it, and whoever
            // holds the current one, sign in again.
            if (!current)
                logError("a replaced refresh token was presented; its session is ended");
            // Ends the session on disk and then in memory; the observer is told only after the
            // locks are released.
            removeSession(session);
            transaction.commit();
            std::unique_lock live(liveMutex_);
            liveSessions_.erase(session);
            sessionEnded = true;
        } else {
            issued.emplace();
            issued->session = session;
            issued->refreshToken = randomToken(kRefreshTokenBytes);
            issued->endsAt = endsAt;
            {
                // Keeps the old hash so that a later replay is recognised; OR IGNORE leaves any
                // existing row with the same hash in place.
                sqlite::Use stmt(db.prepare(
                    "INSERT OR IGNORE INTO replaced_refresh(hash, session) VALUES(?1, ?2)"));
                stmt->bindBlob(1, hash).bindText(2, session);
                stmt->step();
            }
            {
                sqlite::Use stmt(db.prepare(
                    "UPDATE sessions SET refresh_hash = ?2, expires_at = ?3 WHERE id = ?1"));
                stmt->bindText(1, session).bindBlob(2, sha256(issued->refreshToken));
                // The new token's expiry counts again from now, but never passes the session's
                // absolute end.
                stmt->bind(3, std::min(secondsOf(now + kRefreshLifetime), endsAt));
                stmt->step();
            }
            // The profile is read back from accounts, where sign-in last wrote it.
            issued->account = readAccount(db, uid);
            transaction.commit();
        }
    }
    if (sessionEnded)
        ended(uid, session);
    return issued;
}

bool Accounts::signOut(std::string_view refreshToken)
{
    std::string uid, session;
    {
        std::lock_guard lock(mutex_);
        auto &db = *db_;
        Transaction transaction(db);
        const std::string hash = sha256(refreshToken);
        {
            // A token the session replaced ends it too: the holder of a copy may only end it.
            sqlite::Use stmt(db.prepare("SELECT id, uid FROM sessions WHERE refresh_hash = ?1"
                                        " UNION ALL SELECT s.id, s.uid FROM replaced_refresh r"
                                        " JOIN sessions s ON s.id = r.session WHERE r.hash = ?1"));
            stmt->bindBlob(1, hash);
            // Neither a current nor a replaced hash matches: there is nothing to end, and the
            // transaction rolls back untouched.
            if (!stmt->step())
                return false;
            session = stmt->text(0);
            uid = stmt->text(1);
        }
        removeSession(session);
        transaction.commit();
        std::unique_lock live(liveMutex_);
        liveSessions_.erase(session);
    }
    ended(uid, session);
    return true;
}

// One transaction records the deletion and removes the replaced hashes, sessions and account. The
// replaced hashes go first because they are found through the sessions' rows. INSERT OR IGNORE
// keeps the first begun_at when a deletion is begun again.
void Accounts::beginDeletion(const std::string &uid)
{
    {
        std::lock_guard lock(mutex_);
        auto &db = *db_;
        Transaction transaction(db);
        {
            sqlite::Use stmt(
                db.prepare("INSERT OR IGNORE INTO deletions(uid, begun_at) VALUES(?1, ?2)"));
            stmt->bindText(1, uid).bind(2, secondsOf(Clock::now()));
            stmt->step();
        }
        {
            sqlite::Use stmt(db.prepare("DELETE FROM replaced_refresh WHERE session IN"
                                        " (SELECT id FROM sessions WHERE uid = ?1)"));
            stmt->bindText(1, uid);
            stmt->step();
        }
        {
            sqlite::Use stmt(db.prepare("DELETE FROM sessions WHERE uid = ?1"));
            stmt->bindText(1, uid);
            stmt->step();
        }
        {
            sqlite::Use stmt(db.prepare("DELETE FROM accounts WHERE uid = ?1"));
            stmt->bindText(1, uid);
            stmt->step();
        }
        transaction.commit();
        std::unique_lock live(liveMutex_);
        std::erase_if(liveSessions_, [&](const auto &entry) { return entry.second.uid == uid; });
    }
    // An empty session tells the observer that every session of uid ended.
    ended(uid, std::string());
}

// Deleting a uid that has no record changes nothing.
void Accounts::finishDeletion(const std::string &uid)
{
    std::lock_guard lock(mutex_);
    sqlite::Use stmt(db_->prepare("DELETE FROM deletions WHERE uid = ?1"));
    stmt->bindText(1, uid);
    stmt->step();
}

std::vector<std::string> Accounts::pendingDeletions()
{
    std::lock_guard lock(mutex_);
    // Oldest first, with the uid breaking ties, so retries run in a stable order.
    sqlite::Use stmt(db_->prepare("SELECT uid FROM deletions ORDER BY begun_at, uid"));
    std::vector<std::string> out;
    while (stmt->step())
        out.emplace_back(stmt->text(0));
    return out;
}

// Checks the end against the clock itself, since the map keeps ended sessions until a sweep or a
// restart.
std::optional<std::string> Accounts::sessionOwner(const std::string &session) const
{
    const std::int64_t now = secondsOf(Clock::now());
    std::shared_lock lock(liveMutex_);
    const auto it = liveSessions_.find(session);
    if (it == liveSessions_.end() || it->second.endsAt <= now)
        return std::nullopt;
    return it->second.uid;
}

std::vector<AccountRecord> Accounts::accountsOf(const std::string &provider, size_t limit)
{
    std::lock_guard lock(mutex_);
    sqlite::Use stmt(db_->prepare("SELECT uid, email, display_name, photo_url FROM accounts"
                                  " WHERE provider = ?1 ORDER BY created_at DESC, uid LIMIT ?2"));
    // Ordering by created_at DESC, then uid, keeps the order stable among accounts created in the
    // same second.
    stmt->bindText(1, provider).bind(2, static_cast<std::int64_t>(limit));
    std::vector<AccountRecord> out;
    while (stmt->step())
        out.push_back({std::string(stmt->text(0)), std::string(stmt->text(1)),
            std::string(stmt->text(2)), std::string(stmt->text(3))});
    return out;
}

} // namespace quorvina::server::auth
