#include "server/auth/AuthService.h"

#include "server/Log.h"

#include <pthread.h>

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

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

} // namespace

Status Authenticator::authenticate(
    const grpc::ServerContextBase &context, rules::Caller *caller) const
{
    const auto &metadata = context.client_metadata();
    const auto [first, last] = metadata.equal_range("authorization");
    if (first == last)
        return Status(
            StatusCode::UNAUTHENTICATED, "sign in first: the call carries no access token");
    if (std::next(first) != last)
        return Status(StatusCode::UNAUTHENTICATED, "the call carries more than one authorization");
    const std::string_view value = view(first->second);
    constexpr std::string_view kScheme = "bearer ";
    if (!startsWithIgnoringCase(value, kScheme) || value.size() == kScheme.size())
        return Status(StatusCode::UNAUTHENTICATED,
            "the authorization metadata must be \"Bearer <access token>\"");
    AccessClaims claims;
    if (auto status = tokens_.verify(value.substr(kScheme.size()), Clock::now(), &claims);
        !status.ok())
        return status;
    const auto owner = accounts_.sessionOwner(claims.session);
    if (!owner || *owner != claims.uid)
        return Status(StatusCode::UNAUTHENTICATED,
            "the session has ended (signed out or account deleted); sign in again");
    caller->admin = administrators_.count(claims.uid) > 0;
    caller->uid = std::move(claims.uid);
    caller->email = std::move(claims.email);
    return Status::OK;
}

AuthService::AuthService(const IdTokenVerifier &verifier, Accounts &accounts,
    const AccessTokens &tokens, const Authenticator &authenticator,
    std::chrono::seconds accessTokenLifetime)
    : verifier_(verifier), accounts_(accounts), tokens_(tokens), authenticator_(authenticator),
      accessTokenLifetime_(accessTokenLifetime)
{
    worker_ = std::thread([this] { workerLoop(); });
}

AuthService::~AuthService()
{
    stop();
}

void AuthService::stop()
{
    std::deque<std::pair<grpc::ServerUnaryReactor *, Task>> refused;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        refused.swap(queue_);
    }
    wake_.notify_all();
    for (auto &[reactor, task] : refused)
        reactor->Finish(kShuttingDown);
    if (worker_.joinable())
        worker_.join();
}

grpc::ServerUnaryReactor *AuthService::run(grpc::CallbackServerContext *context, Task task)
{
    auto *reactor = context->DefaultReactor();
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            queue_.emplace_back(reactor, std::move(task));
            wake_.notify_one();
            return reactor;
        }
    }
    reactor->Finish(kShuttingDown);
    return reactor;
}

void AuthService::workerLoop()
{
    pthread_setname_np(pthread_self(), "quorvina-auth");
    while (true) {
        std::pair<grpc::ServerUnaryReactor *, Task> next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        Status status;
        try {
            status = next.second();
        } catch (const std::exception &e) {
            logError(std::string("accounts: ") + e.what());
            status = Status(StatusCode::UNAVAILABLE, "account storage failure");
        }
        next.first->Finish(status);
    }
}

void AuthService::fillSession(const IssuedSession &issued, v1::Session *session) const
{
    const auto now = Clock::now();
    AccessClaims claims;
    claims.uid = issued.account.uid;
    claims.session = issued.session;
    claims.email = issued.account.email;
    // Rounded up: a token lasts at least its lifetime, however late in a second it was issued.
    claims.expiresAt
        = std::chrono::ceil<std::chrono::seconds>((now + accessTokenLifetime_).time_since_epoch())
              .count();
    auto *account = session->mutable_account();
    account->set_uid(issued.account.uid);
    account->set_email(issued.account.email);
    account->set_display_name(issued.account.displayName);
    account->set_photo_url(issued.account.photoUrl);
    session->set_access_token(tokens_.mint(claims, now));
    session->set_access_token_expires_at(claims.expiresAt);
    session->set_refresh_token(issued.refreshToken);
}

grpc::ServerUnaryReactor *AuthService::SignInWithIdToken(grpc::CallbackServerContext *context,
    const v1::SignInWithIdTokenRequest *request, v1::Session *response)
{
    return run(context, [this, request, response] {
        if (request->id_token().empty())
            return Status(StatusCode::INVALID_ARGUMENT, "sign-in needs an ID token");
        VerifiedIdentity identity;
        if (auto status = verifier_.verify(request->id_token(), Clock::now(), &identity);
            !status.ok())
            return status;
        fillSession(accounts_.signIn(identity, Clock::now()), response);
        return Status::OK;
    });
}

grpc::ServerUnaryReactor *AuthService::Refresh(
    grpc::CallbackServerContext *context, const v1::RefreshRequest *request, v1::Session *response)
{
    return run(context, [this, request, response] {
        if (request->refresh_token().empty())
            return Status(StatusCode::INVALID_ARGUMENT, "refresh needs a refresh token");
        const auto issued = accounts_.refresh(request->refresh_token(), Clock::now());
        if (!issued)
            return Status(StatusCode::UNAUTHENTICATED,
                "the refresh token is not valid (signed out, replaced by a newer one, or expired);"
                " sign in again");
        fillSession(*issued, response);
        return Status::OK;
    });
}

grpc::ServerUnaryReactor *AuthService::SignOut(
    grpc::CallbackServerContext *context, const v1::SignOutRequest *request, v1::SignOutResponse *)
{
    return run(context, [this, request] {
        // Signing out twice, or with a token that already expired, ends in the same place.
        if (!request->refresh_token().empty())
            accounts_.signOut(request->refresh_token());
        return Status::OK;
    });
}

grpc::ServerUnaryReactor *AuthService::DeleteAccount(grpc::CallbackServerContext *context,
    const v1::DeleteAccountRequest *, v1::DeleteAccountResponse *)
{
    rules::Caller caller;
    if (auto status = authenticator_.authenticate(*context, &caller); !status.ok()) {
        auto *reactor = context->DefaultReactor();
        reactor->Finish(status);
        return reactor;
    }
    return run(context, [this, uid = caller.uid] {
        accounts_.deleteAccount(uid);
        return Status::OK;
    });
}

} // namespace quorvina::server::auth
