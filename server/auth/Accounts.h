#pragma once

// Accounts and sessions in their own SQLite file of the data folder: (provider, subject) -> a uid
// of 28 random alphanumerics, and sessions whose refresh tokens are kept only as SHA-256 hashes.
// Live sessions are also held in memory, so authenticating a call never touches the disk.
// Every refresh replaces the refresh token; the hashes of replaced ones are kept while their
// session lives, so a replayed one is recognised and ends the session (someone else holds a
// copy). A session lasts at most its absolute lifetime, however often it is refreshed.

#include "server/auth/IdTokens.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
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
    std::int64_t endsAt = 0; // the session's absolute end, seconds since the Unix epoch
};

class Accounts {
public:
    using Clock = std::chrono::system_clock;

    // Told of sessions that ended: one of `uid`, or all of them when `session` is empty. Runs
    // on the ending call's thread, with no lock of this class held.
    using SessionsEnded = std::function<void(const std::string &uid, const std::string &session)>;

    // Throws sqlite::Error (or std::runtime_error) on storage failures, like every method.
    static std::unique_ptr<Accounts> open(const std::filesystem::path &file,
        std::chrono::seconds sessionLifetime, std::string *error);
    ~Accounts();
    // Set once, before the first call.
    void onSessionsEnded(SessionsEnded observer) { sessionsEnded_ = std::move(observer); }

    // Finds or creates the account of `identity`, refreshes its profile from the token and
    // opens a session.
    IssuedSession signIn(const VerifiedIdentity &identity, Clock::time_point now);
    // Replaces the session's refresh token with a new one; nothing when the token is unknown,
    // revoked or expired, or the session has reached its absolute end. A token that was
    // replaced already ends its whole session.
    std::optional<IssuedSession> refresh(std::string_view refreshToken, Clock::time_point now);
    // Ends the token's session (also when the token is one it replaced); false when there was
    // none.
    bool signOut(std::string_view refreshToken);
    // Removes the account and every session of it and records that its user document is still
    // to be deleted, in one transaction; the next sign-in of the same person gets a new uid.
    // The record stays until finishDeletion(), so a deletion cut short is finished later.
    void beginDeletion(const std::string &uid);
    // The user document of `uid` is gone: forgets the record.
    void finishDeletion(const std::string &uid);
    // Deletions begun but not finished, oldest first.
    std::vector<std::string> pendingDeletions();

    // The uid of a live session, from memory.
    std::optional<std::string> sessionOwner(const std::string &session) const;
    // Accounts of one provider, most recently created first (the development chooser lists them).
    std::vector<AccountRecord> accountsOf(const std::string &provider, size_t limit);

    // Unused this long, a refresh token expires even before the session's absolute end.
    static constexpr auto kRefreshLifetime = std::chrono::hours(24 * 180);

private:
    struct Live {
        std::string uid;
        std::int64_t endsAt = 0;
    };
    explicit Accounts(std::chrono::seconds sessionLifetime);
    IssuedSession openSession(AccountRecord account, Clock::time_point now);
    // With mutex_ held, inside a transaction.
    void removeSession(const std::string &session);
    void ended(const std::string &uid, const std::string &session) const;

    const std::chrono::seconds sessionLifetime_;
    SessionsEnded sessionsEnded_;
    std::mutex mutex_; // the file: held across its transactions
    std::unique_ptr<sqlite::Database> db_;
    // Apart from mutex_, so that authenticating a call never waits for a transaction's sync.
    // Changed after the file's commit.
    mutable std::shared_mutex liveMutex_;
    std::unordered_map<std::string, Live> liveSessions_; // by session id
    static constexpr size_t kFirstSweep = 1024;
    size_t sweepAt_ = kFirstSweep; // the map's size at which sign-in drops ended sessions
};

} // namespace auth
} // namespace quorvina::server
