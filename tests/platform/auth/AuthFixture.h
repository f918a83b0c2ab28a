#pragma once

// The client side of the application as the tests start it: a document database (embedded on a
// data folder, or the client of a real server on loopback), the auth client next to it and,
// when asked for, the presence client. Destroying a ClientApp and starting another on the same
// folder or address is a restart of the application.

#include "DevBrowser.h"

#include "platform/auth/AuthClient.h"
#include "platform/cloud/DocumentDatabase.h"
#include "platform/presence/PresenceClient.h"
#include "platform/secure/SecureStore.h"
#include "server/Server.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvina::auth::test {

inline const QString kClientId = QStringLiteral("quorvina-test");

// A quorvina-server on 127.0.0.1 with its development identity provider, as
// `quorvina-server --dev-identity` runs it.
class TestServer {
public:
    struct Options {
        int port = 0; // 0 picks one
        std::chrono::seconds accessTokenLifetime {3600};
        std::chrono::milliseconds presenceKeepAlive {1000};
        // PEM files: set both to serve TLS.
        QString tlsCertificateChain;
        QString tlsPrivateKey;
        // Uids or verified addresses the server treats as administrators.
        QStringList administrators;
    };
    // Empty on success, else why not.
    QString start(const Options &options);
    QString start() { return start(Options()); }
    // Again on the same folder and port; false when the port was taken meanwhile.
    QString restart();
    void stop() { server_.reset(); }
    bool isRunning() const { return server_ != nullptr; }

    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(options_.port); }
    QUrl issuer() const;
    int port() const { return options_.port; }

private:
    QTemporaryDir dir_;
    Options options_;
    std::unique_ptr<server::Server> server_;
};

class ClientApp {
public:
    // Embedded on `dataDir`.
    explicit ClientApp(const QString &dataDir, bool withPresence = false);
    // A client of `server`.
    explicit ClientApp(const TestServer &server, bool withPresence = false);
    // A client of the server at `address` whose development issuer is `issuer`; over TLS when
    // `caFile` names the authorities to trust.
    ClientApp(const QString &address, const QUrl &issuer, bool withPresence = false,
        const QString &caFile = {});
    ~ClientApp();

    cloud::DocumentDatabase &db() { return *db_; }
    AuthClient &auth() { return *auth_; }
    presence::PresenceClient &presence() { return *presence_; }
    SecureStore &store() { return store_; }
    QUrl issuer() const { return issuer_; }

    // Waits until the stored session has been restored or found missing.
    bool waitRestored(int timeoutMs = 10000);
    // The whole browser sign-in; empty on success, else what went wrong.
    QString signIn(const DevAccount &account);

private:
    void start(const cloud::DatabaseOptions &options, bool withPresence);

    SecureStore store_;
    QUrl issuer_;
    std::unique_ptr<cloud::DocumentDatabase> db_;
    std::unique_ptr<AuthClient> auth_;
    std::unique_ptr<presence::PresenceClient> presence_;
};

// Starts an operation that answers with an error (Ok on success), with a context that lives as
// long as the wait, and waits for the answer; empty when none came in time.
std::optional<cloud::Error> awaitError(
    const std::function<void(QObject *context, std::function<void(const cloud::Error &)> done)>
        &start);

// How many listen streams `db` has opened so far; the same while one stream goes on.
quint64 listenStreamsOpened(const cloud::DocumentDatabase &db);
// How many of the listeners of `db` still wait for their first event; 0 means whatever is
// written from now on reaches them as a change.
int listenersAwaitingFirstEvent(const cloud::DocumentDatabase &db);
// Whether the database's connection is up now, as its reconnections see it.
bool connectionUp(const cloud::DocumentDatabase &db);

// The refresh token the secure store holds now (empty for none).
QString storedRefreshToken(SecureStore &store);

// The expiry ("exp", seconds since the epoch) an access token names; 0 when it names none.
qint64 expiryOf(const QString &accessToken);

// What a presence observer saw: the value's text, "(none)" for nothing there, or
// "error: <code>".
struct Observed {
    QStringList seen;
    presence::PresenceCallback callback()
    {
        return [this](const cloud::Result<presence::PresenceSnapshot> &r) {
            if (!r.ok())
                seen << QStringLiteral("error: ") + cloud::Error::codeName(r.error().code);
            else if (!r->exists)
                seen << QStringLiteral("(none)");
            else
                seen << cloud::toDebugString(r->value);
        };
    }
    QString last() const { return seen.isEmpty() ? QString() : seen.last(); }
};

// A text as the observers show it.
inline QString quoted(const QString &text)
{
    return cloud::toDebugString(cloud::Value(text));
}

} // namespace quorvina::auth::test
