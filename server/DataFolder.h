#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace quorvina::server {

// Held while a server uses its data folder: one server per folder, since a second writer would
// fork the commit versions.
class DataFolderLock {
public:
    explicit DataFolderLock(int fd) : fd_(fd) { }
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock &) = delete;
    DataFolderLock &operator=(const DataFolderLock &) = delete;

private:
    int fd_;
};

// Before the stores open it: creates the data folder when missing and locks it, then refuses
// one that lost a database beside the others (the store would start empty and every account
// would lose its documents, or every user their account) and, with `runQuickCheck`, a database
// that fails SQLite's quick check (which reads all of every file). Null and `error`, naming
// the file, when the folder cannot be used.
std::unique_ptr<DataFolderLock> openDataFolder(
    const std::filesystem::path &dir, bool runQuickCheck, std::string *error);

} // namespace quorvina::server
