#pragma once

// Secrets the server keeps in its data folder: plain files of their owner only, never followed
// through a symbolic link, created on first use.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quorvina::server::auth {

// The bytes of `file`, or, when it is missing, those `make` returns, written owner-only (0600) and
// synced first. None, with the reason in `error` (naming the file as `what`), when it cannot be
// read or written, is not a plain file of this user, is open to others, or is longer than
// `limit`.
std::optional<std::string> ownerOnlySecret(const std::filesystem::path &file,
    const std::string &what, size_t limit, const std::function<std::string()> &make,
    std::string *error);

} // namespace quorvina::server::auth
