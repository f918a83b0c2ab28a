#pragma once

// Open streams (Listen, Presence) by the session their access token names. A stream lives no
// longer than its session: sign-out, account deletion or a replayed refresh token ends it at
// once, and it ends when its access token expires unless a fresh token of the same session
// arrived inside it first.

#include "server/auth/AccessTokens.h"

#include <grpcpp/support/status.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace quorvina::server::auth {

class Accounts;

class StreamSessions {
public:
    // Ends a stream; runs at most once, on any thread, with no lock of this class held.
    using End = std::function<void(const grpc::Status &status)>;

    StreamSessions(const AccessTokens &tokens, const Accounts &accounts);
    ~StreamSessions();
    StreamSessions(const StreamSessions &) = delete;
    StreamSessions &operator=(const StreamSessions &) = delete;

    // Watches a stream opened with `claims`. Returns 0, and runs nothing, when the session (or
    // the token) ended since the stream's token was checked.
    std::uint64_t watch(const AccessClaims &claims, End end);
    void unwatch(std::uint64_t id);
    // A fresh access token sent inside stream `id`: when it is valid and of the stream's
    // session, the stream lasts until it expires. A refusal leaves the stream to its caller.
    grpc::Status renew(std::uint64_t id, std::string_view accessToken);
    // Ends the streams of one session of `uid`, or of all of them when `session` is empty.
    void endSessions(const std::string &uid, const std::string &session);
    // Ends no stream any more; for the server's shutdown.
    void stop();

    // How a stream ends with its session.
    static grpc::Status sessionEnded();

private:
    struct Watched {
        std::string uid;
        std::string session;
        std::int64_t expiresAt = 0;
        End end;
        bool checking = true; // watch() still checks its session
        bool ended = false; // ended while checked: watch() returns 0
    };
    void expiryLoop();
    // With mutex_ held: forgets the stream and hands back its End.
    End take(std::uint64_t id);
    // With mutex_ held: ends the stream, handing back its End to run; one still checked by
    // watch() is left to it instead, so that an End never runs when watch() returns 0.
    End endStream(std::uint64_t id);
    void unindex(std::uint64_t id, const Watched &watched);

    const AccessTokens &tokens_;
    const Accounts &accounts_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t nextId_ = 1;
    std::unordered_map<std::uint64_t, Watched> streams_;
    std::unordered_map<std::string, std::unordered_set<std::uint64_t>> byUid_;
    std::set<std::pair<std::int64_t, std::uint64_t>> byExpiry_;
    bool stopping_ = false;
    std::thread expiry_;
};

} // namespace quorvina::server::auth
