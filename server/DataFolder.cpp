#include "server/DataFolder.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quorvina::server {

namespace {

namespace fs = std::filesystem;

// The databases that must never start empty beside the others.
constexpr const char *kLasting[] = {"documents.db", "accounts.db"};
constexpr const char *kDatabases[] = {"documents.db", "accounts.db", "presence.db"};
constexpr const char *kKey = "server.key";

std::uintmax_t sizeOf(const fs::path &file)
{
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

bool isThere(const fs::path &file)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(file, ec));
}

// Committed pages wait in the write-ahead log until a checkpoint, so a database whose main file
// is still empty may hold data there.
bool holdsData(const fs::path &file)
{
    fs::path wal = file;
    wal += "-wal";
    return sizeOf(file) > 0 || sizeOf(wal) > 0;
}

// Whether `file` keeps what a new folder has not: `query` answers 1 for a store in use. The
// schema alone does not count (a first start may have failed after creating it); a file that
// SQLite cannot read does, so that its damage is not taken for a new folder.
bool inUse(const fs::path &file, const char *query)
{
    if (!holdsData(file))
        return false;
    sqlite3 *db = nullptr;
    int rc
        = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    bool used = true;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *stmt = nullptr;
        rc = sqlite3_prepare_v2(db, query, -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            used = rc == SQLITE_ROW ? sqlite3_column_int(stmt, 0) != 0 : rc != SQLITE_DONE;
        } else if (rc == SQLITE_ERROR) {
            used = false; // no such table: the schema was never made
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return used;
}

std::string quickCheck(const fs::path &file)
{
    sqlite3 *db = nullptr;
    int rc
        = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    std::string result;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *stmt = nullptr;
        rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr);
        if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW)
            result = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
    }
    const std::string why = rc == SQLITE_ROW ? result
        : db                                 ? sqlite3_errmsg(db)
                                             : sqlite3_errstr(rc);
    sqlite3_close(db);
    if (rc == SQLITE_ROW && result == "ok")
        return {};
    return file.string() + " is damaged (" + why + "): restore it from a backup";
}

std::string missingDatabase(const fs::path &dir, const char *name)
{
    std::string present;
    for (const char *other : {"documents.db", "accounts.db", kKey}) {
        if (std::strcmp(other, name) == 0 || !isThere(dir / other))
            continue;
        present += present.empty() ? other : std::string(" and ") + other;
    }
    const fs::path file = dir / name;
    return "data folder " + dir.string() + " holds " + present + " but " + file.string()
        + (isThere(file) ? " is empty" : " is missing")
        + ": restore it from a backup, or start on a new data folder";
}

} // namespace

DataFolderLock::~DataFolderLock()
{
    ::close(fd_);
}

std::unique_ptr<DataFolderLock> openDataFolder(
    const fs::path &dir, bool runQuickCheck, std::string *error)
{
    std::error_code ec;
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) {
        *error = "the data folder " + dir.string() + " is not a folder";
        return nullptr;
    }
    fs::create_directories(dir, ec);
    if (ec) {
        *error = "cannot create data folder " + dir.string() + ": " + ec.message();
        return nullptr;
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        *error = "cannot write to the data folder " + dir.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    // Taken before the checks, so that a second server is told the folder is in use rather
    // than check databases under the first, and kept until the server ends.
    const fs::path lockFile = dir / "LOCK";
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot open " + lockFile.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    auto lock = std::make_unique<DataFolderLock>(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int failure = errno;
        *error = failure == EWOULDBLOCK
            ? "data folder " + dir.string() + " is in use by another server"
            : "cannot lock " + lockFile.string() + ": " + std::strerror(failure);
        return nullptr;
    }

    std::string problem;
    const bool used
        = inUse(dir / "documents.db", "SELECT value > 0 FROM meta WHERE key = 'version'")
        || inUse(dir / "accounts.db", "SELECT EXISTS(SELECT 1 FROM accounts)");
    if (used) {
        for (const char *name : kLasting) {
            if (problem.empty() && !holdsData(dir / name))
                problem = missingDatabase(dir, name);
        }
    }
    for (const char *name : kDatabases) {
        if (runQuickCheck && problem.empty() && holdsData(dir / name))
            problem = quickCheck(dir / name);
    }
    if (!problem.empty()) {
        *error = std::move(problem);
        return nullptr;
    }
    return lock;
}

} // namespace quorvina::server
