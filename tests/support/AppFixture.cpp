/*
 * Test helpers that turn the application's asynchronous cloud and sign-in calls into blocking ones
 * by spinning the event loop with QTest::qWaitFor until a callback has filled an optional, and
 * TestApp, which builds an AppServices from options kept in options_ and makes it the current one.
 * A test first constructs TestApp (embedded, from a configuration, or against a test server),
 * waits for session restore, then signs in. The free functions then read and write through that
 * app's database.
 */
#include "AppFixture.h"

#include "model/GroupChannel.h"
#include "model/StoredDocuments.h"
#include "platform/config/AppConfiguration.h"
#include "server/devsignin/DevSignIn.h"

#include <QTest>

#include <optional>

namespace quorvina::test {

// Runs the given write with a stack context object and a callback that records success, waiting up
// to ten seconds. Returns false on a timeout as well as on a reported error; only the error is
// logged.
bool waitWrite(const std::function<void(QObject *, cloud::WriteCallback)> &write)
{
    std::optional<bool> ok;
    QObject context;
    write(&context, [&ok](const cloud::Error &e) {
        ok = e.ok();
        if (!e.ok())
            qWarning() << "write failed:" << e.toString();
    });
    return QTest::qWaitFor([&ok] { return ok.has_value(); }, 10000) && *ok;
}

QString createGroup(TestApp &owner, const QString &name)
{
    model::GroupChannel group;
    group.name = name;
    group.operatorId = owner.uid();
    group.members = {owner.uid()};
    group.roles = QMap<QString, QString> {{owner.uid(), QStringLiteral("Operator")}};
    group.mutedUsers = QMap<QString, QDateTime>();
    group.pendingRequests = QStringList();
    QString id;
    // The id comes from the reference that add() returns, so it is set before the callback runs. A
    // failed write still yields an empty string.
    const bool ok = waitWrite([&](QObject *context, cloud::WriteCallback callback) {
        id = owner.db()
                 .collection(model::collections::groups)
                 .add(group.encode(), context, std::move(callback))
                 .id();
    });
    return ok ? id : QString();
}

// A document that does not exist still comes back as a snapshot, which callers test with exists().
// Only a timeout or a failed read gives nullopt.
std::optional<cloud::DocumentSnapshot> readDocument(TestApp &app, const QString &path)
{
    std::optional<cloud::Result<cloud::DocumentSnapshot>> result;
    QObject context;
    app.db().document(path).get(
        &context, [&result](const cloud::Result<cloud::DocumentSnapshot> &r) { result = r; });
    if (!QTest::qWaitFor([&result] { return result.has_value(); }, 10000)) {
        qWarning() << "no answer reading" << path;
        return std::nullopt;
    }
    if (!result->ok()) {
        qWarning() << "reading" << path << "failed:" << result->error().toString();
        return std::nullopt;
    }
    // The outer dereference unwraps the optional and the inner one unwraps the Result.
    return **result;
}

std::vector<std::unique_ptr<TestApp>> signedInApps(
    const auth::test::TestServer &server, const QStringList &names)
{
    std::vector<std::unique_ptr<TestApp>> apps;
    for (const QString &name : names) {
        auto app = std::make_unique<TestApp>(server);
        const QString problem = app->waitRestored()
            ? app->signInWithDevToken({name.toLower() + QStringLiteral("@example.com"), name, {}})
            : QStringLiteral("the stored session was not restored in time");
        if (!problem.isEmpty()) {
            qWarning() << "sign-in of" << name << "failed:" << problem;
            // The first failure returns an empty vector and drops the apps already signed in, so
            // callers only need to check the size.
            return {};
        }
        apps.push_back(std::move(app));
    }
    return apps;
}

TestApp::TestApp()
{
    // The embedded database lives in the app's own directory. With issuer_ left empty, sign-in
    // falls back to the database's development issuer.
    options_.database = cloud::DatabaseOptions::embedded(dir_.path());
    options_.database.oauthClientId = auth::test::kClientId;
    options_.oauthClientId = auth::test::kClientId;
    start();
}

TestApp::TestApp(const AppConfiguration &configuration) : clientId_(configuration.oauthClientId)
{
    options_ = AppServicesOptions::fromConfiguration(configuration, dir_.path());
    start();
}

TestApp::TestApp(const auth::test::TestServer &server)
    : TestApp(server.address(), server.issuer(), auth::test::kClientId)
{ }

TestApp::TestApp(const QString &address, const QUrl &issuer, const QString &clientId)
    : issuer_(issuer), clientId_(clientId)
{
    options_.database = cloud::DatabaseOptions::remote(address);
    options_.oauthClientId = clientId_;
    options_.signIn = auth::GoogleSignInOptions::forIssuer(issuer_, clientId_);
    // The applications of one process share the secure store: each starts signed out rather
    // than take over the session that another stored there.
    SecureStore store;
    QObject context;
    std::optional<SecureStoreResult> removed;
    store.remove(SecureStore::refreshTokenKey(), &context,
        [&removed](const SecureStoreResult &result) { removed = result; });
    // Going on with another test's session would fail much later and far from the cause.
    if (!QTest::qWaitFor([&removed] { return removed.has_value(); }, 10000) || !removed->ok())
        qFatal("the secure store did not clear the stored session");
    start();
}

TestApp::~TestApp()
{
    AppServices::setCurrent(nullptr);
}

void TestApp::start()
{
    services_ = std::make_unique<AppServices>(options_);
    // Every construction and restart makes this instance current. The destructor clears the
    // current pointer unconditionally, so a test that still uses another app sets it back itself.
    AppServices::setCurrent(services_.get());
}

void TestApp::restart()
{
    // The old services are destroyed before the new ones are created from the same options.
    services_.reset();
    start();
}

QString TestApp::uid() const
{
    const auto user = services_->auth().currentUser();
    // Returns an empty string when nobody is signed in.
    return user ? user->uid : QString();
}

bool TestApp::waitRestored(int timeoutMs)
{
    return QTest::qWaitFor([this] { return !auth().isRestoring(); }, timeoutMs);
}

QString TestApp::signIn(const DevAccount &account)
{
    const QUrl issuer = issuer_.isEmpty() ? QUrl(db().developmentIssuer()) : issuer_;
    return auth::test::signInThroughBrowser(auth(), issuer, clientId_, account);
}

// The dev flow runs in two steps: first it obtains an authorisation code, then it redeems that
// code with a fixed verifier and redirect. The returned ID token, and the access token or an empty
// one if none came back, are then handed to the auth service. An empty result means success; any
// other text describes the step that failed.
QString TestApp::signInWithDevToken(const DevAccount &account)
{
    const std::string issuer
        = (issuer_.isEmpty() ? QUrl(db().developmentIssuer()) : issuer_).toString().toStdString();
    devsignin::AuthorizeRequest request;
    request.clientId = clientId_.toStdString();
    const auto steps = devsignin::requestAuthorizationCode(issuer,
        {account.email.toStdString(), account.name.toStdString(), account.photoUrl.toStdString()},
        request);
    if (!steps.code)
        return QStringLiteral("no authorisation code (page status %1)").arg(steps.page.status);
    const auto answer = devsignin::redeemCode(
        issuer, *steps.code, devsignin::kVerifier, devsignin::kRedirect, request.clientId);
    const auto json = answer.json();
    if (!json.is_object() || !json.contains("id_token"))
        return QStringLiteral("no ID token (status %1)").arg(answer.status);
    QObject context;
    std::optional<QString> problem;
    auth().signInWithCredential(QString::fromStdString(json["id_token"].get<std::string>()),
        QString::fromStdString(json.value("access_token", std::string())), &context,
        [&problem](const cloud::Result<auth::AuthUser> &user) {
            problem = user.ok() ? QString() : user.error().toString();
        });
    if (!QTest::qWaitFor([&problem] { return problem.has_value(); }, 15000))
        return QStringLiteral("no answer from the auth service in time");
    return *problem;
}

void TestApp::answerNextSignIn(const DevAccount &account, auth::test::DevBrowser::Action action)
{
    // The browser is kept as a member so that the opener installed below has an owner after this
    // call returns. A later call replaces it.
    browser_ = std::make_unique<auth::test::DevBrowser>(account, action);
    services_->googleSignIn().setBrowserOpener(browser_->opener());
}

} // namespace quorvina::test
