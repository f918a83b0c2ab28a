/*
 * Starts the loopback server and the client objects that the auth tests use, and reads a
 * database's internal state for assertions. TestServer keeps its options and temporary folder, so
 * restart can bring a server back on the same data and port. ClientApp builds the database, then
 * the auth client on it, then optionally presence, and tears them down in reverse order. The free
 * functions wait on asynchronous callbacks with QTest::qWaitFor and turn a timeout into an empty
 * or placeholder result.
 */
#include "AuthFixture.h"

#include "platform/cloud/detail/Access.h"
#include "platform/cloud/detail/Core.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <optional>

namespace quorvina::auth::test {

QString TestServer::start(const Options &options)
{
    if (!dir_.isValid())
        return QStringLiteral("no temporary folder");
    options_ = options;
    return restart();
}

QString TestServer::restart()
{
    // The old server is dropped first, so that it gives up the port and data folder before the new
    // one takes them.
    server_.reset();
    server::ServerOptions o;
    o.dataDir = dir_.path().toStdString();
    o.listenAddress = "127.0.0.1:" + std::to_string(options_.port);
    o.devIdentity = true;
    o.oauthClientId = kClientId.toStdString();
    o.accessTokenLifetime = options_.accessTokenLifetime;
    o.presenceKeepAlive = options_.presenceKeepAlive;
    o.tlsCertificateChain = options_.tlsCertificateChain.toStdString();
    o.tlsPrivateKey = options_.tlsPrivateKey.toStdString();
    for (const QString &administrator : options_.administrators)
        o.administrators.push_back(administrator.toStdString());
    std::string error;
    server_ = server::Server::start(o, &error);
    if (!server_)
        return QString::fromStdString(error);
    // With port 0 the server picks a port; writing it back makes a later restart and address() use
    // that same port.
    options_.port = server_->port();
    return {};
}

QUrl TestServer::issuer() const
{
    return server_ ? QUrl(QString::fromStdString(server_->devIdentityIssuer())) : QUrl();
}

ClientApp::ClientApp(const QString &dataDir, bool withPresence)
{
    auto options = cloud::DatabaseOptions::embedded(dataDir);
    options.oauthClientId = kClientId;
    start(options, withPresence);
    // An embedded database reports its own development issuer, while the remote constructors are
    // handed one.
    issuer_ = QUrl(db_->developmentIssuer());
}

ClientApp::ClientApp(const TestServer &server, bool withPresence)
    : ClientApp(server.address(), server.issuer(), withPresence)
{ }

ClientApp::ClientApp(
    const QString &address, const QUrl &issuer, bool withPresence, const QString &caFile)
{
    start(cloud::DatabaseOptions::remote(address, caFile), withPresence);
    issuer_ = issuer;
}

void ClientApp::start(const cloud::DatabaseOptions &options, bool withPresence)
{
    // The order matters: AuthClient takes the database and the store by reference, and
    // PresenceClient takes both the database and the auth client.
    db_ = std::make_unique<cloud::DocumentDatabase>(options);
    auth_ = std::make_unique<AuthClient>(*db_, store_);
    if (withPresence)
        presence_ = std::make_unique<presence::PresenceClient>(*db_, *auth_);
}

ClientApp::~ClientApp()
{
    // In the application's order: the clients of the connection before the connection.
    presence_.reset();
    auth_.reset();
    db_.reset();
}

bool ClientApp::waitRestored(int timeoutMs)
{
    return QTest::qWaitFor([this] { return !auth_->isRestoring(); }, timeoutMs);
}

QString ClientApp::signIn(const DevAccount &account)
{
    return signInThroughBrowser(*auth_, issuer_, kClientId, account);
}

std::optional<cloud::Error> awaitError(
    const std::function<void(QObject *context, std::function<void(const cloud::Error &)> done)>
        &start)
{
    QObject context;
    std::optional<cloud::Error> result;
    // The callback writes into a local that outlives the wait. The wait's own result is ignored
    // because an empty optional already says that nothing came within 10 seconds.
    start(&context, [&result](const cloud::Error &e) { result = e; });
    (void)QTest::qWaitFor([&result] { return result.has_value(); }, 10000);
    return result;
}

quint64 listenStreamsOpened(const cloud::DocumentDatabase &db)
{
    const auto &core = cloud::detail::Access::core(db);
    // Without a core, the counters read 0 and the connection reads as down.
    return core ? core->listenStreamsOpened() : 0;
}

int listenersAwaitingFirstEvent(const cloud::DocumentDatabase &db)
{
    const auto &core = cloud::detail::Access::core(db);
    return core ? core->listenersAwaitingFirstEvent() : 0;
}

bool connectionUp(const cloud::DocumentDatabase &db)
{
    const auto &core = cloud::detail::Access::core(db);
    return core && core->connectionUp();
}

QString storedRefreshToken(SecureStore &store)
{
    QObject context;
    std::optional<SecureStoreResult> result;
    store.read(SecureStore::refreshTokenKey(), &context,
        [&result](const SecureStoreResult &r) { result = r; });
    if (!QTest::qWaitFor([&result] { return result.has_value(); }, 10000))
        return QStringLiteral("(no answer from the secure store)");
    return result->text;
}

qint64 expiryOf(const QString &accessToken)
{
    // The claims are the second dot-separated part, encoded in base64url without padding; for
    // "h.p.s" it decodes "p", and a token with no dots or no "exp" yields 0.
    const QByteArray claims = QByteArray::fromBase64(accessToken.section(u'.', 1, 1).toLatin1(),
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QJsonDocument::fromJson(claims).object().value(QStringLiteral("exp")).toInteger();
}

} // namespace quorvina::auth::test
