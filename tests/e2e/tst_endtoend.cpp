// Two people meet on one quorvina-server that runs as a process of its own, each in an
// application of their own that reaches it over loopback TCP: Ada and Bob sign in through the
// development provider's browser flow and onboard, Ada finds Bob and asks to be friends, Bob
// accepts, and they write to each other one to one and in a group Ada makes and Bob joins. Each
// step is seen by the other side while its screen is open, through that screen's listener.
//
// The steps run in order and build on one another; a step whose predecessor failed is skipped.

#include "AppFixture.h"
#include "QuorvinaTest.h"
#include "ServerProcess.h"

#include "chat/MessageListModel.h"
#include "chat/PrivateChatViewModel.h"
#include "friends/DirectMessagesController.h"
#include "friends/GroupListModel.h"
#include "friends/SearchFriendsViewModel.h"
#include "friends/UserListModel.h"
#include "groups/GroupChatViewModel.h"
#include "groups/GroupsListController.h"
#include "identity/AuthViewModel.h"
#include "identity/OnboardingViewModel.h"
#include "model/GroupChannel.h"
#include "model/Message.h"

#include <QSignalSpy>
#include <QWindow>

#include <memory>

using quorvina::AuthViewModel;
using quorvina::OnboardingViewModel;
using quorvina::auth::test::listenersAwaitingFirstEvent;
using quorvina::chat::MessageListModel;
using quorvina::chat::PrivateChatViewModel;
using quorvina::friends::DirectMessagesController;
using quorvina::friends::SearchFriendsViewModel;
using quorvina::friends::UserListModel;
using quorvina::groups::GroupChatViewModel;
using quorvina::groups::GroupsListController;
using quorvina::model::Message;
using quorvina::test::DevAccount;
using quorvina::test::readDocument;
using quorvina::test::ServerProcess;
using quorvina::test::TestApp;

namespace {

// Generous: two clients, a server and sanitizers share two slow cores in CI.
constexpr int kWaitMs = 20000;

QStringList uids(const UserListModel &model)
{
    QStringList list;
    for (const auto &user : model.users())
        list << user.uid;
    return list;
}

// "<sender uid>: <text>" of each shown message, in order.
QStringList lines(const MessageListModel &model)
{
    QStringList list;
    for (const Message &message : model.messages())
        list << message.senderId + QStringLiteral(": ") + message.text;
    return list;
}

// The members of group `id` as `tab` lists it; none while it does not list it.
QStringList members(const GroupsListController &tab, const QString &id)
{
    const auto group = tab.groupById(id);
    return group ? group->members : QStringList();
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

    enum class Step { none, onboarded, befriended, chatted, grouped };

    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<TestApp> ada_;
    std::unique_ptr<TestApp> bob_;
    // The Direct Messages and Groups tabs, open from onboarding to the end, as in the app.
    std::unique_ptr<DirectMessagesController> adaTab_;
    std::unique_ptr<DirectMessagesController> bobTab_;
    std::unique_ptr<GroupsListController> adaGroups_;
    std::unique_ptr<GroupsListController> bobGroups_;
    Step done_ = Step::none;

    // Signs `app` in as `account` through the sign-in screen's model and the browser, then
    // onboards as `username`; empty on success, else what went wrong.
    static QString signInAndOnboard(
        TestApp &app, const DevAccount &account, const QString &username)
    {
        if (!app.waitRestored())
            return QStringLiteral("the stored session was not restored in time");
        app.answerNextSignIn(account);
        AuthViewModel signIn(app.services());
        QSignalSpy finished(&signIn, &AuthViewModel::finished);
        signIn.signInWithGoogle();
        if (!QTest::qWaitFor([&finished] { return !finished.isEmpty(); }, kWaitMs))
            return QStringLiteral("no end to the sign-in; browser: ") + app.browser()->problem();
        if (!finished.first().first().toBool())
            return QStringLiteral("sign-in failed: ") + signIn.errorMessage();

        OnboardingViewModel onboarding(app.services());
        QSignalSpy completed(&onboarding, &OnboardingViewModel::completed);
        onboarding.setUsername(username);
        onboarding.saveProfile();
        if (!QTest::qWaitFor([&completed] { return !completed.isEmpty(); }, kWaitMs))
            return QStringLiteral("onboarding did not complete: ") + onboarding.errorMessage();
        return {};
    }

    // Whatever is written from now on reaches every open listener of `app` as a change, so
    // what shows afterwards was seen live, not in a first read.
    static bool listenersReady(TestApp &app)
    {
        return QTest::qWaitFor(
            [&app] { return listenersAwaitingFirstEvent(app.db()) == 0; }, kWaitMs);
    }

    bool reached(Step step) const { return done_ >= step; }

private slots:
    void initTestCase()
    {
        server_ = std::make_unique<ServerProcess>(QStringLiteral(QUORVINA_SERVER_BINARY));
        const QString problem = server_->start();
        if (!problem.isEmpty())
            server_->printLog();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(server_->issuer().isValid());
    }

    // What the server said, next to the failure it may explain.
    void cleanup()
    {
        if (QTest::currentTestFailed() && server_)
            server_->printLog();
    }

    void cleanupTestCase()
    {
        bobGroups_.reset();
        adaGroups_.reset();
        bobTab_.reset();
        adaTab_.reset();
        bob_.reset();
        ada_.reset();
    }

    void signInAndOnboard()
    {
        // The sign-in screen only starts a browser flow that someone can see.
        QWindow window;
        window.resize(100, 100);
        window.show();
        ada_ = std::make_unique<TestApp>(
            server_->address(), server_->issuer(), ServerProcess::kDevClientId);
        QCOMPARE(
            signInAndOnboard(*ada_, {"ada@example.com", "Ada Lovelace", {}}, "ada"), QString());
        const QString adaUid = ada_->uid();
        bob_ = std::make_unique<TestApp>(
            server_->address(), server_->issuer(), ServerProcess::kDevClientId);
        QCOMPARE(signInAndOnboard(*bob_, {"bob@example.com", "Bob Builder", {}}, "bob"), QString());
        QVERIFY(!adaUid.isEmpty());
        QVERIFY(!bob_->uid().isEmpty());
        QVERIFY(bob_->uid() != adaUid);
        // Each application keeps its own session: Bob's sign-in did not replace Ada's.
        QCOMPARE(ada_->uid(), adaUid);
        const auto adaDocument = readDocument(*ada_, "users/" + ada_->uid());
        QVERIFY(adaDocument && adaDocument->exists());
        QVERIFY(adaDocument->value("hasCompletedOnboarding").toBool().value_or(false));
        QCOMPARE(adaDocument->value("email").toString().value_or(QString()),
            QStringLiteral("ada@example.com"));

        adaTab_ = std::make_unique<DirectMessagesController>(ada_->services());
        bobTab_ = std::make_unique<DirectMessagesController>(bob_->services());
        adaTab_->listenToCurrentUser();
        bobTab_->listenToCurrentUser();
        done_ = Step::onboarded;
    }

    void befriend()
    {
        if (!reached(Step::onboarded))
            QSKIP("needs both people signed in and onboarded");
        QVERIFY(listenersReady(*ada_));
        QVERIFY(listenersReady(*bob_));

        SearchFriendsViewModel search(ada_->services());
        search.setSearchText(QStringLiteral("Bo"));
        search.searchUsers();
        QTRY_COMPARE_WITH_TIMEOUT(
            uids(*search.searchResults()), QStringList {bob_->uid()}, kWaitMs);
        QCOMPARE(search.searchResults()->users().first().username, QStringLiteral("bob"));
        QSignalSpy requested(&search, &SearchFriendsViewModel::friendRequestFinished);
        search.sendFriendRequest(search.searchResults()->users().first().uid);
        QTRY_COMPARE_WITH_TIMEOUT(requested.count(), 1, kWaitMs);
        QCOMPARE(requested.first().at(0).toString(), bob_->uid());
        QCOMPARE(requested.first().at(1).toBool(), true);
        QCOMPARE(search.toastMessage(), QStringLiteral("Pending"));

        QTRY_COMPARE_WITH_TIMEOUT(
            uids(*bobTab_->friendRequests()), QStringList {ada_->uid()}, kWaitMs);
        QCOMPARE(bobTab_->friendRequests()->users().first().username, QStringLiteral("ada"));
        bobTab_->acceptFriendRequest(ada_->uid());
        QTRY_COMPARE_WITH_TIMEOUT(uids(*bobTab_->friends()), QStringList {ada_->uid()}, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(bobTab_->friendRequests()->count(), 0, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(uids(*adaTab_->friends()), QStringList {bob_->uid()}, kWaitMs);
        QCOMPARE(adaTab_->friendRequests()->count(), 0);
        done_ = Step::befriended;
    }

    void privateMessages()
    {
        if (!reached(Step::befriended))
            QSKIP("needs Ada and Bob to be friends");
        // Each opens the chat from their friends list, as the tab does.
        PrivateChatViewModel adaChat(ada_->services(), adaTab_->friends()->users().first());
        PrivateChatViewModel bobChat(bob_->services(), bobTab_->friends()->users().first());
        QCOMPARE(adaChat.chatRoomId(), bobChat.chatRoomId());
        QVERIFY(listenersReady(*ada_));
        QVERIFY(listenersReady(*bob_));
        const QString ada = ada_->uid() + ": ";
        const QString bob = bob_->uid() + ": ";

        adaChat.setMessageText(QStringLiteral("Hi Bob, thanks for accepting!"));
        adaChat.sendMessage();
        QTRY_COMPARE_WITH_TIMEOUT(lines(*bobChat.messages()),
            QStringList {ada + "Hi Bob, thanks for accepting!"}, kWaitMs);

        bobChat.setMessageText(QStringLiteral("Hello Ada \U0001F44B"));
        bobChat.sendMessage();
        const QStringList both {
            ada + "Hi Bob, thanks for accepting!", bob + "Hello Ada \U0001F44B"};
        QTRY_COMPARE_WITH_TIMEOUT(lines(*adaChat.messages()), both, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(lines(*bobChat.messages()), both, kWaitMs);
        QCOMPARE(adaChat.sendError(), QString());
        QCOMPARE(bobChat.sendError(), QString());
        done_ = Step::chatted;
    }

    void groupMessages()
    {
        if (!reached(Step::chatted))
            QSKIP("needs the friendship and the private chat");
        adaGroups_ = std::make_unique<GroupsListController>(ada_->services());
        bobGroups_ = std::make_unique<GroupsListController>(bob_->services());
        adaGroups_->fetchGroups();
        bobGroups_->fetchGroups();
        QVERIFY(listenersReady(*ada_));
        QVERIFY(listenersReady(*bob_));

        QVERIFY(adaGroups_->createGroup(QStringLiteral("  Saturday hike ")));
        QTRY_COMPARE_WITH_TIMEOUT(adaGroups_->groups()->count(), 1, kWaitMs);
        const QString id = *adaGroups_->groups()->groups().first().id;
        QCOMPARE(adaGroups_->groups()->groups().first().name, QStringLiteral("Saturday hike"));
        QCOMPARE(bobGroups_->groups()->count(), 0);

        bobGroups_->joinGroup(id);
        QTRY_COMPARE_WITH_TIMEOUT(bobGroups_->statusMessage(),
            QStringLiteral("\u2705 Successfully joined the group!"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(bobGroups_->groupById(id).has_value(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            members(*adaGroups_, id), (QStringList {ada_->uid(), bob_->uid()}), kWaitMs);

        GroupChatViewModel adaChat(ada_->services(), *adaGroups_->groupById(id));
        GroupChatViewModel bobChat(bob_->services(), *bobGroups_->groupById(id));
        QVERIFY(listenersReady(*ada_));
        QVERIFY(listenersReady(*bob_));
        const QString ada = ada_->uid() + ": ";
        const QString bob = bob_->uid() + ": ";

        adaChat.setMessageText(QStringLiteral("Who brings the map?"));
        adaChat.sendMessage();
        QTRY_COMPARE_WITH_TIMEOUT(
            lines(*bobChat.messages()), QStringList {ada + "Who brings the map?"}, kWaitMs);
        // Bob's screen names the sender from her profile.
        QTRY_COMPARE_WITH_TIMEOUT(
            bobChat.cachedUsers().value(ada_->uid()).username, QStringLiteral("ada"), kWaitMs);

        bobChat.setMessageText(QStringLiteral("I will."));
        bobChat.sendMessage();
        const QStringList both {ada + "Who brings the map?", bob + "I will."};
        QTRY_COMPARE_WITH_TIMEOUT(lines(*adaChat.messages()), both, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(lines(*bobChat.messages()), both, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            adaChat.cachedUsers().value(bob_->uid()).username, QStringLiteral("bob"), kWaitMs);
        QCOMPARE(adaChat.errorMessage(), QString());
        QCOMPARE(bobChat.errorMessage(), QString());
        done_ = Step::grouped;
    }

    // With both applications still connected and listening.
    void serverStopsCleanly() { QCOMPARE(server_->stop(), QString()); }
};

QUORVINA_TEST_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
