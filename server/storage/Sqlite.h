#pragma once

// A thin RAII layer over SQLite's C API. Errors throw SqliteError; the storage turns them into
// statuses at its boundary.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorvina::server::sqlite {

class Error : public std::runtime_error {
public:
    Error(int code, const std::string &message) : std::runtime_error(message), code_(code) { }
    int code() const { return code_; }

private:
    int code_;
};

class Statement {
public:
    explicit Statement(sqlite3_stmt *stmt) : stmt_(stmt) { }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, std::int64_t value);
    Statement &bindText(int index, std::string_view value);
    Statement &bindBlob(int index, std::string_view value);

    // True while a row is available.
    bool step();
    void reset();

    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string_view text(int column) const;
    std::string_view blob(int column) const;

private:
    sqlite3_stmt *stmt_;
};

// Resets a statement (and drops its bindings) on scope exit, so a cached statement is reusable.
class Use {
public:
    explicit Use(Statement &statement) : statement_(statement) { }
    ~Use() { statement_.reset(); }
    Statement *operator->() { return &statement_; }
    Statement &operator*() { return statement_; }

private:
    Statement &statement_;
};

// Creates `file` (when missing) readable by its owner only, so that SQLite never makes it with
// the default mode; refuses a symbolic link. False with `error` set on failure.
bool createOwnerOnly(const std::filesystem::path &file, std::string *error);

class Database {
public:
    // Opens (creating) the database file, through the named VFS if given. Throws Error.
    explicit Database(const std::filesystem::path &file, const char *vfs = nullptr);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    void exec(const char *sql);
    // Runs one cached statement without results (BEGIN, SAVEPOINT, ...).
    void run(const std::string &sql);
    // A statement prepared once per connection; the SQL text is always a constant of ours.
    Statement &prepare(const std::string &sql);
    sqlite3 *handle() const { return db_; }

private:
    sqlite3 *db_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
};

} // namespace quorvina::server::sqlite
