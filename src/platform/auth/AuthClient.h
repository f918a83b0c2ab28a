#pragma once

#include "platform/auth/GoogleSignIn.h"
#include "platform/auth/Registration.h"
#include "platform/cloud/Error.h"
#include "platform/cloud/Result.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvina {
class SecureStore;
}

namespace quorvina::cloud {
class DocumentDatabase;
namespace detail {
class Core;
}
} // namespace quorvina::cloud

namespace quorvina::auth {

// The signed-in account as the server knows it.
struct AuthUser {
    QString uid;
    QString email; // empty when the provider gave none
    QString displayName; // empty when the provider gave none
    QString photoUrl; // empty when the provider gave none

    friend bool operator==(const AuthUser &, const AuthUser &) = default;
};

using UserCallback = std::function<void(const cloud::Result<AuthUser> &result)>;
using AuthStateCallback = std::function<void(const std::optional<AuthUser> &user)>;
using AuthErrorCallback = std::function<void(const cloud::Error &error)>;

// The session of this application with its server: one object for the whole application, on
// the main thread, next to the document database whose connection it shares. It feeds the
// database its access tokens and keeps the refresh token in the secure store, so the user stays
// signed in across restarts. Access tokens stay in memory; no token is ever logged.
//
// Every callback runs later through the event loop, never inside the call that registered it,
// and only while its `context` (when given) and this object still exist.
class AuthClient : public QObject {
    Q_OBJECT
public:
    // Starts restoring the session from the secure store right away. Both outlive this object.
    AuthClient(cloud::DocumentDatabase &database, SecureStore &store, QObject *parent = nullptr);
    ~AuthClient() override;

    // None while signed out, and while the session is still being restored.
    std::optional<AuthUser> currentUser() const;
    // True until the stored session has been restored or found missing.
    bool isRestoring() const { return restoring_; }

    // Called once with the current state (after restoring has finished), then after every
    // change of the user.
    Registration addStateListener(QObject *context, AuthStateCallback callback);

    // Exchanges the identity provider's tokens (from GoogleSignIn) for a session of this
    // server, replacing any session there was.
    void signInWithCredential(
        const QString &idToken, const QString &accessToken, QObject *context, UserCallback done);
    void signInWithCredential(
        const GoogleCredential &credential, QObject *context, UserCallback done)
    {
        signInWithCredential(credential.idToken, credential.accessToken, context, std::move(done));
    }
    // Signs out here at once; revoking the session on the server may fail without harm.
    void signOut();
    // Removes the account from the server; on success the user is signed out.
    void deleteAccount(QObject *context, AuthErrorCallback done);

    // For the clients sharing the connection: the token to send (empty without a user), and a
    // refresh after the server refused `rejected`: done(true) once a newer token is there.
    QString accessToken() const;
    void refreshAccessToken(const QString &rejected, std::function<void(bool refreshed)> done);

signals:
    // After every change of currentUser(), including the end of restoring.
    void currentUserChanged();
    // A new session, a refreshed token or none: connections authenticated with the old one
    // may start over. `refreshed`: a fresh token of the same session, which open streams
    // carry on with instead.
    void accessTokenChanged(bool refreshed);

private:
    struct Session {
        AuthUser user;
        QString accessToken;
        QString refreshToken;
        qint64 expiresAt = 0; // seconds since the epoch
        qint64 expiresIn = 0; // seconds from its arrival, as the server counts; 0 when unknown
    };
    struct Listener {
        std::shared_ptr<ListenerHandle> handle;
        QPointer<QObject> context;
        bool guarded = false;
        AuthStateCallback callback;
    };
    template <typename Request, typename Response, typename Invoke>
    void call(Request request, const QString &bearer, Invoke invoke,
        std::function<void(const cloud::Error &, Response &)> done);

    void restore();
    void startRefresh(const QString &refreshToken);
    void finishRefresh(bool refreshed);
    template <typename SessionMessage>
    void applySession(const SessionMessage &session, bool refresh);
    void dropSession(bool revokeOnServer, bool byUser);
    void scheduleRefresh();
    void scheduleRetry();
    void revoke(const QString &refreshToken);
    void tokenChanged(bool refreshed);
    void settle(bool userChanged);
    void deliver(const Listener &listener, const std::optional<AuthUser> &user);
    void removeListener(ListenerHandle *handle);
    void deliverLater(QObject *context, std::function<void()> fn);
    void attemptDelete(
        QPointer<QObject> context, bool guarded, AuthErrorCallback done, bool retried);

    QPointer<cloud::DocumentDatabase> database_;
    std::weak_ptr<cloud::detail::Core> core_;
    QPointer<SecureStore> store_;

    std::optional<Session> session_;
    bool restoring_ = true;
    QString pendingRestore_; // a stored refresh token still to be exchanged
    quint64 epoch_ = 0; // bumped whenever the session is replaced or dropped
    quint64 signOuts_ = 0; // bumped whenever the session is dropped
    bool refreshing_ = false;
    std::vector<std::function<void(bool)>> refreshWaiters_;
    QTimer refreshTimer_;
    int retryMs_ = 0;
    std::vector<Listener> listeners_;
};

} // namespace quorvina::auth
