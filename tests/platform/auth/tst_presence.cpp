// The presence client against the real server: values and observation, on-disconnect values
// written when a client's process dies or signs out, and ".info/connected", observations and
// the document listeners across a server restart, and reopening streams at once only while the
// connection is down.

#include "AuthFixture.h"
#include "platform/cloud/detail/Reconnect.h"
#include "QuorvinaTest.h"

#include <QDateTime>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <grpc/support/log.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

using namespace quorvina::auth::test;
using quorvina::SecureStore;
using quorvina::cloud::Error;
using quorvina::cloud::FieldValue;
using quorvina::cloud::Result;
using quorvina::cloud::Value;
using quorvina::cloud::ValueMap;
using quorvina::presence::PresenceClient;
using quorvina::presence::PresenceSnapshot;
using Code = quorvina::cloud::Error::Code;

// Exercises PresenceClient through AuthFixture's ClientApp against a TestServer. server_ is
// started once for the slots that share it; slots that need other token lifetimes, a stop or a
// restart start a server of their own. Each slot creates clients, signs in a DevAccount, and then
// observes or writes presence paths through callbacks tied to a context QObject. Observed collects
// what an observation delivers as strings, and awaitError waits for a call's Error. Other slots
// kill a helper process, shorten token lifetimes, restart the server, or drive a Reconnector
// directly while GrpcLogCapture records gRPC's log.
Q_DECLARE_METATYPE(quorvina::cloud::Error::Code)
Q_DECLARE_METATYPE(quorvina::cloud::Value)

namespace {

// What gRPC logs while it lives. Its default log cannot be put back, so ours stays and writes
// to stderr as that one does.
class GrpcLogCapture {
public:
    // Starting a capture clears whatever an earlier capture kept.
    GrpcLogCapture()
    {
        std::lock_guard lock(state().mutex);
        state().active = true;
        state().lines.clear();
        // The lambda has no captures because gpr_set_log_function takes a plain function pointer,
        // so it reaches the lines only through the static state.
        gpr_set_log_function([](gpr_log_func_args *args) {
            {
                std::lock_guard lock(state().mutex);
                // Once the capture object is gone, active is false and no more lines are kept, but
                // stderr still gets every line.
                if (state().active)
                    state().lines << QString::fromUtf8(args->message);
            }
            std::fprintf(stderr, "%s %s:%d] %s\n", gpr_log_severity_string(args->severity),
                args->file, args->line, args->message);
        });
    }
    // Only turns collection off; the log function stays installed.
    ~GrpcLogCapture()
    {
        std::lock_guard lock(state().mutex);
        state().active = false;
    }
    // Returns a copy taken under the lock, because the log function can run on other threads at
    // the same time.
    QStringList lines() const
    {
        std::lock_guard lock(state().mutex);
        return state().lines;
    }

private:
    struct State {
        std::mutex mutex;
        bool active = false;
        QStringList lines;
    };
    // A function-local static, so the state exists before the first capture and outlives every
    // capture, for log calls that arrive later.
    static State &state()
    {
        static State s;
        return s;
    }
};

// Two accounts, so the watcher and the writer in one slot are different users.
const DevAccount ada {QStringLiteral("ada@example.com"), QStringLiteral("Ada"), {}};
const DevAccount grace {QStringLiteral("grace@example.com"), QStringLiteral("Grace"), {}};

} // namespace

// The slots that need no server of their own share server_ and embeddedDir_.
class PresenceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(embeddedDir_.isValid());
        // start returns an empty string on success and a description of the problem otherwise.
        const QString problem = server_.start();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // Every slot starts signed out: the refresh token stored by an earlier slot is removed, and
    // QTRY allows for the removal to show up only later.
    void init()
    {
        SecureStore store;
        store.remove(SecureStore::refreshTokenKey());
        QTRY_VERIFY(storedRefreshToken(store).isEmpty());
    }

    void valuesAndObservation_data()
    {
        QTest::addColumn<bool>("embedded");
        QTest::newRow("embedded") << true;
        QTest::newRow("tcp") << false;
    }

    void valuesAndObservation()
    {
        QFETCH(bool, embedded);
        // The embedded row runs the server in process on embeddedDir_; the tcp row connects to
        // server_.
        auto app = embedded ? std::make_unique<ClientApp>(embeddedDir_.path(), true)
                            : std::make_unique<ClientApp>(server_, true);
        QVERIFY(app->waitRestored());
        QObject context;
        Observed connected;
        auto connectedRegistration = app->presence().observe(
            PresenceClient::connectedPath(), &context, connected.callback());
        // While signed out, the first thing .info/connected reports is false.
        QTRY_COMPARE(connected.seen, QStringList({"false"}));

        const QString problem = app->signIn(ada);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // It turns true only after sign-in.
        QTRY_COMPARE(connected.seen, QStringList({"false", "true"}));
        QVERIFY(app->presence().isConnected());

        const auto status
            = app->presence().reference(QStringLiteral("status/") + app->auth().currentUser()->uid);
        Observed observed;
        auto registration = status.observe(&context, observed.callback());
        // A path that holds no value is reported first as (none).
        QTRY_COMPARE(observed.seen, QStringList({"(none)"}));

        auto written = awaitError(
            [&](QObject *c, auto done) { status.setValue(QStringLiteral("online"), c, done); });
        QVERIFY(written);
        QVERIFY2(written->ok(), qPrintable(written->toString()));
        QTRY_COMPARE(observed.seen, QStringList({"(none)", quoted("online")}));

        // The same value again is no change.
        written = awaitError(
            [&](QObject *c, auto done) { status.setValue(QStringLiteral("online"), c, done); });
        QVERIFY(written && written->ok());
        const ValueMap map {{QStringLiteral("state"), QStringLiteral("away")}};
        written = awaitError([&](QObject *c, auto done) { status.setValue(map, c, done); });
        QVERIFY(written && written->ok());
        written = awaitError([&](QObject *c, auto done) { status.setValue(Value(), c, done); });
        QVERIFY(written && written->ok());
        // Only three changes follow the first (none): the repeated online gives no callback, the
        // map shows in its debug form, and writing an empty Value takes the path back to (none).
        QTRY_COMPARE(observed.seen,
            QStringList({"(none)", quoted("online"), quorvina::cloud::toDebugString(Value(map)),
                "(none)"}));

        // After remove, a later write must reach no callback; 100 ms gives it time to arrive if it
        // were going to.
        registration.remove();
        written = awaitError(
            [&](QObject *c, auto done) { status.setValue(QStringLiteral("back"), c, done); });
        QVERIFY(written && written->ok());
        QTest::qWait(100);
        QCOMPARE(observed.seen.size(), 4);
    }

    void refusedWrites_data()
    {
        QTest::addColumn<QString>("path"); // "ME" stands for the signed-in uid
        QTest::addColumn<Value>("value");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<Code>("code");

        QTest::newRow("someone else's status")
            << "status/someoneElse0000000000000000" << Value("x") << true << Code::PermissionDenied;
        // serverTimestamp markers are refused for presence writes, both at the top level and
        // nested in a map.
        QTest::newRow("write marker")
            << "status/ME" << FieldValue::serverTimestamp() << true << Code::InvalidArgument;
        QTest::newRow("marker inside a map")
            << "status/ME"
            << Value(ValueMap {{QStringLiteral("at"), FieldValue::serverTimestamp()}}) << true
            << Code::InvalidArgument;
        // .info/connected belongs to the client and cannot be written.
        QTest::newRow("the client's own path")
            << ".info/connected" << Value(true) << true << Code::InvalidArgument;
        QTest::newRow("empty segment")
            << "status//ME" << Value("x") << true << Code::InvalidArgument;
        // While signed out, the owner of the path does not matter: the write is refused as
        // Unauthenticated, not PermissionDenied.
        QTest::newRow("signed out")
            << "status/anyone" << Value("x") << false << Code::Unauthenticated;
    }

    void refusedWrites()
    {
        QFETCH(QString, path);
        QFETCH(Value, value);
        QFETCH(bool, signedIn);
        QFETCH(Code, code);
        ClientApp app(server_, true);
        QVERIFY(app.waitRestored());
        if (signedIn) {
            const QString problem = app.signIn(grace);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            // ME becomes the signed-in uid; the signed-out row has no ME to replace.
            path.replace(QLatin1String("ME"), app.auth().currentUser()->uid);
        }
        // Each refusal must hold both for an immediate write and for an on-disconnect write.
        for (bool onDisconnect : {false, true}) {
            const auto result = awaitError([&](QObject *c, auto done) {
                if (onDisconnect)
                    app.presence().onDisconnectSetValue(path, value, c, done);
                else
                    app.presence().setValue(path, value, c, done);
            });
            QVERIFY(result);
            QCOMPARE(result->code, code);
        }
    }

    // The other process dies without a word; the server writes what it left behind.
    void offlineWhenTheProcessIsKilled()
    {
        ClientApp watcher(server_, true);
        QVERIFY(watcher.waitRestored());
        const QString problem = watcher.signIn(ada);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The helper gets the server address, the issuer and its own account, and prints "ready
        // <uid>" once it is set up. QTRY waits for that line, or for the helper to exit, so that a
        // failed start is also noticed.
        helper.start(QStringLiteral(QUORVINA_PRESENCE_HELPER),
            {server_.address(), server_.issuer().toString(), QStringLiteral("helper@example.com")});
        QVERIFY2(helper.waitForStarted(), qPrintable(helper.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(
            helper.canReadLine() || helper.state() != QProcess::Running, 20000);
        const QString line = QString::fromUtf8(helper.readLine()).trimmed();
        QVERIFY2(line.startsWith(QLatin1String("ready ")), qPrintable(line));
        // 6 is the length of the "ready " prefix.
        const QString uid = line.mid(6);

        QObject context;
        Observed observed;
        auto registration = watcher.presence().observe(
            QStringLiteral("status/") + uid, &context, observed.callback());
        // The helper's online value arrives first; the offline value can then come only from the
        // server.
        QTRY_COMPARE(observed.last(), quoted("online"));

        helper.kill(); // SIGKILL: no goodbye on the connection
        QVERIFY(helper.waitForFinished());
        // Well inside twice the server's keep-alive, plus the delivery.
        QTRY_COMPARE_WITH_TIMEOUT(observed.last(), quoted("offline"), 2 * 1000 + 1500);
    }

    void offlineWhenSigningOut()
    {
        ClientApp watcher(server_, true);
        ClientApp leaver(server_, true);
        QVERIFY(watcher.waitRestored() && leaver.waitRestored());
        QString problem = watcher.signIn(ada);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        problem = leaver.signIn(grace);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // The on-disconnect value is registered before online is written, so any disconnect after
        // that leaves offline behind.
        const QString uid = leaver.auth().currentUser()->uid;
        const auto status = leaver.presence().reference(QStringLiteral("status/") + uid);
        auto registered = awaitError([&](QObject *c, auto done) {
            status.onDisconnectSetValue(QStringLiteral("offline"), c, done);
        });
        QVERIFY(registered && registered->ok());
        auto written = awaitError(
            [&](QObject *c, auto done) { status.setValue(QStringLiteral("online"), c, done); });
        QVERIFY(written && written->ok());

        QObject context;
        Observed observed;
        auto registration = watcher.presence().observe(
            QStringLiteral("status/") + uid, &context, observed.callback());
        QTRY_COMPARE(observed.last(), quoted("online"));
        Observed leaverConnected;
        auto connectedRegistration = leaver.presence().observe(
            PresenceClient::connectedPath(), &context, leaverConnected.callback());
        QTRY_COMPARE(leaverConnected.last(), QStringLiteral("true"));

        // Signing out drops the leaver's connection, as leaverConnected shows, and the watcher
        // then sees the registered offline.
        leaver.auth().signOut();
        QTRY_COMPARE(leaverConnected.last(), QStringLiteral("false"));
        QTRY_COMPARE(observed.last(), quoted("offline"));
    }

    // With access tokens of three seconds, the client hands each fresh one to its open stream:
    // it stays connected throughout, and nobody sees the user go offline.
    void noGapAcrossTokenRefreshes()
    {
        // A server of its own, because its access tokens last only three seconds.
        TestServer server;
        TestServer::Options options;
        options.accessTokenLifetime = std::chrono::seconds(3);
        QString problem = server.start(options);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        ClientApp app(server, true);
        ClientApp watcher(server, true);
        QVERIFY(app.waitRestored() && watcher.waitRestored());
        problem = app.signIn(ada);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        problem = watcher.signIn(grace);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString uid = app.auth().currentUser()->uid;
        const auto status = app.presence().reference(QStringLiteral("status/") + uid);
        QTRY_VERIFY(app.presence().isConnected());
        auto written = awaitError([&](QObject *c, auto done) {
            status.onDisconnectSetValue(QStringLiteral("offline"), c, done);
        });
        QVERIFY(written && written->ok());
        written = awaitError(
            [&](QObject *c, auto done) { status.setValue(QStringLiteral("online"), c, done); });
        QVERIFY(written && written->ok());

        QObject context;
        Observed connected;
        auto connectedRegistration = app.presence().observe(
            PresenceClient::connectedPath(), &context, connected.callback());
        Observed observed;
        auto registration = watcher.presence().observe(
            QStringLiteral("status/") + uid, &context, observed.callback());
        QTRY_COMPARE(observed.seen, QStringList({quoted("online")}));
        QCOMPARE(connected.seen, QStringList({"true"}));

        // At least three refreshes within 15 s, the clock past the first token's expiry, and a
        // true first argument on every signal together show that the stream outlived the token it
        // started with.
        QSignalSpy refreshed(&app.auth(), &quorvina::auth::AuthClient::accessTokenChanged);
        const qint64 firstExpiry = expiryOf(app.auth().accessToken());
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() >= 3, 15000);
        QVERIFY(QDateTime::currentSecsSinceEpoch() > firstExpiry);
        for (const auto &arguments : refreshed)
            QVERIFY(arguments.value(0).toBool());
        written = awaitError(
            [&](QObject *c, auto done) { status.setValue(QStringLiteral("still"), c, done); });
        QVERIFY(written);
        QVERIFY2(written->ok(), qPrintable(written->toString()));
        QTRY_COMPARE(observed.seen, QStringList({quoted("online"), quoted("still")}));
        // connected still holds the single true it started with: the stream never dropped.
        QCOMPARE(connected.seen, QStringList({"true"}));
    }

    // ".info/connected" follows the connection; observations and document listeners come back
    // with it, as soon as the server does, however long it was away.
    void reconnection_data()
    {
        QTest::addColumn<int>("awayMs");
        QTest::newRow("quick restart") << 0;
        // Long enough for a back-off that doubles blindly to reach several seconds.
        QTest::newRow("after an outage") << 8000;
    }

    void reconnection()
    {
        QFETCH(int, awayMs);
        // Far above the second or so a reconnection takes, far below what blind back-off took.
        constexpr int kBackWithinMs = 5000;
        // A server of its own, so stopping and restarting it leaves server_ alone for the other
        // slots.
        TestServer server;
        QString problem = server.start();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        ClientApp app(server, true);
        QVERIFY(app.waitRestored());
        problem = app.signIn(ada);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const auto status
            = app.presence().reference(QStringLiteral("status/") + app.auth().currentUser()->uid);

        QTRY_VERIFY(app.presence().isConnected());
        QObject context;
        Observed connected;
        auto connectedRegistration = app.presence().observe(
            PresenceClient::connectedPath(), &context, connected.callback());
        QTRY_COMPARE(connected.seen, QStringList({"true"}));
        Observed observed;
        auto registration = status.observe(&context, observed.callback());
        QTRY_COMPARE(observed.seen, QStringList({"(none)"}));
        const auto profile
            = app.db().document(QStringLiteral("users/") + app.auth().currentUser()->uid);
        QStringList names;
        // A listener on the user's profile document, which does not exist yet. For each snapshot
        // it records the name, (none), or error.
        auto listener = profile.addSnapshotListener(
            &context, [&names](const Result<quorvina::cloud::DocumentSnapshot> &r) {
                names << (!r.ok() ? QStringLiteral("error")
                        : r->exists()
                        ? r->value(QStringLiteral("name")).toString().value_or(QString())
                        : QStringLiteral("(none)"));
            });
        QTRY_COMPARE(names, QStringList({"(none)"}));

        server.stop();
        QTRY_COMPARE(connected.last(), QStringLiteral("false"));
        // The server stays down for awayMs, letting the client's back-off grow before the restart.
        QTest::qWait(awayMs);
        problem = server.restart();
        // restart reuses the earlier port; if another process took it in the meantime, the slot
        // cannot go on.
        if (!problem.isEmpty())
            QSKIP(qPrintable(QStringLiteral("the port was taken meanwhile: ") + problem));
        QTRY_COMPARE_WITH_TIMEOUT(connected.last(), QStringLiteral("true"), kBackWithinMs);
        // Exactly one false in between: the connection did not flap while the server was away.
        QCOMPARE(connected.seen, QStringList({"true", "false", "true"}));

        // The listener is back too: it sees a write made now at once.
        const auto named = awaitError([&](QObject *c, auto done) {
            profile.set({{QStringLiteral("name"), QStringLiteral("Ada")}}, c, done);
        });
        QVERIFY(named);
        QVERIFY2(named->ok(), qPrintable(named->toString()));
        QTRY_COMPARE_WITH_TIMEOUT(names.last(), QStringLiteral("Ada"), kBackWithinMs);
        // The listener never reported an error across the outage.
        QVERIFY(!names.contains(QStringLiteral("error")));

        // The observation was registered again on the new connection.
        const auto written = awaitError(
            [&](QObject *c, auto done) { status.setValue(QStringLiteral("back"), c, done); });
        QVERIFY(written);
        QVERIFY2(written->ok(), qPrintable(written->toString()));
        QTRY_COMPARE(observed.last(), quoted("back"));
    }

    // A stream that ends while the connection is up comes back after its back-off; only while
    // the connection is down does it go again at the next look, to wait for gRPC's reconnection.
    // In-process the connection never drops. A back-off longer than the test makes sure that
    // each reopen counted is one made at a look.
    void reopenOnlyWhileDown_data()
    {
        QTest::addColumn<bool>("embedded");
        QTest::addColumn<bool>("stopServer");
        QTest::addColumn<bool>("reopenAtOnce");
        QTest::newRow("embedded") << true << false << false;
        QTest::newRow("tcp") << false << false << false;
        QTest::newRow("tcp, server stopped") << false << true << true;
    }

    void reopenOnlyWhileDown()
    {
        QFETCH(bool, embedded);
        QFETCH(bool, stopServer);
        QFETCH(bool, reopenAtOnce);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TestServer server;
        if (!embedded) {
            const QString problem = server.start();
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
        auto app = embedded ? std::make_unique<ClientApp>(dir.path())
                            : std::make_unique<ClientApp>(server);
        QVERIFY(app->waitRestored());
        const QString problem = app->signIn(ada);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // A document read shows the channel works before anything is stopped or checked.
        const auto read = awaitError([&](QObject *c, auto done) {
            app->db()
                .document(QStringLiteral("users/") + app->auth().currentUser()->uid)
                .get(c, [done](const auto &r) { done(r.ok() ? Error() : r.error()); });
        });
        QVERIFY(read && read->ok());
        if (stopServer) {
            server.stop();
            // QTRY waits until the client sees that the server has stopped.
            QTRY_VERIFY(!connectionUp(app->db()));
        }

        // The capture starts only now, so only lines logged during the reconnector's looks count.
        const GrpcLogCapture log;
        int looks = 0;
        int reopened = 0;
        // Both back-offs are set to an hour, so no reopen during the slot can come from a timer.
        // The look function counts calls and reports connectionUp; the reopen function counts
        // reopens.
        quorvina::cloud::detail::Reconnector reconnector(
            3'600'000, 3'600'000,
            [&] {
                ++looks;
                return connectionUp(app->db());
            },
            [&] { ++reopened; });
        reconnector.schedule();
        // Waits for whichever comes first: three looks or a reopen.
        QTRY_VERIFY(looks >= 3 || reopened > 0);
        // With the server stopped, there is one reopen at a look and nothing pending. Otherwise
        // there is no reopen and the back-off is still pending.
        QCOMPARE(reopened, reopenAtOnce ? 1 : 0);
        QCOMPARE(reconnector.isPending(), !reopenAtOnce);
        // No gRPC line containing "not a client channel" may appear while the looks run.
        const QStringList asked = log.lines().filter(QStringLiteral("not a client channel"));
        QVERIFY2(asked.isEmpty(), qPrintable(asked.value(0)));
    }

    // A write made before the connection is up waits for it.
    void writeBeforeConnected()
    {
        ClientApp app(server_, true);
        QVERIFY(app.waitRestored());
        QObject context;
        std::optional<Error> written;
        // Starts as true, so only a call of the listener with a signed-in user can make it false.
        bool connectedAtSignIn = true;
        // The state listener runs at sign-in, while presence is not yet connected; the write made
        // there has to wait for the connection and then succeed.
        auto listener = app.auth().addStateListener(&context, [&](const auto &user) {
            if (!user)
                return;
            connectedAtSignIn = app.presence().isConnected();
            app.presence().setValue(QStringLiteral("status/") + user->uid, QStringLiteral("early"),
                &context, [&](const Error &e) { written = e; });
        });
        const QString problem = app.signIn(grace);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QTRY_VERIFY(written.has_value());
        QVERIFY(!connectedAtSignIn);
        QVERIFY2(written->ok(), qPrintable(written->toString()));
    }

    void quitWithCallsInFlight_data()
    {
        QTest::addColumn<bool>("embedded");
        QTest::newRow("embedded") << true;
        QTest::newRow("tcp") << false;
    }

    // The application's quit: everything goes at once while presence, document and account
    // calls are still on their way. Nothing answers afterwards, nothing hangs or leaks.
    void quitWithCallsInFlight()
    {
        QFETCH(bool, embedded);
        QTemporaryDir dir;
        auto app = embedded ? std::make_unique<ClientApp>(dir.path(), true)
                            : std::make_unique<ClientApp>(server_, true);
        QVERIFY(app->waitRestored());
        const QString problem = app->signIn(ada);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QTRY_VERIFY(app->presence().isConnected());
        const QString uid = app->auth().currentUser()->uid;

        QObject context; // outlives the clients: only their end may drop the answers
        int answered = 0;
        const auto status = app->presence().reference(QStringLiteral("status/") + uid);
        // Every callback increments answered, and none of them may run once the clients are gone.
        auto observation = status.observe(&context, [&](const auto &) { ++answered; });
        status.setValue(QStringLiteral("leaving"), &context, [&](const Error &) { ++answered; });
        status.onDisconnectSetValue(
            QStringLiteral("gone"), &context, [&](const Error &) { ++answered; });
        const auto document = app->db().document(QStringLiteral("users/%1/notes/n").arg(uid));
        document.get(&context, [&](const auto &) { ++answered; });
        document.set({{QStringLiteral("a"), 1}}, &context, [&](const Error &) { ++answered; });
        auto listener = document.addSnapshotListener(&context, [&](const auto &) { ++answered; });
        app->auth().signOut(); // its revocation goes out now
        // Destroys every client while its calls are still in flight.
        app.reset();
        QTest::qWait(200);
        QCOMPARE(answered, 0);
        // The registrations outlive the app and are removed only after it is gone.
        observation.remove();
        listener.remove();
    }

private:
    // The embedded server's files, for the slots that run it in process.
    QTemporaryDir embeddedDir_;
    // Shared by the slots that do not start a server of their own.
    TestServer server_;
};

QUORVINA_TEST_MAIN(PresenceTest)
#include "tst_presence.moc"
