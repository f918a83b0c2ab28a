#pragma once

// Accounts and sessions in their own SQLite file of the data folder: (provider, subject) -> a uid
// of 28 random alphanumerics, and sessions whose refresh tokens are kept only as SHA-256 hashes.
// Live sessions are also held in memory, so authenticating a call never touches the disk.

#include "server/auth/IdTokens.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvina::server {
namespace sqlite {
class Database;
}

namespace auth {

struct AccountRecord {
    std::string uid;
    std::string email;
    std::string displayName;
    std::string photoUrl;
};

struct IssuedSession {
    AccountRecord account;
    std::string session;
    std::string refreshToken; // handed out once, never stored
};

class Accounts {
public:
    using Clock = std::chrono::system_clock;

    // Throws sqlite::Error (or std::runtime_error) on storage failures, like every method.
    static std::unique_ptr<Accounts> open(const std::filesystem::path &file, std::string *error);
    ~Accounts();

    // Finds or creates the account of `identity`, refreshes its profile from the token and
    // opens a session.
    IssuedSession signIn(const VerifiedIdentity &identity, Clock::time_point now);
    // Replaces the session's refresh token with a new one; nothing when the token is unknown,
    // revoked, replaced or expired.
    std::optional<IssuedSession> refresh(std::string_view refreshToken, Clock::time_point now);
    // Ends the token's session; false when there was none.
    bool signOut(std::string_view refreshToken);
    // Removes the account and every session of it; the next sign-in of the same person gets a
    // new uid.
    void deleteAccount(const std::string &uid);

    // The uid of a live session, from memory.
    std::optional<std::string> sessionOwner(const std::string &session) const;
    // Accounts of one provider, most recently created first (the development chooser lists them).
    std::vector<AccountRecord> accountsOf(const std::string &provider, size_t limit);

    static constexpr auto kRefreshLifetime = std::chrono::hours(24 * 180);

private:
    Accounts() = default;
    IssuedSession openSession(AccountRecord account, Clock::time_point now);

    mutable std::mutex mutex_;
    std::unique_ptr<sqlite::Database> db_;
    std::unordered_map<std::string, std::string> liveSessions_; // session -> uid
};

} // namespace auth
} // namespace quorvina::server
