#include "server/storage/LogVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

namespace quorvina::server::sqlite {

namespace {

// More than this is written out at once, so a huge transaction needs no huge buffer.
constexpr size_t kMostGathered = 1 << 20;
// The default VFS writes less than 128 KiB in one call (it masks the length).
constexpr size_t kMostPerWrite = 64 * 1024;

sqlite3_vfs *base = nullptr;
sqlite3_vfs vfs;

// A log file: our methods, then the default VFS's file, which does the work.
struct LogFile {
    sqlite3_file file;
    sqlite3_file *real;
    std::string *gathered; // bytes not written yet, from `start` on
    sqlite3_int64 start;
};

constexpr size_t kRealOffset = (sizeof(LogFile) + alignof(std::max_align_t) - 1)
    / alignof(std::max_align_t) * alignof(std::max_align_t);

LogFile *logOf(sqlite3_file *file)
{
    return reinterpret_cast<LogFile *>(file);
}

sqlite3_file *realOf(sqlite3_file *file)
{
    return logOf(file)->real;
}

int writeOut(LogFile *log)
{
    const std::string &bytes = *log->gathered;
    int rc = SQLITE_OK;
    for (size_t done = 0; done < bytes.size() && rc == SQLITE_OK; done += kMostPerWrite) {
        const size_t size = std::min(kMostPerWrite, bytes.size() - done);
        rc = log->real->pMethods->xWrite(log->real, bytes.data() + done, static_cast<int>(size),
            log->start + static_cast<sqlite3_int64>(done));
    }
    log->gathered->clear();
    return rc;
}

int logClose(sqlite3_file *file)
{
    LogFile *log = logOf(file);
    const int written = writeOut(log);
    const int rc = log->real->pMethods->xClose(log->real);
    delete log->gathered;
    log->gathered = nullptr;
    return written != SQLITE_OK ? written : rc;
}

int logRead(sqlite3_file *file, void *out, int amount, sqlite3_int64 offset)
{
    if (const int rc = writeOut(logOf(file)); rc != SQLITE_OK)
        return rc;
    return realOf(file)->pMethods->xRead(realOf(file), out, amount, offset);
}

int logWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    LogFile *log = logOf(file);
    const auto *bytes = static_cast<const char *>(data);
    const auto size = static_cast<sqlite3_int64>(log->gathered->size());
    if (size == 0 || offset != log->start + size) {
        // Not where the gathered bytes end (a rewritten frame, a new log header): what is
        // gathered goes first, so writes to one place keep their order.
        if (const int rc = writeOut(log); rc != SQLITE_OK)
            return rc;
        log->start = offset;
    }
    log->gathered->append(bytes, static_cast<size_t>(amount));
    return log->gathered->size() >= kMostGathered ? writeOut(log) : SQLITE_OK;
}

int logTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    if (const int rc = writeOut(logOf(file)); rc != SQLITE_OK)
        return rc;
    return realOf(file)->pMethods->xTruncate(realOf(file), size);
}

int logSync(sqlite3_file *file, int flags)
{
    if (const int rc = writeOut(logOf(file)); rc != SQLITE_OK)
        return rc;
    return realOf(file)->pMethods->xSync(realOf(file), flags);
}

int logFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    if (const int rc = writeOut(logOf(file)); rc != SQLITE_OK)
        return rc;
    return realOf(file)->pMethods->xFileSize(realOf(file), size);
}

int logLock(sqlite3_file *file, int lock)
{
    return realOf(file)->pMethods->xLock(realOf(file), lock);
}

int logUnlock(sqlite3_file *file, int lock)
{
    return realOf(file)->pMethods->xUnlock(realOf(file), lock);
}

int logCheckReservedLock(sqlite3_file *file, int *out)
{
    return realOf(file)->pMethods->xCheckReservedLock(realOf(file), out);
}

int logFileControl(sqlite3_file *file, int op, void *arg)
{
    if (const int rc = writeOut(logOf(file)); rc != SQLITE_OK)
        return rc;
    return realOf(file)->pMethods->xFileControl(realOf(file), op, arg);
}

int logSectorSize(sqlite3_file *file)
{
    return realOf(file)->pMethods->xSectorSize(realOf(file));
}

int logDeviceCharacteristics(sqlite3_file *file)
{
    return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
}

// Version 1: a log file is never mapped, nor has shared memory (the database file has).
const sqlite3_io_methods kLogMethods = {1, logClose, logRead, logWrite, logTruncate, logSync,
    logFileSize, logLock, logUnlock, logCheckReservedLock, logFileControl, logSectorSize,
    logDeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

int vfsOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    if (!(flags & SQLITE_OPEN_WAL))
        // Every other file is the default VFS's own, at the start of our larger one.
        return base->xOpen(base, name, file, flags, outFlags);
    LogFile *log = logOf(file);
    log->file.pMethods = nullptr;
    log->real = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(file) + kRealOffset);
    const int rc = base->xOpen(base, name, log->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (log->real->pMethods)
            log->real->pMethods->xClose(log->real);
        return rc;
    }
    log->gathered = new std::string();
    log->start = 0;
    log->file.pMethods = &kLogMethods;
    return SQLITE_OK;
}

} // namespace

const char *batchedLogVfs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        base = sqlite3_vfs_find(nullptr);
        // The default VFS's own functions for everything but opening a file, with its data.
        vfs = *base;
        vfs.pNext = nullptr;
        vfs.szOsFile = static_cast<int>(kRealOffset) + base->szOsFile;
        vfs.zName = "quorvina-batched-log";
        vfs.xOpen = vfsOpen;
        sqlite3_vfs_register(&vfs, 0);
    });
    return vfs.zName;
}

} // namespace quorvina::server::sqlite
