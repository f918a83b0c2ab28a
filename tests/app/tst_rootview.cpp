#include "AppFixture.h"
#include "QuorvinaTest.h"

#include "app/RootViewModel.h"
#include "platform/cloud/DocumentDatabase.h"
#include "platform/cloud/Snapshots.h"
#include "platform/settings/DeviceSettings.h"

#include <QSignalSpy>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

using quorvina::DeviceSettings;
using quorvina::RootViewModel;
using quorvina::SessionLogOut;
using quorvina::auth::AuthClient;
using quorvina::cloud::DocumentCallback;
using quorvina::cloud::DocumentSnapshot;
using quorvina::cloud::Error;
using quorvina::cloud::Result;
using quorvina::cloud::Value;
using quorvina::cloud::ValueMap;
using quorvina::test::DevAccount;
using quorvina::test::TestApp;
using Screen = RootViewModel::Screen;
using Screens = QList<Screen>;

Q_DECLARE_METATYPE(ValueMap)

namespace {

const DevAccount alice {"alice@example.com", "Alice", {}};
const DevAccount bob {"bob@example.com", "Bob", {}};

// Every screen the model moves to, in order.
struct ScreenLog {
    explicit ScreenLog(RootViewModel &vm)
    {
        QObject::connect(
            &vm, &RootViewModel::screenChanged, &vm, [this, &vm] { screens.append(vm.screen()); });
    }
    Screens screens;
};

bool writeUser(TestApp &app, const ValueMap &fields)
{
    bool done = false;
    bool ok = false;
    QObject context;
    app.db().collection("users").document(app.uid()).set(fields, &context, [&](const Error &error) {
        done = true;
        ok = error.ok();
    });
    return QTest::qWaitFor([&] { return done; }) && ok;
}

// The user's document as the database reads it; fails its first `failures` reads the way a
// lost connection does, and notes the back-off the model chose after each failure.
struct FlakyReader {
    TestApp &app;
    int failures = 0;
    int calls = 0;
    int answered = 0; // reads that reached the model, failed or not
    QList<int> delays;

    RootViewModel::UserDocumentReader reader(RootViewModel &vm)
    {
        return [this, &vm](const QString &uid, QObject *context, DocumentCallback done) {
            if (calls++ < failures) {
                QTimer::singleShot(0, context, [this, &vm, done] {
                    done(Error::make(Error::Code::Unavailable, "connection lost"));
                    ++answered;
                    delays.append(vm.retryDelayMs());
                });
                return;
            }
            app.db().collection("users").document(uid).get(
                context, [this, done](const Result<DocumentSnapshot> &result) {
                    done(result);
                    ++answered;
                });
        };
    }
};

} // namespace

class RootViewTest : public QObject {
    Q_OBJECT

private slots:
    void withoutUserLoadingThenSignIn()
    {
        TestApp app;
        RootViewModel vm(app.services());
        ScreenLog log(vm);
        QVERIFY(app.auth().isRestoring());
        QCOMPARE(vm.screen(), Screen::Loading);
        QVERIFY(vm.isCheckingAuth());
        QTRY_COMPARE(vm.screen(), Screen::SignIn);
        QCOMPARE(log.screens, Screens {Screen::SignIn});
        QVERIFY(!vm.isLoggedin());
    }

    // A signed-in user at launch: the loading screen covers the read of the user's document.
    void atLaunch_data()
    {
        QTest::addColumn<bool>("writeDocument");
        QTest::addColumn<ValueMap>("fields");
        QTest::addColumn<Screen>("expected");
        QTest::newRow("onboarded")
            << true
            << ValueMap {{"username", Value("alice")}, {"hasCompletedOnboarding", Value(true)}}
            << Screen::Main;
        QTest::newRow("no document") << false << ValueMap {} << Screen::Onboarding;
        QTest::newRow("no flag") << true << ValueMap {{"username", Value("alice")}}
                                 << Screen::Onboarding;
        QTest::newRow("flag false")
            << true << ValueMap {{"hasCompletedOnboarding", Value(false)}} << Screen::Onboarding;
        QTest::newRow("flag as text")
            << true << ValueMap {{"hasCompletedOnboarding", Value("true")}} << Screen::Onboarding;
        QTest::newRow("flag as number")
            << true << ValueMap {{"hasCompletedOnboarding", Value(1)}} << Screen::Onboarding;
    }

    void atLaunch()
    {
        QFETCH(bool, writeDocument);
        QFETCH(ValueMap, fields);
        QFETCH(Screen, expected);
        TestApp app;
        QVERIFY(app.waitRestored());
        QCOMPARE(app.signIn(alice), QString());
        if (writeDocument)
            QVERIFY(writeUser(app, fields));
        app.restart();

        RootViewModel vm(app.services());
        ScreenLog log(vm);
        QCOMPARE(vm.screen(), Screen::Loading);
        // Still restoring: nobody is signed in yet, so the model does not claim one.
        QCOMPARE(vm.isLoggedin(), app.auth().currentUser().has_value());
        QTRY_COMPARE(vm.screen(), expected);
        QCOMPARE(log.screens, Screens {expected});
        QVERIFY(vm.isLoggedin());
        QVERIFY(!app.uid().isEmpty());
    }

    void userPresentAtConstructionIsLoggedIn()
    {
        TestApp app;
        QVERIFY(app.waitRestored());
        QCOMPARE(app.signIn(alice), QString());
        RootViewModel vm(app.services());
        QVERIFY(vm.isLoggedin());
        QCOMPARE(vm.screen(), Screen::Loading);
        QTRY_COMPARE(vm.screen(), Screen::Onboarding);
    }

    // A failed read is not "not onboarded": what is shown stays until a read succeeds.
    void failedReadKeepsScreenAndRetries_data()
    {
        QTest::addColumn<bool>("atLaunch");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<Screens>("expected");
        QTest::newRow("at launch, onboarded") << true << true << Screens {Screen::Main};
        QTest::newRow("at launch, not onboarded") << true << false << Screens {Screen::Onboarding};
        QTest::newRow("sign-in in the run, not onboarded")
            << false << false << Screens {Screen::SignIn, Screen::Main, Screen::Onboarding};
        QTest::newRow("sign-in in the run, onboarded")
            << false << true << Screens {Screen::SignIn, Screen::Main};
    }

    void failedReadKeepsScreenAndRetries()
    {
        QFETCH(bool, atLaunch);
        QFETCH(bool, onboarded);
        QFETCH(Screens, expected);
        TestApp app;
        QVERIFY(app.waitRestored());
        if (onboarded || atLaunch) {
            QCOMPARE(app.signIn(alice), QString());
            if (onboarded)
                QVERIFY(writeUser(app, {{"hasCompletedOnboarding", Value(true)}}));
            if (atLaunch)
                app.restart();
            else
                app.auth().signOut();
        }

        RootViewModel vm(app.services());
        FlakyReader flaky {app, 2};
        vm.setUserDocumentReader(flaky.reader(vm));
        ScreenLog log(vm);
        if (!atLaunch) {
            QTRY_COMPARE(vm.screen(), Screen::SignIn);
            QCOMPARE(app.signIn(alice), QString());
            vm.signedIn();
            QCOMPARE(vm.screen(), Screen::Main);
        }
        QTRY_COMPARE_WITH_TIMEOUT(flaky.answered, 3, 10000);
        QTRY_COMPARE(log.screens, expected);
        // Both failures were retried, the second after twice the wait of the first.
        QCOMPARE(flaky.delays, (QList<int> {500, 1000}));
        QCOMPARE(vm.retryDelayMs(), 0);
    }

    // Sign-in within a run: the main screen at once, the onboarding only when the read says so;
    // completing it and logging out.
    void signInWithinRun()
    {
        TestApp app;
        RootViewModel vm(app.services());
        FlakyReader reads {app};
        vm.setUserDocumentReader(reads.reader(vm));
        ScreenLog log(vm);
        QTRY_COMPARE(vm.screen(), Screen::SignIn);

        QCOMPARE(app.signIn(alice), QString());
        vm.signedIn();
        QCOMPARE(vm.screen(), Screen::Main);
        QTRY_COMPARE(vm.screen(), Screen::Onboarding);
        QCOMPARE(log.screens, (Screens {Screen::SignIn, Screen::Main, Screen::Onboarding}));

        QVERIFY(writeUser(app, {{"hasCompletedOnboarding", Value(true)}}));
        vm.completeOnboarding();
        QCOMPARE(vm.screen(), Screen::Main);

        vm.logout();
        QCOMPARE(vm.screen(), Screen::SignIn);
        QVERIFY(!vm.showOnboarding());
        QVERIFY(app.uid().isEmpty());

        // Again, onboarded now: the main screen, and it stays.
        log.screens.clear();
        const int answeredBefore = reads.answered;
        QCOMPARE(app.signIn(alice), QString());
        vm.signedIn();
        QCOMPARE(vm.screen(), Screen::Main);
        QTRY_COMPARE(reads.answered, answeredBefore + 1);
        QCOMPARE(log.screens, Screens {Screen::Main});
    }

    // A sign-out the session reports by itself (not through logout()) shows the sign-in.
    void sessionSignOutShowsSignIn()
    {
        TestApp app;
        QVERIFY(app.waitRestored());
        QCOMPARE(app.signIn(alice), QString());
        RootViewModel vm(app.services());
        QTRY_COMPARE(vm.screen(), Screen::Onboarding);
        app.auth().signOut();
        QTRY_COMPARE(vm.screen(), Screen::SignIn);
    }

    // The settings' log-out: the cloud settings count as not synced before the session ends,
    // and the root hears of it once it has ended.
    void logOutEndsTheSession()
    {
        TestApp app;
        QVERIFY(app.waitRestored());
        QCOMPARE(app.signIn(alice), QString());
        DeviceSettings *settings = DeviceSettings::instance();
        settings->setHasSyncedCloudSettings(true);
        SessionLogOut session(app.services());
        std::optional<bool> syncedAtSignOut;
        connect(&app.auth(), &AuthClient::currentUserChanged, &session, [&] {
            if (!app.auth().currentUser())
                syncedAtSignOut = settings->hasSyncedCloudSettings();
        });
        QStringList heard; // who was signed in at each loggedOut()
        connect(&session, &SessionLogOut::loggedOut, &session, [&] { heard.append(app.uid()); });

        session.logOut();
        QCOMPARE(syncedAtSignOut, std::optional<bool>(false));
        QCOMPARE(heard, QStringList {QString()});
        QVERIFY(!settings->hasSyncedCloudSettings());
    }

    // "Log Out" while the server cannot be reached: the session here ends all the same, and
    // the next start, with the server back, shows the sign-in screen.
    void logOutWithTheServerStopped()
    {
        quorvina::auth::test::TestServer server;
        QCOMPARE(server.start(), QString());
        TestApp app(server);
        QVERIFY(app.waitRestored());
        QCOMPARE(app.signInWithDevToken(alice), QString());
        QVERIFY(!quorvina::auth::test::storedRefreshToken(app.services().secureStore()).isEmpty());
        server.stop();

        SessionLogOut session(app.services());
        QSignalSpy loggedOut(&session, &SessionLogOut::loggedOut);
        session.logOut();
        QCOMPARE(loggedOut.count(), 1);
        QCOMPARE(app.uid(), QString());
        QTRY_COMPARE(
            quorvina::auth::test::storedRefreshToken(app.services().secureStore()), QString());

        QCOMPARE(server.restart(), QString());
        app.restart();
        QVERIFY(app.waitRestored());
        RootViewModel vm(app.services());
        QTRY_COMPARE(vm.screen(), Screen::SignIn);
        QCOMPARE(app.uid(), QString());
    }

    // The answer for a user who has gone meanwhile changes nothing.
    void staleReadIsDropped()
    {
        TestApp app;
        QVERIFY(app.waitRestored());
        QCOMPARE(app.signIn(bob), QString());
        QVERIFY(writeUser(app, {{"hasCompletedOnboarding", Value(true)}}));
        const QString bobUid = app.uid();
        app.auth().signOut();

        RootViewModel vm(app.services());
        std::vector<std::function<void()>> held;
        bool bobAnswered = false;
        vm.setUserDocumentReader([&](const QString &uid, QObject *context, DocumentCallback done) {
            auto ref = app.db().collection("users").document(uid);
            if (uid == bobUid) {
                ref.get(context, [&bobAnswered, done](const Result<DocumentSnapshot> &result) {
                    done(result);
                    bobAnswered = true;
                });
                return;
            }
            ref.get(context, [&held, done](const Result<DocumentSnapshot> &result) {
                held.push_back([done, result] { done(result); });
            });
        });
        QTRY_COMPARE(vm.screen(), Screen::SignIn);

        // Alice (never onboarded) signs in; her answer is held back while Bob takes over.
        QCOMPARE(app.signIn(alice), QString());
        QTRY_COMPARE(held.size(), size_t(1));
        QCOMPARE(vm.screen(), Screen::Main);
        QCOMPARE(app.signIn(bob), QString());
        QTRY_COMPARE(app.uid(), bobUid);
        QTRY_VERIFY(bobAnswered);
        QCOMPARE(vm.screen(), Screen::Main);

        ScreenLog log(vm);
        for (auto &release : held)
            release();
        QCOMPARE(vm.screen(), Screen::Main);
        QVERIFY(!vm.showOnboarding());
        QVERIFY(log.screens.isEmpty());
    }

    // A second model has its own listener; destroying the first leaves the second working.
    void eachModelHasItsOwnListener()
    {
        TestApp app;
        auto first = std::make_unique<RootViewModel>(app.services());
        RootViewModel second(app.services());
        QTRY_COMPARE(first->screen(), Screen::SignIn);
        QTRY_COMPARE(second.screen(), Screen::SignIn);
        first.reset();
        QCOMPARE(app.signIn(alice), QString());
        QTRY_COMPARE(second.screen(), Screen::Onboarding);
    }
};

QUORVINA_TEST_MAIN(RootViewTest)
#include "tst_rootview.moc"
