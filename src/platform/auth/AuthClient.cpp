/*
 * Keeps the account session with the server over the document database's gRPC channel. It
 * exchanges an identity-provider ID token, or a refresh token read back from SecureStore, for a
 * session. The access token stays in memory and is handed to the database on request, while the
 * refresh token is written back to the store. Every RPC goes through call, which checks that the
 * core is open, registers with its operations so shutdown waits, and delivers results on the main
 * thread via the core's post. One single-shot timer drives both the pre-expiry refresh and the
 * backoff retries. The counters epoch_ and signOuts_ let late responses see that the session was
 * replaced or dropped while they were in flight.
 */
#include "platform/auth/AuthClient.h"

#include "auth.grpc.pb.h"
#include "platform/cloud/detail/Access.h"
#include "platform/cloud/detail/Codec.h"
#include "platform/cloud/detail/Core.h"
#include "platform/cloud/DocumentDatabase.h"
#include "platform/secure/SecureStore.h"
#include <grpcpp/channel.h>

#include <QDateTime>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <limits>

namespace quorvina::auth {

namespace {

Q_LOGGING_CATEGORY(lcAuth, "quorvina.auth")

namespace v1 = ::quorvina::v1;
using cloud::Error;
using cloud::detail::Core;
using cloud::detail::fromStatus;
using cloud::detail::fromUtf8;
using cloud::detail::Operations;
using cloud::detail::toUtf8;
using Code = cloud::Error::Code;

// Every RPC gets a deadline 30 seconds after it starts.
constexpr std::chrono::seconds kCallTimeout {30};
constexpr qint64 kRefreshMarginSeconds = 60;
constexpr int kMinRefreshDelayMs = 5'000;
constexpr int kMinCountedRefreshDelayMs = 1'000;
// Retry delays double from 1 s up to a 60 s cap; see scheduleRetry.
constexpr int kFirstRetryMs = 1'000;
constexpr int kMaxRetryMs = 60'000;

// The server no longer knows this session: trying again will not help.
bool sessionRejected(Code code)
{
    // Any other code, such as an unavailable server or an expired deadline, counts as transient
    // and leads to a retry with backoff.
    switch (code) {
    case Code::Unauthenticated:
    case Code::PermissionDenied:
    case Code::NotFound:
    case Code::InvalidArgument:
    case Code::FailedPrecondition:
        return true;
    default:
        return false;
    }
}

} // namespace

AuthClient::AuthClient(cloud::DocumentDatabase &database, SecureStore &store, QObject *parent)
    : QObject(parent), database_(&database), core_(cloud::detail::Access::core(database)),
      store_(&store)
{
    refreshTimer_.setSingleShot(true);
    // With no session but a pending stored token, the timer tick is a retry of the restore
    // exchange after a transient failure.
    connect(&refreshTimer_, &QTimer::timeout, this, [this] {
        if (session_)
            startRefresh(session_->refreshToken);
        else if (!pendingRestore_.isEmpty())
            startRefresh(pendingRestore_);
    });
    // The database keeps these functions; the guard makes a call arriving after destruction return
    // an empty token or done(false).
    QPointer<AuthClient> self(this);
    database.setAccessTokenProvider([self] { return self ? self->accessToken() : QString(); });
    database.setAccessTokenRefresher(
        [self](const QString &rejected, std::function<void(bool)> done) {
            if (self)
                self->refreshAccessToken(rejected, std::move(done));
            else
                done(false);
        });
    // Starts restoring at once; restoring_ stays true until settle runs.
    restore();
}

AuthClient::~AuthClient()
{
    // database_ is a QPointer, so it is null if the database was destroyed first.
    if (database_) {
        database_->setAccessTokenProvider({});
        database_->setAccessTokenRefresher({});
    }
    // Marking handles inactive makes queued deliveries do nothing and makes Registration::detach a
    // no-op.
    for (const Listener &listener : listeners_) {
        listener.handle->active = false;
        listener.handle->detach = nullptr;
    }
    // Whoever waits for a refresh learns that none is coming.
    finishRefresh(false);
}

std::optional<AuthUser> AuthClient::currentUser() const
{
    if (!session_)
        return std::nullopt;
    return session_->user;
}

QString AuthClient::accessToken() const
{
    return session_ ? session_->accessToken : QString();
}

// ---- Calls

template <typename Request, typename Response, typename Invoke>
void AuthClient::call(Request request, const QString &bearer, Invoke invoke,
    std::function<void(const Error &, Response &)> done)
{
    // The core is held only weakly; if the database has gone, the call fails with the closed
    // error.
    const std::shared_ptr<Core> core = core_.lock();
    Error failure;
    if (!core || !core->isOpen())
        failure = Core::closedError();
    else if (!core->startupError().ok())
        failure = core->startupError();
    struct Call : Operations::Call {
        std::unique_ptr<v1::Auth::Stub> stub;
        Request request;
        Response response;
    };
    auto call = std::make_shared<Call>();
    Call *raw = call.get();
    if (failure.ok()) {
        // The stub (and with it the channel) lives as long as the call, which the database's
        // shutdown waits for.
        call->stub = v1::Auth::NewStub(core->channel());
        call->request = std::move(request);
        call->context.set_deadline(std::chrono::system_clock::now() + kCallTimeout);
        // Only the account deletion sends a bearer; sign-in, refresh and sign-out authenticate
        // through their request fields.
        if (!bearer.isEmpty())
            call->context.AddMetadata("authorization", "Bearer " + toUtf8(bearer));
        // begin fails when the database began shutting down after the open check, and this is
        // treated like a closed core.
        if (!core->operations().begin(call))
            failure = Core::closedError();
    }
    if (!failure.ok()) {
        // Failures are also delivered through the event loop, so done never runs inside call.
        deliverLater(nullptr, [done, failure] {
            Response none;
            done(failure, none);
        });
        return;
    }
    QPointer<AuthClient> self(this);
    Core *target = core.get();
    // The completion does not touch this object. It moves the response into a shared copy and
    // posts the rest to the core, and only the posted part checks whether the client is still
    // alive.
    rpc::startUnary(invoke(raw->stub.get(), &raw->context, raw->request, core->queue()->cq()),
        &raw->response, [target, raw, self, done](grpc::Status status) {
            auto response = std::make_shared<Response>(std::move(raw->response));
            target->post([self, done, status, response] {
                if (!self)
                    return;
                Error error = fromStatus(status);
                // Ensures a failure always carries a message that can be shown, naming the code
                // when the server gave none.
                if (!error.ok() && error.description.isEmpty())
                    error.description = tr("The server refused without giving a reason (%1).")
                                            .arg(Error::codeName(error.code));
                done(error, *response);
            });
            target->operations().end(raw); // last: the database may shut down after it
        });
}

// The functor is queued on this object, so it is dropped if this object dies first. guarded tells
// an absent context apart from a destroyed one, since the QPointer is null in both cases.
void AuthClient::deliverLater(QObject *context, std::function<void()> fn)
{
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    QMetaObject::invokeMethod(
        this,
        [guard, guarded, fn = std::move(fn)] {
            if (!guarded || guard)
                fn();
        },
        Qt::QueuedConnection);
}

// Fire-and-forget: a failure to revoke is only logged.
void AuthClient::revoke(const QString &refreshToken)
{
    if (refreshToken.isEmpty())
        return;
    v1::SignOutRequest request;
    request.set_refresh_token(toUtf8(refreshToken));
    call<v1::SignOutRequest, v1::SignOutResponse>(
        std::move(request), {},
        [](auto *stub, auto *context, const auto &req, auto *cq) {
            return stub->PrepareAsyncSignOut(context, req, cq);
        },
        [](const Error &error, v1::SignOutResponse &) {
            if (!error.ok())
                qCInfo(lcAuth, "the server did not revoke the old session (%s)",
                    qUtf8Printable(Error::codeName(error.code)));
        });
}

// ---- Session

void AuthClient::restore()
{
    // Without a store, restoring ends at once as signed out.
    if (!store_) {
        settle(false);
        return;
    }
    // The epoch is captured so a sign-in or sign-out during the read makes the stored token stale.
    const quint64 epoch = epoch_;
    store_->read(SecureStore::refreshTokenKey(), this, [this, epoch](const SecureStoreResult &r) {
        if (epoch != epoch_) {
            // Signed in or out meanwhile: the stored session is of no further use.
            revoke(r.text);
            return;
        }
        if (!r.ok()) {
            qCWarning(lcAuth, "the stored session could not be read; signed out");
            settle(false);
            return;
        }
        if (r.text.isEmpty()) {
            settle(false);
            return;
        }
        // Kept so the retry timer can repeat the exchange if it fails transiently.
        pendingRestore_ = r.text;
        startRefresh(pendingRestore_);
    });
}

void AuthClient::startRefresh(const QString &refreshToken)
{
    // At most one refresh is in flight; callers arriving meanwhile wait in refreshWaiters_ and
    // share its result.
    if (refreshing_)
        return;
    refreshing_ = true;
    refreshTimer_.stop();
    const quint64 epoch = epoch_;
    v1::RefreshRequest request;
    request.set_refresh_token(toUtf8(refreshToken));
    call<v1::RefreshRequest, v1::Session>(
        std::move(request), {},
        [](auto *stub, auto *context, const auto &req, auto *cq) {
            return stub->PrepareAsyncRefresh(context, req, cq);
        },
        [this, epoch](const Error &error, v1::Session &session) {
            // Cleared before anything below, so code it triggers may start another refresh.
            refreshing_ = false;
            if (epoch != epoch_) {
                // A newer session (or none) replaced the one this refreshed.
                finishRefresh(session_.has_value());
                return;
            }
            if (error.ok()) {
                pendingRestore_.clear();
                retryMs_ = 0;
                applySession(session, true);
                finishRefresh(true);
                return;
            }
            if (sessionRejected(error.code)) {
                qCInfo(lcAuth, "the server no longer accepts the session (%s); signed out",
                    qUtf8Printable(Error::codeName(error.code)));
                pendingRestore_.clear();
                // There is no revoke, because the server already rejected the session, and this is
                // not counted as the user signing out.
                dropSession(false, false);
                return;
            }
            qCInfo(lcAuth, "refreshing the session failed (%s); trying again later",
                qUtf8Printable(Error::codeName(error.code)));
            scheduleRetry();
            // Restoring is over for now: the person may sign in while the retries go on.
            if (restoring_)
                settle(false);
            finishRefresh(false);
        });
}

// Moves the waiters out before calling them, so a waiter that queues a new request lands in the
// emptied vector rather than the one being iterated.
void AuthClient::finishRefresh(bool refreshed)
{
    auto waiters = std::move(refreshWaiters_);
    refreshWaiters_.clear();
    for (auto &done : waiters)
        done(refreshed);
}

void AuthClient::refreshAccessToken(const QString &rejected, std::function<void(bool)> done)
{
    if (!session_) {
        done(false);
        return;
    }
    // For example, two requests rejected with the same token both reach the push below and share a
    // single refresh.
    if (session_->accessToken != rejected) {
        done(true); // a newer one arrived since that call started
        return;
    }
    refreshWaiters_.push_back(std::move(done));
    // If a refresh is already running, startRefresh returns at once and this waiter rides on that
    // refresh.
    startRefresh(session_->refreshToken);
}

template <typename SessionMessage>
void AuthClient::applySession(const SessionMessage &message, bool refresh)
{
    Session next;
    next.user.uid = fromUtf8(message.account().uid());
    next.user.email = fromUtf8(message.account().email());
    next.user.displayName = fromUtf8(message.account().display_name());
    next.user.photoUrl = fromUtf8(message.account().photo_url());
    next.accessToken = fromUtf8(message.access_token());
    next.refreshToken = fromUtf8(message.refresh_token());
    next.expiresAt = message.access_token_expires_at();
    next.expiresIn = message.access_token_expires_in();
    // An empty refresh token in the response means the server kept the old one.
    if (next.refreshToken.isEmpty() && session_)
        next.refreshToken = session_->refreshToken; // the server kept it as it was
    // Compares every user field, so a changed display name also notifies listeners.
    const bool userChanged = !session_ || session_->user != next.user;
    // The same session goes on: streams opened under it take the fresh token.
    const bool refreshed = refresh && session_ && session_->user.uid == next.user.uid;
    const QString oldRefreshToken = session_ ? session_->refreshToken : QString();
    session_ = std::move(next);
    // The store is written only when the refresh token differs, which skips the write for
    // refreshes that return the same token.
    if (store_ && session_->refreshToken != oldRefreshToken) {
        store_->write(SecureStore::refreshTokenKey(), session_->refreshToken, this,
            [](const SecureStoreResult &r) {
                if (!r.ok())
                    qCWarning(lcAuth, "the session could not be stored; it ends with this run");
            });
    }
    scheduleRefresh();
    // The database learns of the new token before listeners are told of the user.
    tokenChanged(refreshed);
    settle(userChanged);
}

void AuthClient::dropSession(bool revokeOnServer, bool byUser)
{
    // Makes any in-flight restore or refresh response stale.
    ++epoch_;
    if (byUser)
        ++signOuts_;
    refreshTimer_.stop();
    retryMs_ = 0;
    // With no session yet, the stored token still waiting to be exchanged is the one revoked.
    const QString refreshToken = session_ ? session_->refreshToken : pendingRestore_;
    pendingRestore_.clear();
    if (revokeOnServer)
        revoke(refreshToken);
    if (store_)
        store_->remove(SecureStore::refreshTokenKey());
    const bool hadUser = session_.has_value();
    session_.reset();
    finishRefresh(false);
    if (hadUser)
        tokenChanged(false);
    // While restoring, settle runs even without a user, so it ends restoring and tells every
    // listener.
    if (hadUser || restoring_)
        settle(hadUser);
}

void AuthClient::tokenChanged(bool refreshed)
{
    emit accessTokenChanged(refreshed);
    if (!database_)
        return;
    if (refreshed)
        database_->accessTokenRefreshed();
    else
        database_->accessTokenChanged();
}

void AuthClient::scheduleRefresh()
{
    if (!session_)
        return;
    // Before the token expires, so that open streams get the fresh one in time. The server's
    // own count does not depend on this machine's clock.
    const bool counted = session_->expiresIn > 0;
    const qint64 lifetimeMs = counted
        ? session_->expiresIn * 1000
        : (session_->expiresAt - QDateTime::currentSecsSinceEpoch()) * 1000;
    const qint64 marginMs = std::min(kRefreshMarginSeconds * 1000, lifetimeMs / 3);
    // A floor, so that a clock far off the server's cannot make this spin.
    const qint64 delayMs = std::max<qint64>(
        counted ? kMinCountedRefreshDelayMs : kMinRefreshDelayMs, lifetimeMs - marginMs);
    // QTimer takes an int, so the delay is clamped.
    refreshTimer_.start(int(std::min<qint64>(delayMs, std::numeric_limits<int>::max())));
}

void AuthClient::scheduleRetry()
{
    // The delays run 1000, 2000, 4000, …, 32000, then stay at 60000 ms.
    retryMs_ = retryMs_ == 0 ? kFirstRetryMs : std::min(retryMs_ * 2, kMaxRetryMs);
    refreshTimer_.start(retryMs_);
}

// ---- Public operations

void AuthClient::signInWithCredential(
    const QString &idToken, const QString &accessToken, QObject *context, UserCallback done)
{
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    auto finish = [guard, guarded, done](const cloud::Result<AuthUser> &result) {
        if (done && (!guarded || guard))
            done(result);
    };
    // An empty ID token is refused locally, but still through the event loop.
    if (idToken.isEmpty()) {
        deliverLater(context, [finish] {
            finish(Error::make(Code::InvalidArgument, tr("No ID token to sign in with.")));
        });
        return;
    }
    v1::SignInWithIdTokenRequest request;
    request.set_id_token(toUtf8(idToken));
    request.set_access_token(toUtf8(accessToken));
    // Counts user sign-outs so the response can tell whether the user signed out while it ran.
    const quint64 signOuts = signOuts_;
    call<v1::SignInWithIdTokenRequest, v1::Session>(
        std::move(request), {},
        [](auto *stub, auto *ctx, const auto &req, auto *cq) {
            return stub->PrepareAsyncSignInWithIdToken(ctx, req, cq);
        },
        [this, signOuts, finish](const Error &error, v1::Session &session) {
            if (!error.ok()) {
                qCInfo(lcAuth, "sign-in refused (%s)", qUtf8Printable(Error::codeName(error.code)));
                finish(error);
                return;
            }
            // The user signed out meanwhile, so the new session is revoked instead of applied.
            if (signOuts != signOuts_) {
                revoke(fromUtf8(session.refresh_token()));
                finish(Error::make(Code::Cancelled, tr("Signed out before the sign-in finished.")));
                return;
            }
            // The replaced session is revoked unless the server returned the same refresh token.
            if (session_ && session_->refreshToken != fromUtf8(session.refresh_token()))
                revoke(session_->refreshToken);
            // Makes an in-flight refresh of the old session stale.
            ++epoch_;
            pendingRestore_.clear();
            retryMs_ = 0;
            applySession(session, false);
            // A listener told of the new user may have signed out again at once.
            if (!session_ || signOuts != signOuts_) {
                finish(Error::make(Code::Cancelled, tr("Signed out before the sign-in finished.")));
                return;
            }
            finish(session_->user);
        });
}

void AuthClient::signOut()
{
    dropSession(true, true);
}

void AuthClient::deleteAccount(QObject *context, AuthErrorCallback done)
{
    if (!session_) {
        deliverLater(context, [done] {
            if (done)
                done(Error::make(Code::Unauthenticated, tr("Nobody is signed in.")));
        });
        return;
    }
    attemptDelete(context, context != nullptr, std::move(done), false);
}

void AuthClient::attemptDelete(
    QPointer<QObject> context, bool guarded, AuthErrorCallback done, bool retried)
{
    // The token is captured so a rejection can be matched against the current token by
    // refreshAccessToken.
    const QString token = accessToken();
    const quint64 epoch = epoch_;
    call<v1::DeleteAccountRequest, v1::DeleteAccountResponse>(
        v1::DeleteAccountRequest(), token,
        [](auto *stub, auto *ctx, const auto &req, auto *cq) {
            return stub->PrepareAsyncDeleteAccount(ctx, req, cq);
        },
        [this, context, guarded, done, retried, token, epoch](
            const Error &error, v1::DeleteAccountResponse &) {
            // Retries once after a refresh; retried stops a loop when the fresh token is refused
            // too.
            if (error.code == Code::Unauthenticated && !retried) {
                refreshAccessToken(token, [this, context, guarded, done, error](bool refreshed) {
                    if (refreshed && session_) {
                        attemptDelete(context, guarded, done, true);
                    } else if (done && (!guarded || context)) {
                        done(error);
                    }
                });
                return;
            }
            // Drops the session only if it is the one the deletion ran under, leaving alone any
            // newer sign-in.
            if (error.ok() && epoch == epoch_ && session_)
                dropSession(false, true); // the server revoked every session with the account
            if (!error.ok())
                qCInfo(lcAuth, "deleting the account failed (%s)",
                    qUtf8Printable(Error::codeName(error.code)));
            if (done && (!guarded || context))
                done(error);
        });
}

// ---- State listeners

Registration AuthClient::addStateListener(QObject *context, AuthStateCallback callback)
{
    // The handle is shared by the list entry and the Registration; detach removes the entry by its
    // address.
    auto handle = std::make_shared<ListenerHandle>();
    QPointer<AuthClient> self(this);
    ListenerHandle *raw = handle.get();
    handle->detach = [self, raw] {
        if (self)
            self->removeListener(raw);
    };
    listeners_.push_back(Listener {handle, context, context != nullptr, std::move(callback)});
    // While restoring, settle will deliver to this listener with everyone else.
    if (!restoring_)
        deliver(listeners_.back(), currentUser());
    return Registration(std::move(handle));
}

void AuthClient::removeListener(ListenerHandle *handle)
{
    std::erase_if(listeners_, [handle](const Listener &l) { return l.handle.get() == handle; });
}

void AuthClient::deliver(const Listener &listener, const std::optional<AuthUser> &user)
{
    QMetaObject::invokeMethod(
        this,
        [handle = listener.handle, context = listener.context, guarded = listener.guarded,
            callback = listener.callback, user] {
            // active is checked when the call runs, so a listener deactivated after queuing
            // receives nothing.
            if (handle->active && (!guarded || context) && callback)
                callback(user);
        },
        Qt::QueuedConnection);
}

void AuthClient::settle(bool userChanged)
{
    // The first settle always notifies, even when signed out; later ones notify only on a change
    // of user.
    const bool first = restoring_;
    restoring_ = false;
    if (!first && !userChanged)
        return;
    const std::optional<AuthUser> user = currentUser();
    for (const Listener &listener : listeners_)
        deliver(listener, user);
    emit currentUserChanged();
}

} // namespace quorvina::auth
