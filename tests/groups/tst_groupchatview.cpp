// The group chat screen against a real quorvina-server on loopback with three signed-in users:
// Ada made the group (its operator), Bob is its moderator and Cleo a member. The screen runs in
// the application of whoever is looking, pushed as the Groups tab pushes it.

#include "AppFixture.h"
#include "QuickHelpers.h"
#include "QuorvinaTest.h"
#include "Screenshot.h"
#include "TextContrast.h"

#include "app/Application.h"
#include "groups/GroupChatViewModel.h"
#include "groups/GroupsListController.h"
#include "model/GroupChannel.h"
#include "model/Message.h"
#include "platform/cloud/Value.h"
#include "platform/Colors.h"
#include "platform/settings/DeviceSettings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <optional>

using quorvina::AppServices;
using quorvina::DeviceSettings;
using quorvina::cloud::Error;
using quorvina::cloud::FieldValue;
using quorvina::cloud::QuerySnapshot;
using quorvina::cloud::Result;
using quorvina::cloud::Value;
using quorvina::cloud::ValueMap;
using quorvina::groups::GroupChatViewModel;
using quorvina::groups::GroupsListController;
using quorvina::model::GroupChannel;
using quorvina::test::findItem;
using quorvina::test::TestApp;
using quorvina::test::waitWrite;

namespace {

// White on the platform's green is the faintest text meant to be read (2.2:1).
constexpr double kMinimumContrast = 2.0;

// The group, its three members and their applications.
struct Members {
    // Declared before the three applications, so it is destroyed after them; each application
    // signs in against this loopback server.
    quorvina::auth::test::TestServer server;
    // Stays null until start() succeeds, so app(), setRole() and clear() rely on start() having
    // returned an empty string first.
    std::unique_ptr<TestApp> ada;
    std::unique_ptr<TestApp> bob;
    std::unique_ptr<TestApp> cleo;
    // The group's document id, read from the operator's listing after creation; groupPath() and
    // every message path are built from it.
    QString groupId;

    // Matches lower-case keys exactly: "bob" and "cleo" pick those applications, and any other
    // string, "Bob" included, falls through to the operator's.
    TestApp &app(const QString &name)
    {
        return name == "bob" ? *bob : name == "cleo" ? *cleo : *ada;
    }

    // The steps run in order: server, sign-ins, user documents, the operator's group, the two
    // joins, then the moderator's role. Each later step needs the group id or the members written
    // before it. Returns an empty string on success, or the reason of the first step that failed,
    // which initTestCase compares against an empty string.
    QString start()
    {
        // The server's own error text is passed on unchanged.
        if (QString error = server.start(); !error.isEmpty())
            return error;
        // The applications are assigned by position, in the order the names were passed.
        auto apps = quorvina::test::signedInApps(server, {"Ada", "Bob", "Cleo"});
        if (apps.size() != 3)
            return QStringLiteral("not everyone signed in");
        ada = std::move(apps[0]);
        bob = std::move(apps[1]);
        cleo = std::move(apps[2]);
        // Each user writes its own profile under users/<uid>. The loop lowers the display name to
        // find the application, so "Ada" selects app("ada"). The decorations give each user a
        // different profile value.
        for (auto [name, decoration] :
            {std::pair("Ada", "crown"), std::pair("Bob", "neon"), std::pair("Cleo", "none")}) {
            TestApp &who = app(QString::fromLatin1(name).toLower());
            const bool written = waitWrite([&](QObject *c, auto done) {
                who.db()
                    .document("users/" + who.uid())
                    .set({{"uid", who.uid()}, {"username", name}, {"userDecoration", decoration}},
                        c, done);
            });
            if (!written)
                return QStringLiteral("no document for ") + name;
        }
        // The group is created through a Groups tab controller on the operator's services, so the
        // operator is the one who created it. fetchGroups runs first so that the wait below can
        // see the new group in groups().
        GroupsListController tab(ada->services());
        tab.fetchGroups();
        // The name contains markup on purpose: namesAndBadges checks that the title shows it as
        // plain text.
        if (!tab.createGroup("Trip <b>planning</b>"))
            return QStringLiteral("not created");
        // Waits up to 10 s for exactly one listed group.
        if (!QTest::qWaitFor([&] { return tab.groups()->count() == 1; }, 10000))
            return QStringLiteral("never listed");
        // If the first group has no id, this falls back to an empty string, and groupPath()
        // becomes "groups/".
        groupId = tab.groups()->groups().constFirst().id.value_or(QString());
        // Each joiner adds its own uid to members with an array union, written from that joiner's
        // own application.
        for (TestApp *joiner : {bob.get(), cleo.get()}) {
            if (!waitWrite([&](QObject *c, auto done) {
                    joiner->db()
                        .document(groupPath())
                        .update({{"members", FieldValue::arrayUnion({joiner->uid()})}}, c, done);
                }))
                return QStringLiteral("no join");
        }
        // The moderator's role is written last, once both joins are stored. init() writes it again
        // before every test, because demotedModeratorLosesDelete removes it.
        return setRole("bob", "Moderator") ? QString() : QStringLiteral("no moderator");
    }

    // Path of the group document; messages are kept in its "messages" subcollection.
    QString groupPath() const { return "groups/" + groupId; }
    // The operator stores `role` for `name`; "Member" removes the entry.
    bool setRole(const QString &name, const QString &role)
    {
        // "Member" removes the roles.<uid> entry instead of storing the string, so a member has no
        // entry at all. Any other role id is stored as it is.
        const Value value = role == "Member" ? FieldValue::deleteField() : Value(role);
        return waitWrite([&](QObject *c, auto done) {
            ada->db()
                .document(groupPath())
                .update(ValueMap {{"roles." + app(name).uid(), value}}, c, done);
        });
    }
    // Posts a message as the user `from`, written through that user's own application. The
    // timestamp is moved back minutesAgo × 60 s, so minutesAgo 10 gives 600 s earlier. Seeding
    // with falling minutesAgo values therefore orders the messages in the order they were sent.
    bool send(const QString &from, const QString &text, int minutesAgo = 0)
    {
        quorvina::model::Message message;
        message.chatRoomId = groupId;
        message.text = text;
        message.senderId = app(from).uid();
        message.timestamp = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
        return waitWrite([&](QObject *c, auto done) {
            // add() gives each message a new document id, so sending the same text twice stores
            // two messages.
            app(from).db().collection(groupPath() + "/messages").add(message.encode(), c, done);
        });
    }
    // Empties the conversation, so each test starts from nothing.
    bool clear()
    {
        // Both the read and the removals go through the operator's application.
        auto messages = ada->db().collection(groupPath() + "/messages");
        // Stays empty until the query answers. An answer with no documents becomes an empty list,
        // which is different from no answer yet.
        std::optional<QStringList> ids;
        QObject context;
        messages.get(&context, [&](const Result<QuerySnapshot> &r) {
            QStringList found;
            // After a failed read, found stays empty, so no removals are issued.
            if (r.ok()) {
                for (const auto &document : (*r).documents())
                    found << document.id();
            }
            ids = found;
        });
        // Uses qWaitFor's default timeout of 5 s.
        if (!QTest::qWaitFor([&] { return ids.has_value(); }))
            return false;
        // Each removal's callback decrements pending, whether it failed or not. The wait below
        // therefore ends once every removal has answered. With no ids, pending is already zero.
        int pending = int(ids->size());
        for (const QString &id : *ids)
            messages.document(id).remove(&context, [&](const Error &) { --pending; });
        return QTest::qWaitFor([&] { return pending == 0; });
    }
};

// The chat as `viewer` sees it, over a Groups tab controller of their own as its source.
struct ChatWindow {
    // The chat view's source. Each viewer gets a separate instance, built on that viewer's
    // services.
    std::unique_ptr<GroupsListController> tab;
    QQmlEngine engine;
    QQuickWindow window;
    // Reset in the destructor body, before the window and engine are destroyed.
    std::unique_ptr<QQuickItem> view;

    // Makes the viewer's services current, then opens that viewer's own Groups tab and waits up to
    // 10 s for the group to be listed there. Then it builds GroupChatView from inline QML with the
    // tab and the group id, and shows it. Returns an empty string on success, or the first
    // failure's text.
    QString open(TestApp &viewer, const QString &groupId, QSize size = {420, 760})
    {
        // The destructor sets the current services back to null.
        AppServices::setCurrent(&viewer.services());
        tab = std::make_unique<GroupsListController>(viewer.services());
        tab->fetchGroups();
        if (!QTest::qWaitFor([&] { return tab->groupById(groupId).has_value(); }, 10000))
            return QStringLiteral("the tab never listed the group");
        // Must run before the component is compiled, because the inline source imports the
        // Quorvina module.
        quorvina::configureEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import Quorvina\nGroupChatView {}\n", QUrl("qrc:/groupchat.qml"));
        // source and groupId are set as initial properties, before the component completes. If the
        // root object is not a QQuickItem, qobject_cast returns null and the component's error
        // string is returned.
        view.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{"source", QVariant::fromValue(tab.get())}, {"groupId", groupId}})));
        if (!view)
            return component.errorString();
        return quorvina::test::showInWindow(window, view.get(), size);
    }
    // The view is destroyed while the viewer's services are still current. Only then are they
    // cleared.
    ~ChatWindow()
    {
        view.reset();
        AppServices::setCurrent(nullptr);
    }

    GroupChatViewModel *viewModel() const
    {
        return view->property("viewModel").value<GroupChatViewModel *>();
    }
    // Breadth-first walk over the window's whole item tree, starting at contentItem. It collects
    // every item with this objectName, in the order visited. sendButtonFollowsInput takes the
    // first bubble in this order.
    QList<QQuickItem *> items(const QString &name) const
    {
        QList<QQuickItem *> found;
        QList<QQuickItem *> pending {window.contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem *next = pending.takeFirst();
            if (next->objectName() == name)
                found << next;
            pending << next->childItems();
        }
        return found;
    }
    // Returns only the first match that findItem reaches from the content item.
    QQuickItem *item(const char *name) const
    {
        return findItem(window.contentItem(), QLatin1String(name));
    }
    // Searches the view's QObject children. It is used for the alerts and the profile sheet, which
    // are looked up by object name instead of through the item tree.
    QObject *object(const char *name) const
    {
        return view->findChild<QObject *>(QLatin1String(name));
    }
    void tap(QQuickItem *target) { quorvina::test::tap(window, target); }
    // The message list's count property: the number of rows it holds.
    int count() const { return item("messageList")->property("count").toInt(); }
    bool opened(const char *name) const { return object(name)->property("opened").toBool(); }
    // Returns the first bubble, in walk order, whose text matches exactly, or null when there is
    // none.
    QQuickItem *bubble(const QString &text) const
    {
        for (auto *candidate : items("groupMessageBubble")) {
            if (candidate->property("text").toString() == text)
                return candidate;
        }
        return nullptr;
    }
    // What a bubble shows above its message: the name, or "" when the row is hidden, and the
    // badge's symbol, or "" when none shows.
    static QString nameOf(QQuickItem *bubble)
    {
        // Whether the name row is visible decides the result; the text of a hidden row is never
        // read.
        auto *row = findItem(bubble, "nameRow");
        return row->isVisible() ? findItem(row, "senderName")->property("text").toString()
                                : QString();
    }
    static QString badgeOf(QQuickItem *bubble)
    {
        auto *badge = findItem(bubble, "roleBadge");
        return badge->isVisible() ? badge->property("name").toString() : QString();
    }
    // Whether the bottom of the last row lies at the bottom of the list, its margin below.
    // A conversation shorter than the list stays at its top.
    bool atLastMessage() const
    {
        QQuickItem *l = item("messageList");
        const qreal y = l->property("contentY").toReal();
        const qreal top = l->property("originY").toReal() - l->property("topMargin").toReal();
        const qreal end = l->property("originY").toReal() + l->property("contentHeight").toReal()
            + l->property("bottomMargin").toReal();
        const qreal wanted = qMax(top, end - l->height());
        return qAbs(y - wanted) < 1 && !l->property("moving").toBool();
    }
    // Right-clicks horizontally centred, 10 px below the top of the message group. The menu is
    // looked up under this bubble itself. Returns the menu once it reports opened, or null if it
    // did not open within the default wait.
    QObject *openMenu(QQuickItem *bubble)
    {
        auto *group = findItem(bubble, "messageGroup");
        QTest::mouseClick(&window, Qt::RightButton, {},
            group->mapToScene(QPointF(group->width() / 2, 10)).toPoint());
        QObject *menu = bubble->findChild<QObject *>("bubbleMenu");
        return QTest::qWaitFor([&] { return menu->property("opened").toBool(); }) ? menu : nullptr;
    }
    // Reads whether the delete entry is visible, then closes the menu and waits until it is
    // hidden, so the next openMenu on this bubble starts from a closed menu. A menu that stays
    // open only logs a warning; the result is still returned.
    bool deleteOffered(QQuickItem *bubble)
    {
        QObject *menu = openMenu(bubble);
        if (!menu)
            return false;
        const bool offered
            = bubble->findChild<QObject *>("deleteMenuItem")->property("visible").toBool();
        QMetaObject::invokeMethod(menu, "close");
        if (!QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }))
            qWarning("the message menu did not close");
        return offered;
    }
    // Waits 100 ms before grabbing so that pending frames are drawn. Saves the frame under `name`
    // and returns it for the contrast check.
    QImage grab(const QString &name)
    {
        QTest::qWait(100);
        QImage frame = window.grabWindow();
        quorvina::test::saveScreenshot(frame, name);
        return frame;
    }
};

} // namespace

// The server, users and group are set up once for the whole run. Each test function opens its own
// ChatWindow after init() has reset settings, roles and messages.
class GroupChatViewTest : public QObject {
    Q_OBJECT

    Members members;

private slots:
    void initTestCase()
    {
        // A fixed US-English locale keeps the view's locale-dependent text the same from run to
        // run.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // If this fails, initTestCase fails, and Qt Test runs none of the test functions.
        QCOMPARE(members.start(), QString());
    }

    void cleanupTestCase()
    {
        // The applications are released in reverse order of creation, before the Members object
        // and its server are destroyed.
        members.cleo.reset();
        members.bob.reset();
        members.ada.reset();
    }

    void init()
    {
        // Runs before every test function and every data row: resets theme, summary mode and
        // model. With summarizing off, only the tests that switch it on see the automatic summary.
        DeviceSettings::instance()->setAppTheme("system");
        DeviceSettings::instance()->setSummarizeMode("off");
        DeviceSettings::instance()->setAiModel("apple");
        // The moderator role is restored here because demotedModeratorLosesDelete removes it.
        QVERIFY(members.setRole("bob", "Moderator"));
        QVERIFY(members.clear());
    }

    // Each viewer sees the others' names with the badge their stored role gives, and no name
    // row on their own messages; the title is the group's name as stored.
    void namesAndBadges_data()
    {
        QTest::addColumn<QString>("viewer");
        // The expected text per sender, in the order ada, bob, cleo. An empty part means no name
        // row, or no badge, so "|" means the viewer's own message.
        QTest::addColumn<QStringList>("shown"); // per sender ada, bob, cleo: "name|badge"
        QTest::newRow("the operator") << "ada" << QStringList {"|", "Bob|shield.fill", "Cleo|"};
        QTest::newRow("the moderator") << "bob" << QStringList {"Ada|crown.fill", "|", "Cleo|"};
        QTest::newRow("a member") << "cleo"
                                  << QStringList {"Ada|crown.fill", "Bob|shield.fill", "|"};
    }

    void namesAndBadges()
    {
        QFETCH(QString, viewer);
        QFETCH(QStringList, shown);
        const QStringList senders {"ada", "bob", "cleo"};
        for (int i = 0; i < senders.size(); ++i)
            QVERIFY(members.send(senders[i], "From " + senders[i], 10 - i));
        ChatWindow w;
        QCOMPARE(w.open(members.app(viewer), members.groupId), QString());
        auto *title = w.item("chatTitle");
        QCOMPARE(title->property("text").toString(), QStringLiteral("Trip <b>planning</b>"));
        // The stored markup must appear as literal characters, not as bold text.
        QCOMPARE(title->property("textFormat").toInt(), int(Qt::PlainText));
        QTRY_COMPARE(w.count(), 3);
        for (int i = 0; i < senders.size(); ++i) {
            QQuickItem *bubble = w.bubble("From " + senders[i]);
            QVERIFY(bubble);
            QCOMPARE(bubble->property("isMe").toBool(), senders[i] == viewer);
            // Retried, because names and badges can arrive after the bubble appears.
            QTRY_COMPARE(ChatWindow::nameOf(bubble) + "|" + ChatWindow::badgeOf(bubble), shown[i]);
            QCOMPARE(findItem(bubble, "sentMark")->isVisible(), senders[i] == viewer);
        }
    }

    // The list follows the newest message: on the first delivery, on each new one from anyone,
    // and when the last one is deleted; the automatic summary starts once, with the first
    // message of an empty group, however the count changes after.
    void followsTheConversation()
    {
        // The "all" mode starts a summary by itself. The test expects it to start once, on the
        // first message in the empty group.
        DeviceSettings::instance()->setSummarizeMode("all");
        ChatWindow w;
        QCOMPARE(w.open(*members.ada, members.groupId), QString());
        QVERIFY(!w.opened("summaryAlert"));
        // Senders cycle with i % 3 (0 is ada, 1 is bob, 2 is cleo). Message i is backdated 60 − i
        // minutes, so "Message 29", 31 minutes old, is the newest of the thirty.
        for (int i = 0; i < 30; ++i)
            QVERIFY(members.send(i % 3 == 0 ? "ada"
                    : i % 3 == 1            ? "bob"
                                            : "cleo",
                QStringLiteral("Message %1").arg(i), 60 - i));
        QTRY_COMPARE(w.count(), 30);
        QTRY_VERIFY(w.opened("summaryAlert"));
        // One start after thirty arrivals shows that the trigger fired only once, not once per
        // message.
        QCOMPARE(w.view->property("summaryTrigger").toInt(), 1);
        // The alert is dismissed before the scroll position is checked.
        QVERIFY(QMetaObject::invokeMethod(w.item("summaryDone"), "clicked"));
        QTRY_VERIFY(!w.object("summaryAlert")->property("visible").toBool());
        QTRY_VERIFY(w.atLastMessage());
        QVERIFY(w.bubble("Message 29"));

        QVERIFY(members.send("cleo", "From Cleo, just now"));
        QTRY_COMPARE(w.count(), 31);
        QTRY_VERIFY(w.atLastMessage());
        QVERIFY(w.bubble("From Cleo, just now"));

        // Deletes the newest message through the view model. The list must move back to the bottom
        // at "Message 29", and the summary must not start again.
        w.viewModel()->deleteMessage(w.viewModel()->messages()->lastMessageId());
        QTRY_COMPARE(w.count(), 30);
        QTRY_VERIFY(w.atLastMessage());
        QVERIFY(w.bubble("Message 29"));
        QCOMPARE(w.view->property("summaryTrigger").toInt(), 1);
        QVERIFY(!w.opened("summaryAlert"));
    }

    // "Delete" is offered on one's own messages and, on others', to the operator and to a role
    // that may delete messages; a moderator demoted while the chat is open loses it at once.
    void deleteByRole_data()
    {
        QTest::addColumn<QString>("viewer");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("offered");
        // Rows pairing the viewer with the sender whose message is targeted. The operator and the
        // moderator may delete anyone's message; the member may delete only their own.
        QTest::newRow("operator, a member's") << "ada"
                                              << "cleo" << true;
        QTest::newRow("operator, the moderator's") << "ada"
                                                   << "bob" << true;
        QTest::newRow("moderator, a member's") << "bob"
                                               << "cleo" << true;
        QTest::newRow("moderator, the operator's") << "bob"
                                                   << "ada" << true;
        QTest::newRow("member, the moderator's") << "cleo"
                                                 << "bob" << false;
        QTest::newRow("member, the operator's") << "cleo"
                                                << "ada" << false;
        QTest::newRow("member, own") << "cleo"
                                     << "cleo" << true;
    }

    void deleteByRole()
    {
        QFETCH(QString, viewer);
        QFETCH(QString, sender);
        QFETCH(bool, offered);
        QVERIFY(members.send(sender, "Delete me?"));
        // "Stays" is sent after the target, so the target is not the last message. The count of 1
        // after deletion shows that only the target was removed.
        QVERIFY(members.send("ada", "Stays"));
        ChatWindow w;
        QCOMPARE(w.open(members.app(viewer), members.groupId), QString());
        QTRY_COMPARE(w.count(), 2);
        QTRY_VERIFY(w.bubble("Delete me?"));
        QCOMPARE(w.deleteOffered(w.bubble("Delete me?")), offered);
        if (!offered)
            return;
        // The menu is opened again because deleteOffered closed it. The action is invoked through
        // its triggered signal.
        QObject *menu = w.openMenu(w.bubble("Delete me?"));
        QVERIFY(menu);
        QVERIFY(QMetaObject::invokeMethod(
            w.bubble("Delete me?")->findChild<QObject *>("deleteMenuItem"), "triggered"));
        QTRY_COMPARE(w.count(), 1);
        QTRY_VERIFY(!w.bubble("Delete me?"));
    }

    // The moderator sees Delete on a member's message. The operator then removes the moderator's
    // roles entry while the chat is open. Both canDeleteAnyMessage and the menu must follow
    // without reopening the chat. init() gives the role back for the next test.
    void demotedModeratorLosesDelete()
    {
        QVERIFY(members.send("cleo", "Cleo's"));
        ChatWindow w;
        QCOMPARE(w.open(*members.bob, members.groupId), QString());
        QTRY_VERIFY(w.bubble("Cleo's"));
        QVERIFY(w.deleteOffered(w.bubble("Cleo's")));
        QVERIFY(members.setRole("bob", "Member"));
        QTRY_VERIFY(!w.viewModel()->canDeleteAnyMessage());
        QVERIFY(!w.deleteOffered(w.bubble("Cleo's")));
    }

    // "Copy" puts the text on the clipboard as it is, on anyone's message.
    void copy()
    {
        // Markup, an emoji with a skin-tone modifier and CJK characters: the clipboard must
        // receive exactly the same string, and the bubble must show the tags as text.
        const QString text = "<b>plain</b> 👋🏽 你好";
        QVERIFY(members.send("bob", text));
        ChatWindow w;
        QCOMPARE(w.open(*members.cleo, members.groupId), QString());
        QTRY_VERIFY(w.bubble(text));
        QCOMPARE(findItem(w.bubble(text), "bubbleText")->property("textFormat").toInt(),
            int(Qt::PlainText));
        QVERIFY(w.openMenu(w.bubble(text)));
        // Cleared first, so text left from an earlier test cannot make the comparison pass.
        QGuiApplication::clipboard()->clear();
        QVERIFY(QMetaObject::invokeMethod(
            w.bubble(text)->findChild<QObject *>("copyMenuItem"), "triggered"));
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
    }

    // The send button is enabled, and green, only for something besides spaces and tabs; a
    // send empties the input and the message arrives as the user's own.
    void sendButtonFollowsInput_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("spaces") << "   " << false;
        // Rows that only contain spaces and tabs keep the button disabled. A line break counts as
        // content, as in the last row.
        QTest::newRow("tabs and spaces") << "\t \t" << false;
        QTest::newRow("a letter") << "a" << true;
        QTest::newRow("padded word") << "  hello\t" << true;
        QTest::newRow("line break") << "\n" << true;
    }

    void sendButtonFollowsInput()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        ChatWindow w;
        QCOMPARE(w.open(*members.cleo, members.groupId), QString());
        auto *input = w.item("messageInput");
        QCOMPARE(input->property("placeholderText").toString(), QStringLiteral("Enter message..."));
        input->forceActiveFocus();
        // An input method event commits the whole string at once, tabs and line breaks included.
        QInputMethodEvent typing;
        typing.setCommitString(typed);
        QCoreApplication::sendEvent(input, &typing);
        QCOMPARE(w.viewModel()->messageText(), typed);
        auto *button = w.item("sendButton");
        QCOMPARE(button->isEnabled(), enabled);
        auto *background = button->property("background").value<QQuickItem *>();
        // Green #34c759 when enabled, grey #8e8e93 when disabled.
        QCOMPARE(background->property("color").value<QColor>(),
            enabled ? QColor("#34c759") : QColor("#8e8e93"));
        // Return must not send: for every row, the text is unchanged afterwards.
        QTest::keyClick(&w.window, Qt::Key_Return);
        QCOMPARE(w.viewModel()->messageText(), typed);
        if (!enabled)
            return;
        // Only enabled rows get here. The tap sends the message, clears the input, and one bubble
        // arrives, marked as the viewer's own.
        w.tap(button);
        QTRY_COMPARE(input->property("text").toString(), QString());
        QTRY_COMPARE(w.count(), 1);
        QQuickItem *sent = w.items("groupMessageBubble").value(0);
        QVERIFY(sent);
        QCOMPARE(sent->property("isMe").toBool(), true);
    }

    // A send the server refuses (a message over the size limit) opens "Alert" with the
    // server's reason; "Done" closes it, and the text is back in the input.
    void refusedSendShowsAlert()
    {
        ChatWindow w;
        QCOMPARE(w.open(*members.bob, members.groupId), QString());
        // 2 × 1024 × 1024 = 2,097,152 characters. It is set on the view model directly instead of
        // being typed.
        const QString huge(2 * 1024 * 1024, QChar('x'));
        w.viewModel()->setMessageText(huge);
        QVERIFY(QMetaObject::invokeMethod(w.item("sendButton"), "clicked"));
        QTRY_VERIFY(w.opened("errorAlert"));
        QCOMPARE(w.object("errorAlert")->property("title").toString(), QStringLiteral("Alert"));
        QVERIFY(!w.object("errorAlert")->property("message").toString().isEmpty());
        // Retried, because the refused text is expected back in the input after the alert has
        // opened.
        QTRY_COMPARE(w.viewModel()->messageText(), huge);
        auto *done = w.item("errorDone");
        QCOMPARE(done->property("text").toString(), QStringLiteral("Done"));
        QVERIFY(QMetaObject::invokeMethod(done, "clicked"));
        QTRY_VERIFY(!w.object("errorAlert")->property("visible").toBool());
        // Done also resets the view model's error flag.
        QCOMPARE(w.viewModel()->showError(), false);
    }

    // The summary button opens "AI Group Summary" at once with the request's text, which the
    // answer replaces; "Done" closes it. The automatic rule opens it by itself.
    void summaryAlert_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<bool>("withMessages");
        // With summaries off and no messages, the button still opens the alert, which then shows
        // the not-enough-messages text. Only the "all" row opens the alert without a tap.
        QTest::newRow("button, no messages") << "off" << true << false;
        QTest::newRow("button") << "manual" << true << true;
        QTest::newRow("automatic, all") << "all" << false << true;
    }

    void summaryAlert()
    {
        QFETCH(QString, mode);
        QFETCH(bool, manual);
        QFETCH(bool, withMessages);
        DeviceSettings::instance()->setSummarizeMode(mode);
        if (withMessages)
            QVERIFY(members.send("bob", "Shall we go on Saturday?"));
        ChatWindow w;
        QCOMPARE(w.open(*members.ada, members.groupId), QString());
        if (withMessages)
            QTRY_COMPARE(w.count(), 1);
        if (manual) {
            // With no messages the condition is true at once. Otherwise the bubble must be drawn
            // before the tap.
            QTRY_VERIFY(w.bubble("Shall we go on Saturday?") || !withMessages);
            QVERIFY(!w.opened("summaryAlert"));
            w.tap(w.item("summaryButton"));
        }
        QTRY_VERIFY(w.opened("summaryAlert"));
        // Both routes, button and automatic, count as one start.
        QCOMPARE(w.view->property("summaryTrigger").toInt(), 1);
        QCOMPARE(w.object("summaryAlert")->property("title").toString(),
            QStringLiteral("AI Group Summary"));
        auto *message = w.item("summaryMessage");
        // With a message, the request text is replaced by the answer, which names the configured
        // model. With none, the fixed notice stays.
        if (withMessages)
            QTRY_VERIFY(message->property("markdown").toString().contains("Apple Intelligence"));
        else
            QCOMPARE(message->property("markdown").toString(),
                QStringLiteral("Not enough messages to summarize."));
        QVERIFY(QMetaObject::invokeMethod(w.item("summaryDone"), "clicked"));
        QTRY_VERIFY(!w.object("summaryAlert")->property("visible").toBool());
        // Done clears the view's showSummaryAlert flag as well as hiding the alert.
        QCOMPARE(w.view->property("showSummaryAlert").toBool(), false);
    }

    // A tap on an avatar, one's own included, opens that user's profile in a sheet whose
    // "Close" dismisses it.
    void avatarOpensProfile_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::newRow("another member") << "bob";
        // The viewer is cleo, so this row taps the viewer's own avatar.
        QTest::newRow("oneself") << "cleo";
    }

    void avatarOpensProfile()
    {
        QFETCH(QString, sender);
        QVERIFY(members.send(sender, "Tap my face"));
        ChatWindow w;
        QCOMPARE(w.open(*members.cleo, members.groupId), QString());
        QTRY_VERIFY(w.bubble("Tap my face"));
        QObject *sheet = w.object("profileSheet");
        w.tap(findItem(w.bubble("Tap my face"), "bubbleAvatar"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        // The profile page is the current item of the sheet's stack. Its targetUid must be the
        // sender's uid, not the viewer's.
        auto *stack = sheet->property("stack").value<QQuickItem *>();
        auto *profile = stack->property("currentItem").value<QQuickItem *>();
        QVERIFY(profile);
        QCOMPARE(profile->property("targetUid").toString(), members.app(sender).uid());
        // The close control must be visible as well as present before it is tapped.
        auto *close = findItem(profile, "navigationClose");
        QVERIFY(close && close->isVisible());
        w.tap(close);
        QTRY_VERIFY(!sheet->property("visible").toBool());
    }

    // Three members' messages with their names and badges, and the summary alert, under each
    // theme, every text readable against what lies behind it.
    void screenshots_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("shows");
        // Six rows: three themes × two contents. The row name puts the content first, as in
        // "summary, dark".
        for (const char *theme : {"light", "dark", "custom"})
            for (const char *shows : {"chat", "summary"})
                QTest::addRow("%s, %s", shows, theme) << theme << shows;
    }

    void screenshots()
    {
        QFETCH(QString, theme);
        QFETCH(QString, shows);
        DeviceSettings::instance()->setAppTheme(theme);
        // Backdated 30 down to 25 minutes, so the six messages are listed in the order sent. Two
        // messages in a row from cleo, a long message that wraps, emoji, Japanese text and literal
        // markup cover the ways a bubble is laid out.
        QVERIFY(members.send("ada", "Welcome to the trip group! 🎒", 30));
        QVERIFY(members.send("bob", "Thanks Ada. Saturday, early train?", 29));
        QVERIFY(members.send("cleo", "Yes! 京都の桜はきれいですね 🌸", 28));
        QVERIFY(members.send("cleo",
            "I can book lunch near the station, and then we walk along the river until the "
            "temples open in the afternoon.",
            27));
        QVERIFY(members.send("bob", "<b>Not bold</b>, as typed 👍🏽", 26));
        QVERIFY(members.send("ada", "Perfect, see you there.", 25));
        ChatWindow w;
        QCOMPARE(w.open(*members.cleo, members.groupId), QString());
        QTRY_COMPARE(w.count(), 6);
        // Waits for the operator's badge and the moderator's name, which arrive separately, so
        // that the screenshot shows them.
        QTRY_COMPARE(
            ChatWindow::badgeOf(w.bubble("Perfect, see you there.")), QStringLiteral("crown.fill"));
        QTRY_COMPARE(ChatWindow::nameOf(w.bubble("Thanks Ada. Saturday, early train?")),
            QStringLiteral("Bob"));
        if (shows == "summary") {
            // Starts the summary through the view's summarize method. Before the grab, the test
            // waits for the answer and for an opacity of 1, so that a fade is not captured.
            QVERIFY(QMetaObject::invokeMethod(w.view.get(), "summarize"));
            QTRY_VERIFY(w.opened("summaryAlert"));
            QTRY_VERIFY(w.item("summaryMessage")
                            ->property("markdown")
                            .toString()
                            .contains("Apple Intelligence"));
            QTRY_COMPARE(w.object("summaryAlert")->property("opacity").toReal(), 1.0);
        }
        // File names such as groupchat-chat-light or groupchat-summary-custom.
        QImage frame = w.grab(QStringLiteral("groupchat-%1-%2").arg(shows, theme));
        if (shows == "summary") {
            // The alert's own texts against its panel.
            w.item("chatContent")->setVisible(false);
            frame = w.grab(QStringLiteral("groupchat-summary-%1-alone").arg(theme));
        }
        // Each text in the window is measured against the grabbed frame. At least one must be
        // found, and any text below 2.0:1 is listed in the failure message.
        const auto texts = quorvina::test::textContrasts(&w.window, frame);
        QVERIFY(!texts.isEmpty());
        const QString low = quorvina::test::lowContrasts(texts, kMinimumContrast);
        QVERIFY2(low.isEmpty(), qPrintable("too faint:\n" + low));
    }
};

QUORVINA_TEST_MAIN(GroupChatViewTest)
#include "tst_groupchatview.moc"
