/*
 * Throwing wrappers over SQLite's C API: every bind, step, prepare or exec that returns an error
 * code raises Error with that code and SQLite's message. Database owns one connection and a cache
 * of prepared statements keyed by SQL text. prepare hands out a reference into that cache, and
 * callers wrap it in Use so that it is reset and unbound afterwards. The destructor finalizes the
 * cached statements before it closes the connection.
 */
#include "server/storage/Sqlite.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvina::server::sqlite {

namespace {

// Prefers the connection's message, which describes its latest failure; without a connection only
// the generic text for the code is available.
[[noreturn]] void fail(sqlite3 *db, int rc)
{
    throw Error(rc, std::string("sqlite: ") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

} // namespace

bool createOwnerOnly(const std::filesystem::path &file, std::string *error)
{
    // O_NOFOLLOW fails the open when the path is a symbolic link. The 0600 mode takes effect only
    // if this call creates the file.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot open " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    // A file made by an older version may still be readable by others.
    (void)::fchmod(fd, 0600);
    ::close(fd);
    return true;
}

Statement &Statement::bind(int index, std::int64_t value)
{
    if (const int rc = sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK)
        fail(sqlite3_db_handle(stmt_), rc);
    return *this;
}

Statement &Statement::bindText(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end right after the call.
    if (const int rc = sqlite3_bind_text64(
            stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        rc != SQLITE_OK)
        fail(sqlite3_db_handle(stmt_), rc);
    return *this;
}

Statement &Statement::bindBlob(int index, std::string_view value)
{
    // A zero-length blob must still bind as a blob, not as NULL.
    static const char empty = 0;
    if (const int rc = sqlite3_bind_blob64(
            stmt_, index, value.empty() ? &empty : value.data(), value.size(), SQLITE_TRANSIENT);
        rc != SQLITE_OK)
        fail(sqlite3_db_handle(stmt_), rc);
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Any other code, including SQLITE_BUSY once the busy timeout runs out, throws; fail never
    // returns.
    fail(sqlite3_db_handle(stmt_), rc);
}

void Statement::reset()
{
    // Called from Use's destructor, so this must not throw; return codes are left unchecked.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::string_view Statement::text(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    // The length is read after the pointer, so it matches the text conversion. A NULL column gives
    // an empty view, and any view lasts only until the next step or reset.
    return data ? std::string_view(data, sqlite3_column_bytes(stmt_, column)) : std::string_view();
}

std::string_view Statement::blob(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt_, column));
    // A NULL column, and also a zero-length blob, give a null pointer and so an empty view.
    return data ? std::string_view(data, sqlite3_column_bytes(stmt_, column)) : std::string_view();
}

Database::Database(const std::filesystem::path &file, const char *vfs)
{
    const int rc = sqlite3_open_v2(
        file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, vfs);
    if (rc != SQLITE_OK) {
        // db_ can be set even when the open fails, so its message is taken before it is closed.
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw Error(rc, "sqlite: cannot open " + file.string() + ": " + message);
    }
    // Extended codes reach Error::code. The busy timeout makes a locked database retry for up to
    // 10 seconds before SQLITE_BUSY.
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 10000);
}

Database::~Database()
{
    // Statements are finalized first, because sqlite3_close will not close a connection that still
    // has statements.
    cache_.clear();
    sqlite3_close(db_);
}

void Database::exec(const char *sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw Error(rc, "sqlite: " + text);
    }
}

void Database::run(const std::string &sql)
{
    // Use resets the statement even when step throws.
    Use statement(prepare(sql));
    statement->step();
}

Statement &Database::prepare(const std::string &sql)
{
    // operator[] adds an empty slot for new text. On a prepare failure the slot is erased, so the
    // cache never keeps a null entry.
    auto &slot = cache_[sql];
    if (!slot) {
        sqlite3_stmt *stmt = nullptr;
        const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
            SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            cache_.erase(sql);
            fail(db_, rc);
        }
        slot = std::make_unique<Statement>(stmt);
    }
    return *slot;
}

} // namespace quorvina::server::sqlite
