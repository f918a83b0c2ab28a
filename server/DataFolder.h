#pragma once

#include <filesystem>
#include <string>

namespace quorvina::server {

// Before the stores open it: refuses a data folder that another server uses or that cannot be
// written, one that lost a database beside the others (the store would start empty and every
// account would lose its documents, or every user their account), and a database that fails
// SQLite's quick check. Empty when the folder is usable (or does not exist yet), else the
// problem, naming the file.
std::string checkDataFolder(const std::filesystem::path &dir);

} // namespace quorvina::server
