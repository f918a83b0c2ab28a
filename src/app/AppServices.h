#pragma once

#include "platform/auth/AuthClient.h"
#include "platform/auth/GoogleSignIn.h"
#include "platform/cloud/DocumentDatabase.h"
#include "platform/presence/PresenceClient.h"
#include "platform/secure/SecureStore.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace quorvina {

struct AppConfiguration;

struct AppServicesOptions {
    cloud::DatabaseOptions database;
    // None: the embedded server's development identity provider when embedded, else Google.
    std::optional<auth::GoogleSignInOptions> signIn;
    QString oauthClientId;

    // What the configuration asks for; the embedded server keeps its data in `dataDir`.
    static AppServicesOptions fromConfiguration(
        const AppConfiguration &configuration, const QString &dataDir);
    // The folder the embedded server uses when nothing else is said.
    static QString defaultDataDir();
};

// The platform clients the application runs on, made once at start and shared by every view
// model: the document database, the session, presence, Google sign-in and the secure store.
// Main-thread only. View models made from QML take current(); tests make their own and install
// it, so the screens run against a temporary server.
class AppServices : public QObject {
    Q_OBJECT
public:
    explicit AppServices(const AppServicesOptions &options, QObject *parent = nullptr);
    ~AppServices() override;

    cloud::DocumentDatabase &db() { return *db_; }
    auth::AuthClient &auth() { return *auth_; }
    presence::PresenceClient &presence() { return *presence_; }
    auth::GoogleSignIn &googleSignIn() { return *googleSignIn_; }
    SecureStore &secureStore() { return store_; }
    // Whether the sign-in client has what it needs (a client ID).
    bool signInConfigured() const { return signInConfigured_; }

    // The instance installed last that still exists; null when there is none.
    static AppServices *current();
    static void setCurrent(AppServices *services);
    // The uid signed in on `services` at this moment; empty without services or a user.
    static QString signedInUid(const AppServices *services);

private:
    SecureStore store_;
    std::unique_ptr<cloud::DocumentDatabase> db_;
    std::unique_ptr<auth::AuthClient> auth_;
    std::unique_ptr<presence::PresenceClient> presence_;
    std::unique_ptr<auth::GoogleSignIn> googleSignIn_;
    bool signInConfigured_ = false;
};

} // namespace quorvina
