// Presence as the window sets it up: nothing without a user; otherwise "online" at status/<uid>
// on every connection, with "offline" left with the server for when that connection ends.

#include "AppFixture.h"
#include "QuorvinaTest.h"

#include "app/PresenceManager.h"

#include <QProcess>

#include <optional>

using namespace quorvina::auth::test;
using quorvina::AppServices;
using quorvina::AppServicesOptions;
using quorvina::PresenceManager;
using quorvina::cloud::DatabaseOptions;
using quorvina::cloud::Error;
using quorvina::cloud::Result;
using quorvina::cloud::Value;
using quorvina::presence::PresenceClient;
using quorvina::presence::PresenceSnapshot;
using quorvina::test::TestApp;

namespace {

const DevAccount ada {QStringLiteral("ada@example.com"), QStringLiteral("Ada"), {}};
const DevAccount grace {QStringLiteral("grace@example.com"), QStringLiteral("Grace"), {}};

// A write acknowledged by the server: everything the client sent before it has been applied.
bool roundTrip(PresenceClient &presence, const QString &path, const Value &value)
{
    QObject context;
    std::optional<Error> result;
    presence.setValue(path, value, &context, [&result](const Error &e) { result = e; });
    return QTest::qWaitFor([&result] { return result.has_value(); }, 10000) && result->ok();
}

} // namespace

class PresenceManagerTest : public QObject {
    Q_OBJECT

private slots:
    // Set up before anyone signs in: the later sign-in and connection write nothing.
    void nobodySignedIn()
    {
        TestApp app;
        QVERIFY(app.waitRestored());
        QVERIFY(app.uid().isEmpty());
        PresenceManager manager(app.services());
        manager.setupPresence();

        const QString problem = app.signIn(ada);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        PresenceClient &presence = app.services().presence();
        QObject context;
        Observed connected;
        auto connectedRegistration
            = presence.observe(PresenceClient::connectedPath(), &context, connected.callback());
        QTRY_COMPARE(connected.last(), QStringLiteral("true"));

        const QString status = QStringLiteral("status/") + app.uid();
        Observed observed;
        auto registration = presence.observe(status, &context, observed.callback());
        // Sent after anything the manager would have written on connecting.
        QVERIFY(roundTrip(presence, QStringLiteral("status/") + app.uid(), Value()));
        QCOMPARE(observed.seen.value(0), QStringLiteral("(none)"));
        QVERIFY2(!observed.seen.contains(quoted("online")), qPrintable(observed.seen.join(", ")));
    }

    // Embedded: "online" once set up, and the "offline" it registered is what the server
    // writes when the application stops.
    void onlineThenOfflineAtStop()
    {
        TestApp app;
        QVERIFY(app.waitRestored());
        const QString problem = app.signIn(ada);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString uid = app.uid();
        const QString status = QStringLiteral("status/") + uid;
        {
            PresenceManager manager(app.services());
            manager.setupPresence();
            QObject context;
            Observed observed;
            auto registration
                = app.services().presence().observe(status, &context, observed.callback());
            QTRY_COMPARE(observed.last(), quoted("online"));
        }

        app.restart();
        QVERIFY(app.waitRestored());
        if (app.uid().isEmpty()) {
            const QString again = app.signIn(ada);
            QVERIFY2(again.isEmpty(), qPrintable(again));
        }
        QCOMPARE(app.uid(), uid);
        QObject context;
        Observed observed;
        auto registration
            = app.services().presence().observe(status, &context, observed.callback());
        QTRY_COMPARE(observed.last(), quoted("offline"));
    }

    // Over loopback, where the connection can drop: each reconnection writes "online" again
    // after registering "offline" anew, and the observation outlives a sign-out.
    void reconnections()
    {
        TestServer server;
        QString problem = server.start();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        AppServicesOptions options;
        options.database = DatabaseOptions::remote(server.address());
        options.database.oauthClientId = kClientId;
        options.oauthClientId = kClientId;
        AppServices services(options);
        QTRY_VERIFY(!services.auth().isRestoring());
        problem = signInThroughBrowser(services.auth(), server.issuer(), kClientId, ada);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString uid = services.auth().currentUser()->uid;

        PresenceManager manager(services);
        manager.setupPresence();
        // Observations are sent again on each new connection before it counts as up, so this
        // one sees what the server holds before the manager writes.
        QObject context;
        Observed observed;
        auto registration = services.presence().observe(
            QStringLiteral("status/") + uid, &context, observed.callback());
        QTRY_COMPARE(observed.last(), quoted("online"));

        // The restarted server first writes what the lost connection left behind.
        qsizetype seen = observed.seen.size();
        server.stop();
        QTRY_VERIFY(!services.presence().isConnected());
        problem = server.restart();
        if (!problem.isEmpty())
            QSKIP(qPrintable(QStringLiteral("the port was taken meanwhile: ") + problem));
        QTRY_COMPARE_WITH_TIMEOUT(
            observed.seen.mid(seen), QStringList({quoted("offline"), quoted("online")}), 15000);

        // Only a registration made on the new connection can write "offline" at sign-out; the
        // observation still writes for that uid once the user is back.
        seen = observed.seen.size();
        services.auth().signOut();
        QTRY_VERIFY(!services.presence().isConnected());
        problem = signInThroughBrowser(services.auth(), server.issuer(), kClientId, ada);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(services.auth().currentUser()->uid, uid);
        QTRY_COMPARE(observed.seen.mid(seen), QStringList({quoted("offline"), quoted("online")}));
    }

    // A process that dies without a word leaves "offline" behind: the registration was in place
    // by the time "online" could be read.
    void offlineWhenTheProcessIsKilled()
    {
        TestServer server;
        const QString started = server.start();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        ClientApp watcher(server, true);
        QVERIFY(watcher.waitRestored());
        const QString problem = watcher.signIn(grace);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QStringLiteral(QUORVINA_PRESENCE_MANAGER_HELPER),
            {server.address(), server.issuer().toString(), ada.email});
        QVERIFY2(helper.waitForStarted(), qPrintable(helper.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(
            helper.canReadLine() || helper.state() != QProcess::Running, 20000);
        const QString line = QString::fromUtf8(helper.readLine()).trimmed();
        QVERIFY2(line.startsWith(QLatin1String("ready ")), qPrintable(line));

        QObject context;
        Observed observed;
        auto registration = watcher.presence().observe(
            QStringLiteral("status/") + line.mid(6), &context, observed.callback());
        QTRY_COMPARE(observed.last(), quoted("online"));
        helper.kill(); // SIGKILL: no goodbye on the connection
        QVERIFY(helper.waitForFinished());
        QTRY_COMPARE_WITH_TIMEOUT(observed.last(), quoted("offline"), 10000);
    }
};

QUORVINA_TEST_MAIN(PresenceManagerTest)
#include "tst_presencemanager.moc"
