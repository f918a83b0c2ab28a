/*
 * Serves the Auth gRPC calls and checks the access tokens of callers. Authenticator takes the
 * single Bearer authorization, verifies it with AccessTokens, and asks Accounts whether the
 * token's session is still live. It then grants admin by uid or by lower-cased email. AuthService
 * queues each call's task on one of two lanes, each with a bounded queue: sign-ins run on one or
 * more threads, while refresh, sign-out and deletion share one thread. A worker runs the task and
 * finishes the call's reactor with its status. stop() refuses whatever is queued, stops the
 * ID-token verifier and joins every thread.
 */
#include "server/auth/AuthService.h"

#include "server/Log.h"

#include <pthread.h>

#include <algorithm>

namespace quorvina::server::auth {

namespace {

using grpc::Status;
using grpc::StatusCode;
using Clock = std::chrono::system_clock;

const Status kShuttingDown(StatusCode::UNAVAILABLE, "the server is shutting down");

std::string_view view(const grpc::string_ref &ref)
{
    return std::string_view(ref.data(), ref.size());
}

// Only text is folded to lower case, so prefix must be given in lower case: "BEARER x" and "Bearer
// x" both match "bearer ".
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

std::string asciiLower(std::string text)
{
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

Authenticator::Authenticator(const AccessTokens &tokens, const Accounts &accounts,
    const std::vector<std::string> &administrators)
    : tokens_(tokens), accounts_(accounts)
{
    // An address is named in any letter case; a uid never holds "@".
    for (const auto &entry : administrators)
        administrators_.insert(entry.find('@') == std::string::npos ? entry : asciiLower(entry));
}

Status Authenticator::authenticate(
    const grpc::ServerContextBase &context, rules::Caller *caller, AccessClaims *out) const
{
    const auto &metadata = context.client_metadata();
    const auto [first, last] = metadata.equal_range("authorization");
    if (first == last)
        return Status(
            StatusCode::UNAUTHENTICATED, "sign in first: the call carries no access token");
    // Two authorization entries are refused rather than one being chosen.
    if (std::next(first) != last)
        return Status(StatusCode::UNAUTHENTICATED, "the call carries more than one authorization");
    const std::string_view value = view(first->second);
    constexpr std::string_view kScheme = "bearer ";
    // A scheme with nothing after it is refused here rather than passed to verify as an empty
    // token.
    if (!startsWithIgnoringCase(value, kScheme) || value.size() == kScheme.size())
        return Status(StatusCode::UNAUTHENTICATED,
            "the authorization metadata must be \"Bearer <access token>\"");
    AccessClaims claims;
    if (auto status = tokens_.verify(value.substr(kScheme.size()), Clock::now(), &claims);
        !status.ok())
        return status;
    // A token still verifies until its exp, even after sign-out or deletion. The in-memory session
    // check refuses it then, and also refuses a session owned by a uid other than the one the
    // token names.
    if (!sessionLive(claims))
        return sessionEnded();
    // The email is tested only when present, so an empty address never matches an entry.
    caller->admin = administrators_.count(claims.uid) > 0
        || (!claims.email.empty() && administrators_.count(asciiLower(claims.email)) > 0);
    caller->uid = claims.uid;
    caller->email = claims.email;
    // out is optional; callers that need only the caller pass none.
    if (out)
        *out = std::move(claims);
    return Status::OK;
}

Status Authenticator::sessionEnded()
{
    return Status(StatusCode::UNAUTHENTICATED,
        "the session has ended (signed out or account deleted); sign in again");
}

bool Authenticator::sessionLive(const AccessClaims &claims) const
{
    const auto owner = accounts_.sessionOwner(claims.session);
    return owner && *owner == claims.uid;
}

AuthService::AuthService(IdTokenVerifier &verifier, Accounts &accounts, const AccessTokens &tokens,
    const Authenticator &authenticator, AccountDeletion &deletion,
    std::chrono::seconds accessTokenLifetime, AuthWorkers workers)
    : verifier_(verifier), accounts_(accounts), tokens_(tokens), authenticator_(authenticator),
      deletion_(deletion), accessTokenLifetime_(accessTokenLifetime)
{
    signIns_.maxQueued = workers.maxQueued;
    sessions_.maxQueued = workers.maxQueued;
    // At least one sign-in thread runs even when zero are configured. The sessions lane has
    // exactly one thread, so refresh, sign-out and deletion run one after another in arrival
    // order.
    for (size_t i = 0; i < std::max<size_t>(workers.signInThreads, 1); ++i)
        signIns_.threads.emplace_back([this] { workerLoop(signIns_); });
    sessions_.threads.emplace_back([this] { workerLoop(sessions_); });
}

AuthService::~AuthService()
{
    stop();
}

void AuthService::stop()
{
    // Queued calls are taken out under mutex_, but finished only after it is released.
    std::deque<std::pair<rpc::ServerUnaryReactor *, Task>> refused;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (Lane *lane : {&signIns_, &sessions_})
            for (auto &entry : lane->queue)
                refused.push_back(std::move(entry));
        signIns_.queue.clear();
        sessions_.queue.clear();
    }
    signIns_.wake.notify_all();
    sessions_.wake.notify_all();
    // A sign-in waiting for an issuer's keys gives up now.
    verifier_.stop();
    for (auto &[reactor, task] : refused)
        reactor->Finish(kShuttingDown);
    // Workers exit once stopping_ is set and their queue is empty; a task that is already running
    // finishes first.
    for (Lane *lane : {&signIns_, &sessions_}) {
        for (auto &thread : lane->threads)
            if (thread.joinable())
                thread.join();
    }
}

// Returns a reactor that is either queued for a worker or already finished. It finishes with
// UNAVAILABLE once stop() has begun, and with RESOURCE_EXHAUSTED when the lane already holds
// maxQueued calls; with maxQueued 64, the 65th waiting call is refused.
rpc::ServerUnaryReactor *AuthService::run(grpc::ServerContext *, Lane &lane, Task task)
{
    auto *reactor = new rpc::FinishOnlyReactor;
    bool stopping = false;
    {
        std::lock_guard lock(mutex_);
        stopping = stopping_;
        if (!stopping && lane.queue.size() < lane.maxQueued) {
            lane.queue.emplace_back(reactor, std::move(task));
            lane.wake.notify_one();
            return reactor;
        }
    }
    if (stopping)
        reactor->Finish(kShuttingDown);
    else
        reactor->Finish(Status(StatusCode::RESOURCE_EXHAUSTED,
            std::string("the server has too many ") + lane.name + " waiting; try again shortly"));
    return reactor;
}

void AuthService::workerLoop(Lane &lane)
{
    pthread_setname_np(pthread_self(), "quorvina-auth");
    while (true) {
        std::pair<rpc::ServerUnaryReactor *, Task> next;
        {
            std::unique_lock lock(mutex_);
            lane.wake.wait(lock, [&] { return stopping_ || !lane.queue.empty(); });
            // Empty only when woken by stop(), which cleared the queue; run() queues nothing after
            // that.
            if (lane.queue.empty())
                return;
            next = std::move(lane.queue.front());
            lane.queue.pop_front();
        }
        Status status;
        try {
            // Runs outside mutex_, so queueing and the other lane are not held up by a slow task.
            status = next.second();
        } catch (const std::exception &e) {
            logError(std::string("accounts: ") + e.what());
            status = Status(StatusCode::UNAVAILABLE, "account storage failure");
        }
        next.first->Finish(status);
    }
}

void AuthService::serve(grpc::ServerBuilder &builder, rpc::CallQueues &queues)
{
    builder.RegisterService(&service_);
    using Service = v1::Auth::AsyncService;
    queues.addUnary(
        &service_, &Service::RequestSignInWithIdToken, this, &AuthService::SignInWithIdToken);
    queues.addUnary(&service_, &Service::RequestRefresh, this, &AuthService::Refresh);
    queues.addUnary(&service_, &Service::RequestSignOut, this, &AuthService::SignOut);
    queues.addUnary(&service_, &Service::RequestDeleteAccount, this, &AuthService::DeleteAccount);
}

void AuthService::fillSession(const IssuedSession &issued, v1::Session *session) const
{
    const auto now = Clock::now();
    AccessClaims claims;
    claims.uid = issued.account.uid;
    claims.session = issued.session;
    claims.email = issued.account.email;
    // Rounded up: a token lasts at least its lifetime, however late in a second it was issued;
    // never past its session's end.
    claims.expiresAt = std::min(
        std::chrono::ceil<std::chrono::seconds>((now + accessTokenLifetime_).time_since_epoch())
            .count(),
        issued.endsAt);
    auto *account = session->mutable_account();
    account->set_uid(issued.account.uid);
    account->set_email(issued.account.email);
    account->set_display_name(issued.account.displayName);
    account->set_photo_url(issued.account.photoUrl);
    session->set_access_token(tokens_.mint(claims, now));
    session->set_access_token_expires_at(claims.expiresAt);
    // Example: now 100.4 s with a 3600 s lifetime gives expiresAt 3701, unless the session ends
    // sooner, and expires_in 3701 - 101 = 3600. mint stamps iat 100, within the one spare second
    // AccessTokens allows. max keeps expires_in from going negative.
    session->set_access_token_expires_in(std::max<std::int64_t>(0,
        claims.expiresAt
            - std::chrono::ceil<std::chrono::seconds>(now.time_since_epoch()).count()));
    session->set_refresh_token(issued.refreshToken);
}

rpc::ServerUnaryReactor *AuthService::SignInWithIdToken(grpc::ServerContext *context,
    const v1::SignInWithIdTokenRequest *request, v1::Session *response)
{
    return run(context, signIns_, [this, request, response] {
        if (request->id_token().empty())
            return Status(StatusCode::INVALID_ARGUMENT, "sign-in needs an ID token");
        VerifiedIdentity identity;
        if (auto status = verifier_.verify(request->id_token(), Clock::now(), &identity);
            !status.ok())
            return status;
        // signIn finds or creates the account and opens the session in one transaction.
        fillSession(accounts_.signIn(identity, Clock::now()), response);
        return Status::OK;
    });
}

rpc::ServerUnaryReactor *AuthService::Refresh(
    grpc::ServerContext *context, const v1::RefreshRequest *request, v1::Session *response)
{
    return run(context, sessions_, [this, request, response] {
        if (request->refresh_token().empty())
            return Status(StatusCode::INVALID_ARGUMENT, "refresh needs a refresh token");
        const auto issued = accounts_.refresh(request->refresh_token(), Clock::now());
        // Unknown, replaced, expired and past-end tokens all get the same answer.
        if (!issued)
            return Status(StatusCode::UNAUTHENTICATED,
                "the refresh token is not valid (signed out, replaced by a newer one, or expired);"
                " sign in again");
        fillSession(*issued, response);
        return Status::OK;
    });
}

rpc::ServerUnaryReactor *AuthService::SignOut(
    grpc::ServerContext *context, const v1::SignOutRequest *request, v1::SignOutResponse *)
{
    return run(context, sessions_, [this, request] {
        // Signing out twice, or with a token that already expired, ends in the same place.
        if (!request->refresh_token().empty())
            accounts_.signOut(request->refresh_token());
        return Status::OK;
    });
}

rpc::ServerUnaryReactor *AuthService::DeleteAccount(
    grpc::ServerContext *context, const v1::DeleteAccountRequest *, v1::DeleteAccountResponse *)
{
    // Authenticated on the calling thread before queueing, so a refused caller never takes a
    // sessions-lane slot. The task takes the uid from the verified token, not from the request.
    rules::Caller caller;
    if (auto status = authenticator_.authenticate(*context, &caller); !status.ok()) {
        auto *reactor = new rpc::FinishOnlyReactor;
        reactor->Finish(status);
        return reactor;
    }
    // The account and its user document go together (AccountDeletion).
    return run(context, sessions_, [this, uid = caller.uid] { return deletion_.run(uid); });
}

} // namespace quorvina::server::auth
