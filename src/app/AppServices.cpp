/*
 * Builds the application's platform clients from the configuration and keeps track of the instance
 * currently installed. fromConfiguration chooses an embedded database in a data folder or a remote
 * server with Google sign-in options; the constructor then creates the database, the session and
 * presence clients over it, and the sign-in client, and the destructor takes them down in reverse.
 */
#include "app/AppServices.h"

#include "platform/config/AppConfiguration.h"

#include <QDir>
#include <QStandardPaths>

namespace quorvina {

namespace {
// A QPointer, so current() returns null once the installed instance is destroyed, even without
// setCurrent(nullptr).
QPointer<AppServices> g_current;
}

AppServicesOptions AppServicesOptions::fromConfiguration(
    const AppConfiguration &configuration, const QString &dataDir)
{
    AppServicesOptions o;
    o.oauthClientId = configuration.oauthClientId;
    // Embedded: the client ID and administrators go to the server itself, and signIn stays empty
    // so the constructor picks the provider.
    if (configuration.usesEmbeddedServer()) {
        o.database = cloud::DatabaseOptions::embedded(dataDir);
        o.database.oauthClientId = configuration.oauthClientId;
        o.database.administrators = configuration.administrators;
    } else {
        o.database = cloud::DatabaseOptions::remote(
            configuration.server->toString(), configuration.serverCaFile);
        o.signIn = auth::GoogleSignInOptions::fromConfiguration(configuration);
    }
    return o;
}

QString AppServicesOptions::defaultDataDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("database"));
}

AppServices::AppServices(const AppServicesOptions &options, QObject *parent)
    : QObject(parent), db_(std::make_unique<cloud::DocumentDatabase>(options.database))
{
    auth_ = std::make_unique<auth::AuthClient>(*db_, store_);
    presence_ = std::make_unique<presence::PresenceClient>(*db_, *auth_);
    auto signIn = options.signIn;
    if (!signIn) {
        // The embedded server signs people in through its own development provider.
        const QUrl issuer(db_->developmentIssuer());
        // The embedded server's development issuer when it reports one, else Google, both with the
        // configured client ID.
        signIn = issuer.isEmpty()
            ? auth::GoogleSignInOptions::google(options.oauthClientId)
            : auth::GoogleSignInOptions::forIssuer(issuer, options.oauthClientId);
    }
    // An empty client ID still builds the sign-in client; only this flag records that it has none.
    signInConfigured_ = !signIn->clientId.isEmpty();
    googleSignIn_ = std::make_unique<auth::GoogleSignIn>(*signIn);
}

AppServices::~AppServices()
{
    // The clients of the connection go before the connection.
    googleSignIn_.reset();
    presence_.reset();
    auth_.reset();
    db_.reset();
}

AppServices *AppServices::current()
{
    return g_current.data();
}

QString AppServices::signedInUid(const AppServices *services)
{
    if (!services)
        return {};
    const auto user = services->auth_->currentUser();
    return user ? user->uid : QString();
}

void AppServices::setCurrent(AppServices *services)
{
    g_current = services;
}

} // namespace quorvina
