/*
 * Tracks open streams against the session and expiry second of the access token each was opened
 * with, and runs a stream's End when that session ends or that second arrives. Each stream lives
 * in streams_ by id and is indexed twice, by uid in byUid_ and by (expiresAt, id) in byExpiry_,
 * all under mutex_. A thread started by the constructor sleeps on wake_ until the earliest expiry.
 * Ends are gathered under the lock but run or destroyed only after it is released. watch()
 * registers first and checks the session second; a stream ended during that check is only marked,
 * so watch() returns 0 and its End never runs.
 */
#include "server/auth/StreamSessions.h"

#include "server/auth/Accounts.h"

#include <pthread.h>

#include <vector>

namespace quorvina::server::auth {

namespace {

using grpc::Status;
using grpc::StatusCode;
using Clock = std::chrono::system_clock;

// Empty entries come from endStream() leaving a stream to watch(), so they are skipped.
void runAll(std::vector<StreamSessions::End> &ends, const Status &status)
{
    for (auto &end : ends)
        if (end)
            end(status);
    // Clearing destroys the callbacks here too, still outside mutex_.
    ends.clear();
}

} // namespace

Status StreamSessions::sessionEnded()
{
    return Status(StatusCode::UNAUTHENTICATED,
        "the session has ended (signed out, account deleted or refresh token replayed);"
        " sign in again");
}

StreamSessions::StreamSessions(const AccessTokens &tokens, const Accounts &accounts)
    : tokens_(tokens), accounts_(accounts)
{
    // The thread uses this object, so stop() must join it before members go, which the destructor
    // ensures.
    expiry_ = std::thread([this] { expiryLoop(); });
}

StreamSessions::~StreamSessions()
{
    stop();
}

// The swapped-out Ends are destroyed without running. stopping_ makes later watch() calls return 0
// and expiryLoop() exit; a second call finds the thread no longer joinable.
void StreamSessions::stop()
{
    std::unordered_map<std::uint64_t, Watched> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(streams_);
        byUid_.clear();
        byExpiry_.clear();
    }
    // Destroyed outside the lock: an End may hold the last reference to a stream's state.
    dropped.clear();
    wake_.notify_all();
    // Joining from the expiry thread itself would fail, so that case is skipped.
    if (expiry_.joinable() && expiry_.get_id() != std::this_thread::get_id())
        expiry_.join();
}

std::uint64_t StreamSessions::watch(const AccessClaims &claims, End end)
{
    std::uint64_t id;
    bool earliest;
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return 0;
        // Ids start at 1, so 0 is never a watched stream and can mean "not watched".
        id = nextId_++;
        streams_[id] = Watched {claims.uid, claims.session, claims.expiresAt, std::move(end)};
        byUid_[claims.uid].insert(id);
        // Wakes the loop only when this expiry precedes the one it waits for, e.g. 900 against
        // 1000, so its wait_until is re-timed.
        earliest = byExpiry_.empty() || claims.expiresAt < byExpiry_.begin()->first;
        byExpiry_.insert({claims.expiresAt, id});
    }
    if (earliest)
        wake_.notify_all();
    // Registered first, checked second: a session that ends from now on finds the stream
    // here, and one that ended before is seen by this check.
    const auto owner = accounts_.sessionOwner(claims.session);
    // Live only when the session still exists and belongs to the token's uid.
    const bool live = owner && *owner == claims.uid;
    End dropped; // destroyed after the lock is released
    std::lock_guard lock(mutex_);
    const auto it = streams_.find(id);
    // stop() already dropped the End without running it.
    if (it == streams_.end()) // stop() came first
        return live ? id : 0;
    if (live && !it->second.ended) {
        // From here on endSessions() and expiry take and run this End directly.
        it->second.checking = false;
        return id;
    }
    // `dropped` was declared before the lock, so it is destroyed after the lock is released.
    dropped = take(id);
    return 0;
}

void StreamSessions::unwatch(std::uint64_t id)
{
    End end;
    {
        std::lock_guard lock(mutex_);
        end = take(id);
    }
    // Destroyed outside the lock: it may hold the last reference to a stream's state.
    end = nullptr;
}

// Unknown ids, 0 included, give an empty End, so unwatching twice is harmless.
StreamSessions::End StreamSessions::take(std::uint64_t id)
{
    const auto it = streams_.find(id);
    if (it == streams_.end())
        return {};
    End end = std::move(it->second.end);
    unindex(id, it->second);
    streams_.erase(it);
    return end;
}

// A stream still checked by watch() stays in streams_ marked ended but leaves both indexes, so no
// later pass ends it again.
StreamSessions::End StreamSessions::endStream(std::uint64_t id)
{
    const auto it = streams_.find(id);
    if (it == streams_.end() || !it->second.checking)
        return take(id);
    it->second.ended = true;
    unindex(id, it->second);
    return {};
}

void StreamSessions::unindex(std::uint64_t id, const Watched &watched)
{
    if (const auto uid = byUid_.find(watched.uid); uid != byUid_.end()) {
        uid->second.erase(id);
        if (uid->second.empty())
            byUid_.erase(uid);
    }
    byExpiry_.erase({watched.expiresAt, id});
}

// The token is verified and the session owner read without mutex_ held; the stream is then looked
// up again because it may have ended in between.
Status StreamSessions::renew(std::uint64_t id, std::string_view accessToken)
{
    AccessClaims claims;
    if (auto status = tokens_.verify(accessToken, Clock::now(), &claims); !status.ok())
        return status;
    {
        std::lock_guard lock(mutex_);
        const auto it = streams_.find(id);
        if (it == streams_.end())
            return sessionEnded();
        if (claims.uid != it->second.uid || claims.session != it->second.session)
            return Status(StatusCode::UNAUTHENTICATED,
                "a fresh access token must be of the stream's own session; open a new stream");
    }
    const auto owner = accounts_.sessionOwner(claims.session);
    if (!owner || *owner != claims.uid)
        return sessionEnded();
    std::lock_guard lock(mutex_);
    const auto it = streams_.find(id);
    if (it == streams_.end())
        return sessionEnded();
    // Only extends, e.g. a token expiring at 900 leaves 1000 in place; a later expiry needs no
    // wake, as the loop re-reads the earliest entry when it wakes.
    if (claims.expiresAt > it->second.expiresAt) {
        byExpiry_.erase({it->second.expiresAt, id});
        it->second.expiresAt = claims.expiresAt;
        byExpiry_.insert({claims.expiresAt, id});
    }
    return Status::OK;
}

void StreamSessions::endSessions(const std::string &uid, const std::string &session)
{
    std::vector<End> ends;
    {
        std::lock_guard lock(mutex_);
        const auto it = byUid_.find(uid);
        if (it == byUid_.end())
            return;
        // Ids are copied first because endStream() erases from the same set.
        std::vector<std::uint64_t> ids;
        for (const std::uint64_t id : it->second)
            if (session.empty() || streams_.at(id).session == session)
                ids.push_back(id);
        for (const std::uint64_t id : ids)
            ends.push_back(endStream(id));
    }
    runAll(ends, sessionEnded());
}

void StreamSessions::expiryLoop()
{
    pthread_setname_np(pthread_self(), "quorvina-expiry");
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (byExpiry_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const std::int64_t first = byExpiry_.begin()->first;
        // expiresAt counts seconds since the epoch.
        const Clock::time_point due {std::chrono::seconds(first)};
        // As the token's own check counts it: expired from its "exp" second on.
        if (Clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        std::vector<End> ends;
        // Ends every entry due at or before this second in one batch; endStream() removes each
        // from byExpiry_, so the loop advances.
        while (!byExpiry_.empty() && byExpiry_.begin()->first <= first)
            ends.push_back(endStream(byExpiry_.begin()->second));
        // Ends run unlocked; the lock is retaken before stopping_ is read again.
        lock.unlock();
        runAll(ends,
            Status(StatusCode::UNAUTHENTICATED,
                "the access token has expired; refresh the session and send the fresh token"
                " on the stream, or open a new one"));
        lock.lock();
    }
}

} // namespace quorvina::server::auth
