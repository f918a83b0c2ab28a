/*
 * Tests invite-link handling end to end against a TestApp's cloud database: Bob's profile and two
 * groups are written first, then every case runs signed in as Alice. Each case resets the
 * documents, opens a link through an InviteLinkRouter and waits for its handled signal. It then
 * checks AppState's alert flag and message, the join offer of any registered MainScreenInvites,
 * and the friends and members arrays read back from the database. Other cases check what
 * InviteLink::parse takes from raw text, load both alerts in a QML window across desktop shades
 * and themes, and check when the router sees a main screen.
 */
#include "AppFixture.h"
#include "QuickHelpers.h"
#include "QuorvinaTest.h"
#include "Screenshot.h"
#include "TextContrast.h"

#include "app/AppState.h"
#include "app/InviteLinks.h"
#include "app/MainScreenInvites.h"
#include "platform/settings/DeviceSettings.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>

#include <memory>

using namespace quorvina;
using quorvina::test::DevAccount;
using quorvina::test::findItem;
using quorvina::test::TestApp;

namespace {

// Where a link is opened: signed out, signed in with only the window-level handler, or with a
// MainScreenInvites registered.
enum class Screen { SignedOut, Window, MainScreen };

// The user ids come from signing in, not from these fields.
const DevAccount kAlice {QStringLiteral("alice@example.com"), QStringLiteral("Alice"), {}};
const DevAccount kBob {QStringLiteral("bob@example.com"), QStringLiteral("Bob"), {}};

// Starts a write whose callback stores the error and runs the event loop for up to 10000 ms. If no
// answer comes, it returns DeadlineExceeded "no answer", so callers compare errors instead of
// waiting forever.
cloud::Error waitWrite(const std::function<void(cloud::WriteCallback)> &start)
{
    std::optional<cloud::Error> outcome;
    start([&outcome](const cloud::Error &error) { outcome = error; });
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 10000))
        return cloud::Error::make(
            cloud::Error::Code::DeadlineExceeded, QStringLiteral("no answer"));
    return *outcome;
}

QImage saveScreenshot(QQuickWindow *window, const QString &name)
{
    // The frame is grabbed once, saved, and returned, so the contrast check measures the same
    // image that was saved.
    const QImage frame = window->grabWindow();
    quorvina::test::saveScreenshot(frame, name);
    return frame;
}

// The alert's texts (and the buttons') stand out from its panel.
void checkTexts(QQuickWindow *window, const QImage &frame)
{
    const auto texts = quorvina::test::textContrasts(window, frame);
    QVERIFY(texts.size() >= 3);
    // lowContrasts lists every text below a ratio of 3.0; the list is empty only when all pass,
    // and otherwise it is printed in the failure.
    const QString low = quorvina::test::lowContrasts(texts, 3.0);
    QVERIFY2(low.isEmpty(), qPrintable("too faint:\n" + low));
}

// The main screen's handler and both alerts in one window. Outside the class: moc misreads raw
// strings.
const QByteArray kAlertsWindow = R"(
import QtQuick
import Quorvina
Window {
    width: 400; height: 320; visible: true
    color: Colors.systemBackground
    // As on the main screen: the alerts keep the window's colours over any theme.
    AppThemeModifier { anchors.fill: parent }
    MainScreenInvites { id: invites; objectName: "invites" }
    GroupInvitationAlert { invites: invites }
    NotificationAlert { }
}
)";

} // namespace

// Registers Screen so it can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(Screen)

class TestInviteLinks : public QObject {
    Q_OBJECT

private:
    // One TestApp serves every case; it is made in initTestCase and freed in cleanupTestCase.
    std::unique_ptr<TestApp> app_;
    QString alice_;
    QString bob_;

    // Replaces the "{A}" and "{B}" placeholders in data rows with Alice's and Bob's uids, which
    // are known only at run time; text is taken by value, so the caller's string is not changed.
    QString withUids(QString text) const
    {
        return text.replace(QLatin1String("{A}"), alice_).replace(QLatin1String("{B}"), bob_);
    }
    QStringList withUids(const QStringList &list) const
    {
        QStringList out;
        for (const QString &item : list)
            out.append(withUids(item));
        return out;
    }

    cloud::DocumentReference doc(const QString &path) { return app_->db().document(path); }

    // Writes the whole document with set() and waits for the result.
    cloud::Error write(const QString &path, const cloud::ValueMap &fields)
    {
        return waitWrite([&](cloud::WriteCallback done) { doc(path).set(fields, this, done); });
    }

    // Reads an array field as strings. A read that fails or times out gives the single entry
    // "<unreadable>", and each element that is not text gives "<not text>". A missing or non-array
    // field gives an empty list, so a wrong state shows in QCOMPARE's output.
    QStringList stringArray(const QString &path, const QString &field)
    {
        std::optional<cloud::Result<cloud::DocumentSnapshot>> read;
        doc(path).get(this, [&read](const auto &result) { read = result; });
        if (!QTest::qWaitFor([&] { return read.has_value(); }, 10000) || !*read)
            return {QStringLiteral("<unreadable>")};
        QStringList out;
        for (const cloud::Value &v : (*read)->value(field).toArray().value_or(cloud::ValueList {}))
            out.append(v.toString().value_or(QStringLiteral("<not text>")));
        return out;
    }

    // Fresh documents for every case: no friendships, the group with Bob alone.
    void resetDocuments()
    {
        QCOMPARE(write(QStringLiteral("users/") + alice_,
                     {{QStringLiteral("uid"), alice_},
                         {QStringLiteral("friends"), cloud::ValueList {}}}),
            cloud::Error::none());
        // Bob's document only loses Alice from its friends, so the rest of what initTestCase wrote
        // stays.
        QCOMPARE(waitWrite([&](cloud::WriteCallback done) {
            doc(QStringLiteral("users/") + bob_)
                .update(cloud::ValueMap {{QStringLiteral("friends"),
                            cloud::FieldValue::arrayRemove({alice_})}},
                    this, done);
        }),
            cloud::Error::none());
        // Alice leaves, as a member does; the group is Bob's.
        QCOMPARE(waitWrite([&](cloud::WriteCallback done) {
            // Removing Alice leaves "hikers" as group() wrote it, with Bob its only member.
            doc(QStringLiteral("groups/hikers"))
                .update(cloud::ValueMap {{QStringLiteral("members"),
                            cloud::FieldValue::arrayRemove({alice_})}},
                    this, done);
        }),
            cloud::Error::none());
    }

    // A group as its creator writes it: operator, only member, the operator's role.
    cloud::ValueMap group(const cloud::Value &name) const
    {
        // name is a Value, so the "numbered" group can store 42, a name that is not text.
        return {{QStringLiteral("name"), name}, {QStringLiteral("operatorId"), bob_},
            {QStringLiteral("members"), cloud::ValueList {bob_}},
            {QStringLiteral("roles"), cloud::ValueMap {{bob_, QStringLiteral("Operator")}}}};
    }

private slots:
    // The order matters: wait for the restore, sign in as Bob, write his profile and both groups,
    // sign out, then sign in as Alice for all later cases. The uids must differ, or the friend
    // cases and the own-uid cases could not be told apart.
    void initTestCase()
    {
        app_ = std::make_unique<TestApp>();
        QVERIFY(app_->waitRestored());
        // Bob's side exists first: his profile and the groups, written as him.
        QCOMPARE(app_->signIn(kBob), QString());
        bob_ = app_->uid();
        QCOMPARE(
            write(QStringLiteral("users/") + bob_,
                {{QStringLiteral("uid"), bob_}, {QStringLiteral("friends"), cloud::ValueList {}}}),
            cloud::Error::none());
        QCOMPARE(write(QStringLiteral("groups/hikers"), group(QStringLiteral("Hikers"))),
            cloud::Error::none());
        QCOMPARE(write(QStringLiteral("groups/numbered"), group(42)), cloud::Error::none());
        app_->auth().signOut();
        QCOMPARE(app_->signIn(kAlice), QString());
        alice_ = app_->uid();
        QVERIFY(alice_ != bob_);
    }

    void cleanupTestCase() { app_.reset(); }

    // What the handlers see of a link: exact-case scheme and host from the raw text, the first
    // occurrence of each item, percent-decoded.
    void parse_data()
    {
        // In the columns below, "-" stands for nullopt; see orNone in parse().
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("host"); // "-": none
        QTest::addColumn<QString>("type"); // "-": missing
        QTest::addColumn<QString>("id"); // "-": missing
        QTest::addColumn<bool>("mainScreenTakes");

        // clang-format off
        QTest::newRow("group link") << "quorvina://invite?type=group&id=g1" << true << "quorvina" << "invite" << "group" << "g1" << true;
        // The main screen takes only the app's lowercase scheme with host exactly "invite".
        // Capitals still parse but go to the window instead.
        QTest::newRow("scheme in capitals") << "Quorvina://invite?type=group&id=g1" << true << "Quorvina" << "invite" << "group" << "g1" << false;
        QTest::newRow("host in capitals") << "quorvina://Invite?type=group&id=g1" << true << "quorvina" << "Invite" << "group" << "g1" << false;
        // User info and port are dropped, so the host is still "invite".
        QTest::newRow("user info and port") << "quorvina://me@invite:99?type=group&id=g1" << true << "quorvina" << "invite" << "group" << "g1" << true;
        QTest::newRow("no authority") << "quorvina:invite?type=group&id=g1" << true << "quorvina" << "-" << "group" << "g1" << false;
        // When an item repeats, its first value is used.
        QTest::newRow("first occurrence") << "quorvina://invite?id=a&type=group&id=b&type=friend" << true << "quorvina" << "invite" << "group" << "a" << true;
        // Percent escapes are decoded, but '+' stays a plus rather than a space.
        QTest::newRow("decoded, plus kept") << "quorvina://invite?type=gr%6Fup&id=a+b%20c" << true << "quorvina" << "invite" << "group" << "a+b c" << true;
        // The slash decodes, but an id holding '/' is not taken by the main screen.
        QTest::newRow("encoded slash") << "quorvina://invite?type=group&id=a%2Fb" << true << "quorvina" << "invite" << "group" << "a/b" << false;
        // An item with no '=' gives an empty value, which is not the same as a missing one.
        QTest::newRow("item without value") << "quorvina://invite?type&id=g1" << true << "quorvina" << "invite" << "" << "g1" << false;
        // A leading space makes parsing fail outright.
        QTest::newRow("leading space") << " quorvina://invite?type=group&id=g1" << false << "" << "-" << "-" << "-" << false;
        QTest::newRow("no scheme") << "invite?type=group&id=g1" << true << "" << "-" << "group" << "g1" << false;
        // clang-format on
    }

    void parse()
    {
        QFETCH(QString, raw);
        QFETCH(bool, parses);
        QFETCH(QString, scheme);
        QFETCH(QString, host);
        QFETCH(QString, type);
        QFETCH(QString, id);
        QFETCH(bool, mainScreenTakes);
        // Turns "-" into nullopt, so a missing host, type or id is compared as missing, not as
        // empty.
        const auto orNone = [](const QString &v) {
            return v == QLatin1String("-") ? std::nullopt : std::optional<QString>(v);
        };
        const auto link = InviteLink::parse(raw);
        QCOMPARE(link.has_value(), parses);
        if (!link)
            return;
        QCOMPARE(link->scheme, scheme);
        QCOMPARE(link->host, orNone(host));
        QCOMPARE(link->type, orNone(type));
        QCOMPARE(link->id, orNone(id));
        QCOMPARE(link->isMainScreenGroupInvite(), mainScreenTakes);
    }

    void openLink_data()
    {
        // Rows follow the rules below: scheme, type and item names must match case exactly; a
        // missing or empty id does nothing, even when signed out; friend links ignore the host;
        // the first id is used; a group link goes to the main screen only in its exact form.
        QTest::addColumn<QString>("link");
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<QString>("message"); // empty: no alert; ending in ": " a prefix
        QTest::addColumn<QStringList>("aliceFriends");
        QTest::addColumn<QStringList>("bobFriends");
        QTest::addColumn<QStringList>("hikers");
        QTest::addColumn<QString>("offered"); // the group name the main screen asks about

        const QString added
            = QStringLiteral("✅ Friend added successfully! You can start chatting.");
        const QString joined = QStringLiteral("✅ Successfully joined the group!");
        const QString self = QStringLiteral("You cannot add yourself!");
        const QString logIn = QStringLiteral("Please log in first!");
        const QStringList none;
        const QStringList bobOnly {QStringLiteral("{B}")};
        const QStringList aliceOnly {QStringLiteral("{A}")};
        const QStringList both {QStringLiteral("{B}"), QStringLiteral("{A}")};
        // Short names keep each row on one line.
        const auto W = Screen::Window;
        const auto M = Screen::MainScreen;
        const auto out = Screen::SignedOut;

        // clang-format off
        QTest::newRow("wrong scheme") << "https://invite?type=friend&id={B}" << W << "" << none << none << bobOnly << "";
        QTest::newRow("scheme in capitals") << "QUORVINA://invite?type=friend&id={B}" << W << "" << none << none << bobOnly << "";
        QTest::newRow("leading space") << " quorvina://invite?type=friend&id={B}" << W << "" << none << none << bobOnly << "";
        QTest::newRow("no id") << "quorvina://invite?type=friend" << W << "" << none << none << bobOnly << "";
        QTest::newRow("empty id") << "quorvina://invite?type=friend&id=" << W << "" << none << none << bobOnly << "";
        // With id or type missing, nothing is said even when signed out.
        QTest::newRow("no id, signed out") << "quorvina://invite?type=friend" << out << "" << none << none << bobOnly << "";
        QTest::newRow("no type, signed out") << "quorvina://invite?id={B}" << out << "" << none << none << bobOnly << "";
        QTest::newRow("encoded slash in id") << "quorvina://invite?type=group&id=a%2Fb" << W << "" << none << none << bobOnly << "";
        QTest::newRow("encoded slash, main screen") << "quorvina://invite?type=group&id=a%2Fb" << M << "" << none << none << bobOnly << "";
        QTest::newRow("type in capitals") << "quorvina://invite?type=Friend&id={B}" << W << "" << none << none << bobOnly << "";
        QTest::newRow("unknown type") << "quorvina://invite?type=channel&id={B}" << W << "" << none << none << bobOnly << "";
        QTest::newRow("item names are exact") << "quorvina://invite?Type=friend&ID={B}" << W << "" << none << none << bobOnly << "";
        // The sign-in check comes before the type is looked at.
        QTest::newRow("type in capitals, signed out") << "quorvina://invite?type=Friend&id={B}" << out << logIn << none << none << bobOnly << "";
        QTest::newRow("friend, signed out") << "quorvina://invite?type=friend&id={B}" << out << logIn << none << none << bobOnly << "";
        // A link to one's own uid is refused before any write, whatever its type.
        QTest::newRow("own uid") << "quorvina://invite?type=friend&id={A}" << W << self << none << none << bobOnly << "";
        QTest::newRow("own uid as a group") << "quorvina://invite?type=group&id={A}" << W << self << none << none << bobOnly << "";
        // A friend link adds each user to the other's friends.
        QTest::newRow("friend") << "quorvina://invite?type=friend&id={B}" << W << added << bobOnly << aliceOnly << bobOnly << "";
        QTest::newRow("friend, main screen") << "quorvina://invite?type=friend&id={B}" << M << added << bobOnly << aliceOnly << bobOnly << "";
        // The host does not matter for friend links.
        QTest::newRow("friend, another host") << "quorvina://elsewhere?type=friend&id={B}" << W << added << bobOnly << aliceOnly << bobOnly << "";
        QTest::newRow("friend, no host") << "quorvina:?type=friend&id={B}" << W << added << bobOnly << aliceOnly << bobOnly << "";
        QTest::newRow("two ids, first is Bob") << "quorvina://invite?type=friend&id={B}&id={A}" << W << added << bobOnly << aliceOnly << bobOnly << "";
        QTest::newRow("two ids, first is own") << "quorvina://invite?type=friend&id={A}&id={B}" << W << self << none << none << bobOnly << "";
        // A failed add gives this prefix followed by the server's reason and writes nothing.
        QTest::newRow("friend who does not exist") << "quorvina://invite?type=friend&id=nobody" << W << "Failed to add friend: " << none << none << bobOnly << "";
        // Without a main screen, a group link joins at once and Alice is appended after Bob.
        QTest::newRow("group, no main screen") << "quorvina://invite?type=group&id=hikers" << W << joined << none << none << both << "";
        QTest::newRow("missing group, no main screen") << "quorvina://invite?type=group&id=nowhere" << W << "Failed to join group: " << none << none << bobOnly << "";
        // With a main screen, there is no window alert and no write, only an offer naming the
        // group.
        QTest::newRow("group, main screen") << "quorvina://invite?type=group&id=hikers" << M << "" << none << none << bobOnly << "Hikers";
        QTest::newRow("missing group, main screen") << "quorvina://invite?type=group&id=nowhere" << M << "" << none << none << bobOnly << "";
        // A group whose name is not text, or that does not exist, is not offered.
        QTest::newRow("group name not text, main screen") << "quorvina://invite?type=group&id=numbered" << M << "" << none << none << bobOnly << "";
        // A group link that is not in the main screen's exact form is joined at once by the
        // window-level handler.
        QTest::newRow("group, another host, main screen") << "quorvina://elsewhere?type=group&id=hikers" << M << joined << none << none << both << "";
        QTest::newRow("group, host in capitals, main screen") << "quorvina://INVITE?type=group&id=hikers" << M << joined << none << none << both << "";
        // clang-format on
    }

    void openLink()
    {
        QFETCH(QString, link);
        QFETCH(Screen, screen);
        QFETCH(QString, message);
        QFETCH(QStringList, aliceFriends);
        QFETCH(QStringList, bobFriends);
        QFETCH(QStringList, hikers);
        QFETCH(QString, offered);

        resetDocuments();
        // A local AppState and router, separate from the process-wide instances used in
        // alertsInTheWindow.
        AppState state(nullptr);
        InviteLinkRouter router(&app_->services(), state);
        std::unique_ptr<MainScreenInvites> mainScreen;
        // Creating MainScreenInvites registers it with the router, as the next check confirms.
        if (screen == Screen::MainScreen)
            mainScreen = std::make_unique<MainScreenInvites>(app_->services(), &router);
        QCOMPARE(router.mainScreenShown(), screen == Screen::MainScreen);
        // The router exists before the sign-out, so the sign-in check happens when the link is
        // opened.
        if (screen == Screen::SignedOut)
            app_->auth().signOut();

        QSignalSpy handled(&router, &InviteLinkRouter::handled);
        router.open(withUids(link));
        // Alerts come one turn of the event loop later, never inside the call.
        QVERIFY(!state.showInviteAlert());
        // handled fires once per opened link, and its argument is the link exactly as passed.
        QTRY_COMPARE(handled.count(), 1);
        QCOMPARE(handled.at(0).at(0).toString(), withUids(link));

        if (message.isEmpty()) {
            QVERIFY(!state.showInviteAlert());
            QCOMPARE(state.inviteMessage(), QString());
        } else {
            QVERIFY(state.showInviteAlert());
            // A message ending in ": " is a prefix, so only the start is compared.
            if (message.endsWith(QLatin1String(": "))) {
                QVERIFY2(
                    state.inviteMessage().startsWith(message), qPrintable(state.inviteMessage()));
                QVERIFY(state.inviteMessage().size() > message.size()); // the server's reason
            } else {
                QCOMPARE(state.inviteMessage(), message);
            }
        }
        // The offered id is "hikers" only when a name was offered; otherwise both are empty.
        if (mainScreen) {
            QCOMPARE(mainScreen->showJoinAlert(), !offered.isEmpty());
            QCOMPARE(mainScreen->joinGroupName(), offered);
            QCOMPARE(mainScreen->joinGroupId(),
                offered.isEmpty() ? QString() : QStringLiteral("hikers"));
        }

        // After signing in again, qWait(0) lets queued events run, and handled must stay at 1.
        if (screen == Screen::SignedOut) {
            // Nothing is kept for after the sign-in.
            QCOMPARE(app_->signIn(kAlice), QString());
            QCOMPARE(app_->uid(), alice_);
            QTest::qWait(0);
            QCOMPARE(handled.count(), 1);
        }
        // Arrays are compared in order: Bob comes first in "hikers" and Alice is appended after
        // him.
        QCOMPARE(stringArray(QStringLiteral("users/") + alice_, QStringLiteral("friends")),
            withUids(aliceFriends));
        QCOMPARE(stringArray(QStringLiteral("users/") + bob_, QStringLiteral("friends")),
            withUids(bobFriends));
        QCOMPARE(stringArray(QStringLiteral("groups/hikers"), QStringLiteral("members")),
            withUids(hikers));
    }

    // Opening the same friend link again says the same and adds no duplicate.
    void friendLinkTwice()
    {
        resetDocuments();
        AppState state(nullptr);
        InviteLinkRouter router(&app_->services(), state);
        QSignalSpy handled(&router, &InviteLinkRouter::handled);
        const QString link = withUids(QStringLiteral("quorvina://invite?type=friend&id={B}"));
        for (int i = 1; i <= 2; ++i) {
            // The alert is cleared before each open, so the second message must come from the
            // second open.
            state.setShowInviteAlert(false);
            state.setInviteMessage({});
            router.open(link);
            QTRY_COMPARE(handled.count(), i);
            QCOMPARE(state.inviteMessage(),
                QStringLiteral("✅ Friend added successfully! You can start chatting."));
        }
        // Each side has one entry after two opens, so no duplicate was added.
        QCOMPARE(stringArray(QStringLiteral("users/") + alice_, QStringLiteral("friends")),
            QStringList {bob_});
        QCOMPARE(stringArray(QStringLiteral("users/") + bob_, QStringLiteral("friends")),
            QStringList {alice_});
    }

    // The main screen's offer, then "Join" adds the user; the window-level alert never shows.
    void joinAfterOffer()
    {
        resetDocuments();
        AppState state(nullptr);
        InviteLinkRouter router(&app_->services(), state);
        MainScreenInvites mainScreen(app_->services(), &router);
        QSignalSpy handled(&router, &InviteLinkRouter::handled);
        router.open(QStringLiteral("quorvina://invite?type=group&id=hikers"));
        QTRY_COMPARE(handled.count(), 1);
        QVERIFY(mainScreen.showJoinAlert());
        // Closing the alert by hand, as its buttons do, must not drop the stored offer.
        mainScreen.setShowJoinAlert(false); // the alert closed

        QSignalSpy joined(&mainScreen, &MainScreenInvites::joined);
        // Joins with the offered id; joined fires once when the write is done.
        mainScreen.joinGroup(mainScreen.joinGroupId());
        QTRY_COMPARE(joined.count(), 1);
        QCOMPARE(stringArray(QStringLiteral("groups/hikers"), QStringLiteral("members")),
            (QStringList {bob_, alice_}));
        QVERIFY(!state.showInviteAlert());
        // The offer keeps naming the group until another link replaces it.
        QCOMPARE(mainScreen.joinGroupName(), QStringLiteral("Hikers"));
        QCOMPARE(mainScreen.joinGroupId(), QStringLiteral("hikers"));
    }

    void alertsInTheWindow_data()
    {
        QTest::addColumn<bool>("darkDesktop");
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << false << "system";
        QTest::newRow("dark") << true << "system";
        QTest::newRow("light, dark theme") << false << "dark";
        QTest::newRow("dark, light theme") << true << "light";
    }

    // The process's router and app state as the window uses them: the main screen's alert asks,
    // "Join" joins; the "Notification" alert shows the window-level result and "OK" clears it.
    // Both are drawn in the desktop's light or dark, readable over any theme.
    void alertsInTheWindow()
    {
        QFETCH(bool, darkDesktop);
        QFETCH(QString, theme);
        // Names the screenshots per row, for example "dark-desktop-light-theme".
        const QString shade
            = QStringLiteral("%1-desktop-%2-theme").arg(darkDesktop ? "dark" : "light", theme);
        const QPalette desktop = QGuiApplication::palette();
        // Restores the desktop palette and the "system" theme on any return, including an early
        // return from a failed QVERIFY.
        const auto restore = qScopeGuard([&] {
            QGuiApplication::setPalette(desktop);
            DeviceSettings::instance()->setAppTheme(QStringLiteral("system"));
        });
        quorvina::test::setDesktopPalette(darkDesktop);
        DeviceSettings::instance()->setAppTheme(theme);
        resetDocuments();
        // The engine is declared before root, so the window is destroyed first.
        QQmlEngine engine;
        configureEngine(engine);
        QQmlComponent component(&engine);
        component.setData(kAlertsWindow, QUrl(QStringLiteral("qrc:/tst_invitelinks/alerts.qml")));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        QVERIFY(window);
        auto *invites = root->findChild<MainScreenInvites *>(QStringLiteral("invites"));
        QVERIFY(invites);
        // The process-wide router is used here: the MainScreenInvites in the QML registers with
        // it, so it sees a main screen.
        auto *router = InviteLinkRouter::instance();
        QVERIFY(router->mainScreenShown());
        QSignalSpy joined(invites, &MainScreenInvites::joined);

        router->open(QStringLiteral("quorvina://invite?type=group&id=hikers"));
        auto *groupAlert = root->findChild<QObject *>(QStringLiteral("groupInvitationAlert"));
        QVERIFY(groupAlert);
        QTRY_VERIFY(groupAlert->property("opened").toBool());
        QQuickItem *message = findItem(groupAlert->property("contentItem").value<QQuickItem *>(),
            QStringLiteral("alertMessage"));
        QVERIFY(message);
        QCOMPARE(message->property("text").toString(),
            QStringLiteral("Do you want to join the group 'Hikers'?"));
        // Waits for full opacity so the screenshot and the contrast check come after the fade-in.
        QTRY_COMPARE(groupAlert->property("opacity").toDouble(), 1.0);
        checkTexts(
            window, saveScreenshot(window, QStringLiteral("group_invitation_alert-") + shade));
        // Tapping "Join" joins the group, closes the alert and clears the offer flag.
        quorvina::test::tap(
            *window, findItem(window->contentItem(), QStringLiteral("groupInvitationJoin")));
        QTRY_COMPARE(joined.count(), 1);
        QTRY_VERIFY(!groupAlert->property("visible").toBool());
        QVERIFY(!invites->showJoinAlert());
        QCOMPARE(stringArray(QStringLiteral("groups/hikers"), QStringLiteral("members")),
            (QStringList {bob_, alice_}));
        // The join gives no window-level alert.
        QVERIFY(!AppState::instance()->showInviteAlert());

        // A window-level result.
        router->open(withUids(QStringLiteral("quorvina://invite?type=friend&id={A}")));
        auto *notification = root->findChild<QObject *>(QStringLiteral("notificationAlert"));
        QVERIFY(notification);
        QTRY_VERIFY(notification->property("opened").toBool());
        QQuickItem *text = findItem(window->contentItem(), QStringLiteral("notificationMessage"));
        QVERIFY(text);
        QCOMPARE(text->property("markdown").toString(), QStringLiteral("You cannot add yourself!"));
        QTRY_COMPARE(notification->property("opacity").toDouble(), 1.0);
        checkTexts(window, saveScreenshot(window, QStringLiteral("notification_alert-") + shade));
        quorvina::test::tap(
            *window, findItem(window->contentItem(), QStringLiteral("notificationOk")));
        // "OK" clears the alert flag but leaves the message text in AppState.
        QTRY_VERIFY(!AppState::instance()->showInviteAlert());
        QTRY_VERIFY(!notification->property("visible").toBool());
        QCOMPARE(AppState::instance()->inviteMessage(), QStringLiteral("You cannot add yourself!"));

        // Gone with the main screen: the window-level handler takes group links again.
        root.reset();
        QVERIFY(!router->mainScreenShown());
    }

    // Only the main screen that exists takes group invites; once gone, the window joins at once.
    void mainScreenRegistration()
    {
        AppState state(nullptr);
        InviteLinkRouter router(&app_->services(), state);
        {
            MainScreenInvites first(app_->services(), &router);
            QVERIFY(router.mainScreenShown());
            // setActive(false) unregisters the screen and setActive(true) registers it again.
            first.setActive(false);
            QVERIFY(!router.mainScreenShown());
            first.setActive(true);
            QVERIFY(router.mainScreenShown());
        }
        // Destroying the screen unregisters it.
        QVERIFY(!router.mainScreenShown());
        {
            auto older = std::make_unique<MainScreenInvites>(app_->services(), &router);
            MainScreenInvites newer(app_->services(), &router);
            // Destroying the older screen must not unregister the newer one, which registered
            // after it.
            older.reset(); // the rebuilt screen registered before the old one went away
            QVERIFY(router.mainScreenShown());
        }
        QVERIFY(!router.mainScreenShown());
    }
};

QUORVINA_TEST_MAIN(TestInviteLinks)
#include "tst_invitelinks.moc"
