// The auth client against the real server, embedded and over TCP: the whole sign-in through the
// development identity provider's page, the session across restarts, sign-out, account
// deletion, the state listener, access tokens as the document database uses them, and TLS.

#include "AuthFixture.h"
#include "QuorvinaTest.h"
#include "TestCertificates.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <optional>

using namespace quorvina::auth;
using namespace quorvina::auth::test;
using quorvina::SecureStore;
using quorvina::cloud::DocumentSnapshot;
using quorvina::cloud::Error;
using quorvina::cloud::Result;
using quorvina::cloud::ValueMap;
using Code = quorvina::cloud::Error::Code;

Q_DECLARE_METATYPE(quorvina::cloud::Error::Code)

namespace {

const DevAccount ada {QStringLiteral("ada@example.com"), QStringLiteral("Ada Lovelace"),
    QStringLiteral("https://example.com/ada.png")};
const DevAccount grace {QStringLiteral("grace@example.com"), QStringLiteral("Grace Hopper"), {}};

// Each change the listener saw: the uid, or "-" for nobody.
struct StateRecorder {
    QStringList seen;
    AuthStateCallback callback()
    {
        return [this](const std::optional<AuthUser> &user) { seen << (user ? user->uid : "-"); };
    }
};

std::optional<Error> write(
    quorvina::cloud::DocumentDatabase &db, const QString &path, const ValueMap &fields)
{
    return awaitError([&](QObject *context, AuthErrorCallback done) {
        db.document(path).set(fields, context, done);
    });
}

} // namespace

class AuthClientTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ClientApp> startApp()
    {
        QFETCH_GLOBAL(QString, mode);
        auto app = mode == QLatin1String("tcp") ? std::make_unique<ClientApp>(server_)
                                                : std::make_unique<ClientApp>(embeddedDir_.path());
        return app;
    }

private slots:
    void initTestCase_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("embedded") << QStringLiteral("embedded");
        QTest::newRow("tcp") << QStringLiteral("tcp");
    }

    void initTestCase()
    {
        QVERIFY(embeddedDir_.isValid());
        const QString problem = server_.start();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void init()
    {
        // Every test starts signed out.
        SecureStore store;
        store.remove(SecureStore::refreshTokenKey());
        QTRY_VERIFY(storedRefreshToken(store).isEmpty());
    }

    void wholeFlow()
    {
        QString firstUid;
        {
            auto app = startApp();
            QVERIFY(app->waitRestored());
            QVERIFY(!app->auth().currentUser());
            QVERIFY(app->issuer().isValid());

            const QString problem = app->signIn(ada);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            const auto user = app->auth().currentUser();
            QVERIFY(user);
            QVERIFY2(
                QRegularExpression(QStringLiteral("^[A-Za-z0-9]{28}$")).match(user->uid).hasMatch(),
                qPrintable(user->uid));
            QCOMPARE(user->email, ada.email);
            QCOMPARE(user->displayName, ada.name);
            QCOMPARE(user->photoUrl, ada.photoUrl);
            firstUid = user->uid;
            QVERIFY(!storedRefreshToken(app->store()).isEmpty());

            // The database's calls now run as this user.
            const auto written = write(app->db(), QStringLiteral("users/") + firstUid,
                {{QStringLiteral("name"), QStringLiteral("Ada")}});
            QVERIFY(written);
            QVERIFY2(written->ok(), qPrintable(written->toString()));
        }
        {
            // A restart: a new client on the same secure store and server.
            auto app = startApp();
            QVERIFY(app->auth().isRestoring());
            QVERIFY(app->waitRestored());
            const auto user = app->auth().currentUser();
            QVERIFY(user);
            QCOMPARE(user->uid, firstUid);
            QCOMPARE(user->email, ada.email);

            app->auth().signOut();
            QVERIFY(!app->auth().currentUser()); // at once
            QVERIFY(storedRefreshToken(app->store()).isEmpty());
        }
        {
            auto app = startApp();
            QVERIFY(app->waitRestored());
            QVERIFY(!app->auth().currentUser());

            // The same person gets the same account again.
            QString problem = app->signIn(ada);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            QCOMPARE(app->auth().currentUser()->uid, firstUid);

            const auto deleted = awaitError([&](QObject *context, AuthErrorCallback done) {
                app->auth().deleteAccount(context, done);
            });
            QVERIFY(deleted);
            QVERIFY2(deleted->ok(), qPrintable(deleted->toString()));
            QVERIFY(!app->auth().currentUser());
            QVERIFY(storedRefreshToken(app->store()).isEmpty());

            // After deletion the same person is somebody new.
            problem = app->signIn(ada);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            QVERIFY(app->auth().currentUser()->uid != firstUid);
            QCOMPARE(app->auth().currentUser()->email, ada.email);
        }
    }

    void stateListener()
    {
        auto app = startApp();
        QObject context;
        StateRecorder early;
        auto earlyRegistration = app->auth().addStateListener(&context, early.callback());
        // Nothing before the stored session has been looked at, and never inside the call.
        QVERIFY(early.seen.isEmpty());
        QVERIFY(app->waitRestored());
        QTRY_COMPARE(early.seen, QStringList({"-"}));

        StateRecorder late;
        auto lateRegistration = app->auth().addStateListener(&context, late.callback());
        QVERIFY(late.seen.isEmpty());
        QTRY_COMPARE(late.seen, QStringList({"-"}));

        QString problem = app->signIn(ada);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString adaUid = app->auth().currentUser()->uid;
        QTRY_COMPARE(early.seen, QStringList({"-", adaUid}));

        // Another account without signing out first: one change.
        problem = app->signIn(grace);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString graceUid = app->auth().currentUser()->uid;
        QVERIFY(graceUid != adaUid);
        QTRY_COMPARE(early.seen, QStringList({"-", adaUid, graceUid}));

        lateRegistration.remove();
        QVERIFY(!lateRegistration.isActive());
        app->auth().signOut();
        app->auth().signOut(); // no change, no call
        QTRY_COMPARE(early.seen, QStringList({"-", adaUid, graceUid, "-"}));
        QTest::qWait(100);
        QCOMPARE(early.seen.size(), 4);
        QCOMPARE(late.seen, QStringList({"-", adaUid, graceUid}));
    }

    // A listener that signs out as soon as it hears of the new user: the sign-in reports that it
    // was overtaken, and nobody is signed in.
    void signOutWhenTold()
    {
        auto app = startApp();
        QVERIFY(app->waitRestored());
        QObject context;
        bool signedOut = false;
        QObject::connect(&app->auth(), &AuthClient::currentUserChanged, &context, [&] {
            if (app->auth().currentUser() && !signedOut) {
                signedOut = true;
                app->auth().signOut();
            }
        });
        const QString problem = app->signIn(ada);
        QVERIFY(signedOut);
        QVERIFY2(problem.contains(QLatin1String("Signed out before the sign-in finished")),
            qPrintable(problem));
        QVERIFY(!app->auth().currentUser());
        QCOMPARE(storedRefreshToken(app->store()), QString());
    }

    void listenerWithoutItsContext()
    {
        auto app = startApp();
        QVERIFY(app->waitRestored());
        StateRecorder recorder;
        Registration registration;
        {
            QObject context;
            registration = app->auth().addStateListener(&context, recorder.callback());
        }
        const QString problem = app->signIn(ada);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QTest::qWait(100);
        QCOMPARE(recorder.seen, QStringList());
    }

    void unusableStoredSession()
    {
        {
            SecureStore store;
            store.write(SecureStore::refreshTokenKey(), QStringLiteral("not-a-session"));
        }
        auto app = startApp();
        StateRecorder recorder;
        QObject context;
        auto registration = app->auth().addStateListener(&context, recorder.callback());
        QVERIFY(app->waitRestored());
        QVERIFY(!app->auth().currentUser());
        QTRY_COMPARE(recorder.seen, QStringList({"-"}));
        // A first refresh that found the server unreachable keeps the stored session for a
        // retry; it goes once the server has refused it.
        QTRY_COMPARE_WITH_TIMEOUT(storedRefreshToken(app->store()), QString(), 15000);
    }

    void deleteWithoutUser()
    {
        auto app = startApp();
        QVERIFY(app->waitRestored());
        const auto result = awaitError([&](QObject *context, AuthErrorCallback done) {
            app->auth().deleteAccount(context, done);
        });
        QVERIFY(result);
        QCOMPARE(result->code, Code::Unauthenticated);
    }

    // The server's own verification table is in its tests; here the refusal reaches the caller
    // and changes nothing.
    void refusedIdTokens_data()
    {
        QTest::addColumn<QString>("idToken");
        QTest::addColumn<QString>("accessToken");
        QTest::newRow("empty") << QString() << QStringLiteral("a");
        QTest::newRow("not a token") << QStringLiteral("garbage") << QStringLiteral("a");
        QTest::newRow("unsigned") << QStringLiteral("eyJhbGciOiJub25lIn0.eyJzdWIiOiJ4In0.")
                                  << QString();
    }

    void refusedIdTokens()
    {
        QFETCH(QString, idToken);
        QFETCH(QString, accessToken);
        auto app = startApp();
        QVERIFY(app->waitRestored());
        QObject context;
        std::optional<Result<AuthUser>> result;
        StateRecorder recorder;
        auto registration = app->auth().addStateListener(&context, recorder.callback());
        app->auth().signInWithCredential(
            idToken, accessToken, &context, [&](const Result<AuthUser> &r) { result = r; });
        QTRY_VERIFY(result.has_value());
        QVERIFY(!result->ok());
        QVERIFY(!result->error().description.isEmpty());
        QVERIFY(!app->auth().currentUser());
        QCOMPARE(recorder.seen, QStringList({"-"}));
        QCOMPARE(storedRefreshToken(app->store()), QString());
    }

    // Over TCP with a server whose access tokens last two seconds: the database's calls and
    // listeners go on across expiries, through refreshes, on the listen stream they started on.
    // Expiries are whole seconds, rounded up, so a token lasts at least its lifetime.
    void expiringAccessTokens()
    {
        QFETCH_GLOBAL(QString, mode);
        if (mode != QLatin1String("tcp"))
            QSKIP("needs a server with short-lived access tokens");
        TestServer server;
        TestServer::Options options;
        options.accessTokenLifetime = std::chrono::seconds(2);
        const QString started = server.start(options);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        ClientApp app(server);
        QVERIFY(app.waitRestored());
        const QString problem = app.signIn(ada);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString path = QStringLiteral("users/") + app.auth().currentUser()->uid;

        QObject context;
        int events = 0;
        QStringList names;
        QList<Error> errors;
        auto listener = app.db().document(path).addSnapshotListener(
            &context, [&](const Result<DocumentSnapshot> &r) {
                ++events;
                if (!r.ok())
                    errors << r.error();
                else if (r->exists())
                    names
                        << r->fields().value(QStringLiteral("name")).toString().value_or(QString());
            });
        QTRY_COMPARE(events, 1);
        // A reopened stream would show nothing new to the listener: count the streams instead.
        const quint64 streams = listenStreamsOpened(app.db());
        const QString token = app.auth().accessToken();
        for (int i = 0; i < 3; ++i) {
            const qint64 expiry = expiryOf(app.auth().accessToken());
            QVERIFY(expiry > 0);
            // Past the token's expiry, as the server counts it (in whole seconds).
            QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentSecsSinceEpoch() >= expiry, 5000);
            const auto written
                = write(app.db(), path, {{QStringLiteral("name"), QStringLiteral("n%1").arg(i)}});
            QVERIFY(written);
            QVERIFY2(written->ok(), qPrintable(written->toString()));
        }
        QVERIFY(app.auth().accessToken() != token);
        QTRY_VERIFY_WITH_TIMEOUT(names.endsWith(QStringLiteral("n2")), 10000);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).toString()));
        QVERIFY(app.auth().currentUser());
        // The one stream went on under each fresh token.
        QCOMPARE(listenStreamsOpened(app.db()), streams);
    }

    // A stored session outlives a server that is away at start: no user at first, the user
    // once the server is back.
    void serverAwayAtStart()
    {
        QFETCH_GLOBAL(QString, mode);
        if (mode != QLatin1String("tcp"))
            QSKIP("stops a TCP server");
        TestServer server;
        QString problem = server.start();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QString uid;
        {
            ClientApp app(server);
            QVERIFY(app.waitRestored());
            problem = app.signIn(grace);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            uid = app.auth().currentUser()->uid;
        }
        server.stop();
        ClientApp app(server);
        QObject context;
        StateRecorder recorder;
        auto registration = app.auth().addStateListener(&context, recorder.callback());
        QVERIFY(app.waitRestored());
        QTRY_COMPARE(recorder.seen, QStringList({"-"}));
        problem = server.restart();
        if (!problem.isEmpty())
            QSKIP(qPrintable(QStringLiteral("the port was taken meanwhile: ") + problem));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.seen, QStringList({"-", uid}), 15000);
    }

    // With the server's authority the sign-in and the document calls go over TLS; with another
    // one the handshake fails and nothing goes through.
    void tls_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("the server's authority") << true;
        QTest::newRow("another authority") << false;
    }

    void tls()
    {
        QFETCH_GLOBAL(QString, mode);
        if (mode != QLatin1String("tcp"))
            QSKIP("TLS is for a remote server");
        QFETCH(bool, trusted);
        QTemporaryDir files;
        QVERIFY(files.isValid());
        quorvina::testing::TestCertificates::make().writeTo(files.path().toStdString());
        QTemporaryDir others;
        QVERIFY(others.isValid());
        quorvina::testing::TestCertificates::make().writeTo(others.path().toStdString());
        TestServer server;
        TestServer::Options options;
        options.tlsCertificateChain = files.filePath(QStringLiteral("server.pem"));
        options.tlsPrivateKey = files.filePath(QStringLiteral("server-key.pem"));
        QString problem = server.start(options);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        ClientApp app(server.address(), server.issuer(), false,
            (trusted ? files : others).filePath(QStringLiteral("ca.pem")));
        QVERIFY(app.waitRestored());
        problem = app.signIn(ada);
        if (!trusted) {
            QVERIFY2(problem.startsWith(QStringLiteral("the auth service refused")),
                qPrintable(problem));
            QVERIFY(!app.auth().currentUser());
            const auto read = write(app.db(), QStringLiteral("users/nobody"), {});
            QVERIFY(read);
            QCOMPARE(read->code, Code::Unavailable);
            return;
        }
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString uid = app.auth().currentUser()->uid;
        const auto written = write(app.db(), QStringLiteral("users/") + uid,
            {{QStringLiteral("name"), QStringLiteral("Ada")}});
        QVERIFY(written);
        QVERIFY2(written->ok(), qPrintable(written->toString()));
    }

    // Without authorities of its own the client speaks plain text to a loopback server only;
    // to any other address it insists on TLS, so a plain-text server there is not reached.
    void plainTextOnlyToLoopback_data()
    {
        QTest::addColumn<bool>("loopback");
        QTest::newRow("loopback") << true;
        QTest::newRow("this machine's network address") << false;
    }

    void plainTextOnlyToLoopback()
    {
        QFETCH_GLOBAL(QString, mode);
        if (mode != QLatin1String("tcp"))
            QSKIP("for a remote server");
        QFETCH(bool, loopback);
        QHostAddress host(QHostAddress::LocalHost);
        if (!loopback) {
            host = QHostAddress();
            for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
                if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol) {
                    host = address;
                    break;
                }
            }
            if (host.isNull())
                QSKIP("this machine has no network address but loopback");
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        quorvina::server::ServerOptions options;
        options.dataDir = dir.path().toStdString();
        options.listenAddress = "0.0.0.0:0";
        options.insecureListen = true;
        options.devIdentity = true;
        options.oauthClientId = kClientId.toStdString();
        std::string error;
        const auto server = quorvina::server::Server::start(options, &error);
        QVERIFY2(server, error.c_str());

        ClientApp app(QStringLiteral("%1:%2").arg(host.toString()).arg(server->port()),
            QUrl(QString::fromStdString(server->devIdentityIssuer())));
        QVERIFY(app.waitRestored());
        const QString problem = app.signIn(ada);
        if (loopback)
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        else
            QVERIFY2(problem.startsWith(QStringLiteral("the auth service refused")),
                qPrintable(problem));
    }

    // Run by tst_auth_client_keyring inside a private D-Bus session with a real keyring.
    void restartWithSecretService()
    {
        SecureStore probe;
        QTRY_VERIFY(probe.backend() != SecureStore::Backend::Probing);
        if (!qEnvironmentVariableIsSet("QUORVINA_TEST_SECRET_SERVICE"))
            QSKIP("tst_auth_client_keyring runs this with a real secret service");
        QCOMPARE(probe.backend(), SecureStore::Backend::SecretService);
        QString uid;
        {
            auto app = startApp();
            QVERIFY(app->waitRestored());
            const QString problem = app->signIn(grace);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            uid = app->auth().currentUser()->uid;
        }
        auto app = startApp();
        QVERIFY(app->waitRestored());
        QVERIFY(app->auth().currentUser());
        QCOMPARE(app->auth().currentUser()->uid, uid);
        app->auth().signOut();
        QCOMPARE(storedRefreshToken(app->store()), QString());
    }

private:
    QTemporaryDir embeddedDir_;
    TestServer server_;
};

QUORVINA_TEST_MAIN(AuthClientTest)
#include "tst_auth_client.moc"
