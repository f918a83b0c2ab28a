/*
 * Runs the private chat screen end to end against a local test server, with two signed-in
 * applications sharing one server and the QML screen shown in a real window. TwoUsers is started
 * once for the whole run and emptied before every test, so each test begins from an empty
 * conversation. Messages are written straight into the shared room's collection from either user's
 * client. ChatWindow is built fresh per test and finds items by object name through the item tree.
 * GeminiDouble points the AI helper at a loopback HTTP server while it lives and puts the saved
 * endpoints back when destroyed.
 */
#include "AppFixture.h"
#include "LoopbackHttpServer.h"
#include "QuickHelpers.h"
#include "QuorvinaTest.h"
#include "Screenshot.h"
#include "TextContrast.h"

#include "ai/AIHelper.h"
#include "app/Application.h"
#include "chat/ChatRules.h"
#include "chat/PrivateChatViewModel.h"
#include "model/Message.h"
#include "platform/cloud/DocumentDatabase.h"
#include "platform/Colors.h"
#include "platform/settings/DeviceSettings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

using quorvina::AppServices;
using quorvina::DeviceSettings;
using quorvina::chat::PrivateChatViewModel;
using quorvina::cloud::Error;
using quorvina::test::DevAccount;
using quorvina::test::TestApp;

namespace {

// The two sign-in identities; the third member is left default-constructed.
const DevAccount aliceAccount {"alice@example.com", "Alice", {}};
const DevAccount bobAccount {"bob@example.com", "Bob", {}};

// Below this a text is hard to make out; white on the platform's green is the faintest text
// meant to be read (2.2:1).
constexpr double kMinimumContrast = 2.0;

// Alice and Bob signed in on one server; Alice's is the application the screen runs in.
struct TwoUsers {
    // Declared first so it is destroyed last, after both applications that talk to it.
    quorvina::auth::test::TestServer server;
    std::unique_ptr<TestApp> bob;
    std::unique_ptr<TestApp> alice;

    // Returns an empty string on success, else the first failure's text; each later step is
    // skipped once one fails, so on failure either app pointer may still be unset.
    QString start()
    {
        if (QString error = server.start(); !error.isEmpty())
            return error;
        bob = std::make_unique<TestApp>(server);
        alice = std::make_unique<TestApp>(server);
        // Bob is handled before Alice; each app must report its session restored before it is
        // signed in.
        for (auto [app, account] :
            {std::pair {bob.get(), bobAccount}, {alice.get(), aliceAccount}}) {
            if (!app->waitRestored())
                return QStringLiteral("session never restored");
            if (QString error = app->signIn(account); !error.isEmpty())
                return error;
        }
        // A process-wide setting: from here on, code reading the current AppServices gets Alice's.
        AppServices::setCurrent(&alice->services());
        // What the settings screen would have stored; the AI double takes any key.
        bool stored = false;
        // Scopes the callback to this frame while qWaitFor spins the event loop; the lambda
        // captures `stored` by reference, so it must not outlive the frame.
        QObject context;
        alice->services().secureStore().write(quorvina::SecureStore::aiApiKeyFor(alice->uid()),
            "test-key", &context, [&](const quorvina::SecureStoreResult &) { stored = true; });
        // Only completion is awaited; the result passed to the callback is not inspected.
        return QTest::qWaitFor([&] { return stored; }) ? QString() : QStringLiteral("no key");
    }

    // Empties the conversation, so each test starts from nothing.
    bool clear()
    {
        // The same path send writes to: private_chats, then the room id, then messages.
        auto messages
            = alice->db().collection("private_chats").document(chatId()).collection("messages");
        // Empty until the query answers, so "no answer yet" differs from "answered with zero
        // documents".
        std::optional<QStringList> ids;
        QObject context;
        messages.get(
            &context, [&](const quorvina::cloud::Result<quorvina::cloud::QuerySnapshot> &r) {
                QStringList found;
                // A failed query counts as an empty conversation, so clear then succeeds without
                // removing anything.
                if (r.ok()) {
                    for (const auto &document : (*r).documents())
                        found << document.id();
                }
                ids = found;
            });
        if (!QTest::qWaitFor([&] { return ids.has_value(); }))
            return false;
        // Counts down once per remove callback, whatever its error; with no documents the wait
        // below returns true at once.
        int pending = int(ids->size());
        for (const QString &id : *ids)
            messages.document(id).remove(&context, [&](const Error &) { --pending; });
        return QTest::qWaitFor([&] { return pending == 0; });
    }

    // Both send and clear go through this, so they always address the same room.
    QString chatId() const { return quorvina::chat::chatRoomId(alice->uid(), bob->uid()); }

    // Bob's stored user document, as the Direct Messages tab hands it to the screen.
    QVariantMap bobDocument() const
    {
        // The name carries tags on purpose; followsTheConversation expects the title text to equal
        // it unchanged.
        return {{"uid", bob->uid()}, {"username", "Bob <i>the</i> builder"},
            {"userDecoration", "neon"}};
    }

    // A message written by `from`'s own client, `minutesAgo` before now.
    bool send(TestApp &from, const QString &text, int minutesAgo = 0)
    {
        quorvina::model::Message message;
        message.chatRoomId = chatId();
        message.text = text;
        message.senderId = from.uid();
        // Shifts the time back by whole minutes: minutesAgo 60 gives 3600 seconds earlier.
        message.timestamp = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
        bool done = false;
        bool ok = false;
        QObject context;
        // Written through the sender's own database handle, so the writing client matches
        // senderId.
        from.db()
            .collection("private_chats")
            .document(chatId())
            .collection("messages")
            .add(message.encode(), &context, [&](const Error &error) {
                done = true;
                ok = error.ok();
            });
        // True only when the callback arrived within the timeout and reported no error.
        return QTest::qWaitFor([&] { return done; }) && ok;
    }
};

// The chat screen for Bob in Alice's application, in a window as the application's.
struct ChatWindow {
    // Members are destroyed in reverse order: the view first, then the window, then the engine
    // that created it.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;

    // Returns an empty string when the view was created and shown, else the component or window
    // error.
    QString open(const QVariantMap &friendUser, QSize size = {420, 760})
    {
        quorvina::configureEngine(engine);
        QQmlComponent component(&engine);
        // The URL only names the inline source; the Quorvina import is what resolves
        // PrivateChatView.
        component.setData("import Quorvina\nPrivateChatView {}\n", QUrl("qrc:/chat.qml"));
        view.reset(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{"friendUser", friendUser}})));
        if (!view)
            return component.errorString();
        // showInWindow's result passes straight through; every test compares it with an empty
        // string.
        return quorvina::test::showInWindow(window, view.get(), size);
    }

    PrivateChatViewModel *viewModel() const
    {
        // Read through the QML property, so it is the view model the screen itself uses.
        return view->property("viewModel").value<PrivateChatViewModel *>();
    }
    // Delegates and popups are in the item tree only, not among the QObject children.
    QList<QQuickItem *> items(const QString &name) const
    {
        // Breadth-first walk over childItems from the window's content item, collecting every
        // match rather than stopping at the first.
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
    QQuickItem *item(const char *name) const
    {
        // Returns the first match the helper finds, or null.
        return quorvina::test::findItem(window.contentItem(), QLatin1String(name));
    }
    QObject *object(const char *name) const
    {
        // Searches QObject children, which is how the non-item summaryAlert popup is reached.
        return view->findChild<QObject *>(QLatin1String(name));
    }
    QQuickItem *list() const { return item("messageList"); }
    // The list's count of model rows, which can exceed the delegates actually built.
    int count() const { return list()->property("count").toInt(); }
    bool alertOpen() const { return object("summaryAlert")->property("opened").toBool(); }
    QString alertText() const
    {
        auto *message = item("summaryMessage");
        // Empty while the summary text item has not been built.
        return message ? message->property("markdown").toString() : QString();
    }
    // The bubble of the built row whose text is `text`.
    QQuickItem *bubble(const QString &text) const
    {
        // First built delegate with exactly this text; null when the row is scrolled out of
        // existence or not yet created.
        for (auto *candidate : items("privateMessageBubble")) {
            if (candidate->property("text").toString() == text)
                return candidate;
        }
        return nullptr;
    }
    // Whether the bottom of the last row lies at the bottom of the list, its margin below.
    // A conversation shorter than the list stays at its top.
    bool atLastMessage() const
    {
        // Worked case: originY 0, topMargin 8, contentHeight 1000, bottomMargin 8, height 700
        // gives top -8, end 1008 and wanted max(-8, 308) = 308; with contentHeight 200 end -
        // height is -492, so wanted stays at top, -8.
        QQuickItem *l = list();
        const qreal y = l->property("contentY").toReal();
        const qreal top = l->property("originY").toReal() - l->property("topMargin").toReal();
        const qreal end = l->property("originY").toReal() + l->property("contentHeight").toReal()
            + l->property("bottomMargin").toReal();
        const qreal wanted = qMax(top, end - l->height());
        // Within one pixel, and the list must have stopped moving, so a scroll still under way
        // does not pass.
        return qAbs(y - wanted) < 1 && !l->property("moving").toBool();
    }
    // Opens a bubble's context menu with a right click; returns the menu.
    QObject *openMenu(QQuickItem *bubble)
    {
        // Clicks 10 pixels below the column's top, centred across it.
        auto *column = bubble->findChild<QQuickItem *>("bubbleColumn");
        QTest::mouseClick(&window, Qt::RightButton, {},
            column->mapToScene(QPointF(column->width() / 2, 10)).toPoint());
        QObject *menu = bubble->findChild<QObject *>("bubbleMenu");
        // Null when the menu has not reported itself opened within the wait.
        return QTest::qWaitFor([&] { return menu->property("opened").toBool(); }) ? menu : nullptr;
    }
    QImage grab(const QString &name)
    {
        // A short pause before grabbing so a pending frame can be drawn.
        QTest::qWait(50);
        QImage frame = window.grabWindow();
        // The same frame is saved and returned, so the contrast check sees exactly what was saved.
        quorvina::test::saveScreenshot(frame, name);
        return frame;
    }
};

// A Gemini double on loopback answering every request with `answer`.
struct GeminiDouble {
    // The model segment must match geminiModel set in start, or requests miss this route.
    static constexpr const char *kPath = "/v1beta/models/test-model:generateContent";
    LoopbackHttpServer http;
    // Captured at construction, before start changes anything, so the destructor restores the
    // earlier endpoints even when start failed.
    quorvina::ai::AIEndpoints saved = quorvina::ai::AIHelper::endpoints();

    bool start(const QString &answer)
    {
        if (!http.start())
            return false;
        // Builds candidates[0].content.parts[0].text, carrying the fixed answer.
        const QJsonObject part {{"text", answer}};
        const QJsonObject content {{"parts", QJsonArray {part}}};
        const QJsonObject reply {{"candidates", QJsonArray {QJsonObject {{"content", content}}}}};
        LoopbackHttpServer::Response response;
        response.headers = {{"Content-Type", "application/json"}};
        response.body = QJsonDocument(reply).toJson();
        auto endpoints = saved;
        // The base URL comes from the loopback server, so only this process's double receives the
        // calls.
        endpoints.geminiBaseURL = QString::fromLatin1(http.url(""));
        endpoints.geminiModel = QStringLiteral("test-model");
        // Only this path is answered with the prepared reply.
        http.route(kPath, response);
        quorvina::ai::AIHelper::setEndpoints(endpoints);
        return true;
    }
    ~GeminiDouble() { quorvina::ai::AIHelper::setEndpoints(saved); }
};

} // namespace

// One pair of users serves every test function; only the conversation is emptied between them.
class PrivateChatViewTest : public QObject {
    Q_OBJECT

    TwoUsers users;

private slots:
    void initTestCase()
    {
        // As the window sets it for the chosen language.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // If the server or either sign-in fails, every test in the run fails here.
        QCOMPARE(users.start(), QString());
    }

    void cleanupTestCase()
    {
        // Alice's app, whose services are current, goes first; the server is destroyed with the
        // test object.
        users.alice.reset();
        users.bob.reset();
    }

    // Runs before each test and data row, undoing theme, summary mode and model changes from
    // earlier rows.
    void init()
    {
        DeviceSettings::instance()->setAppTheme("system");
        DeviceSettings::instance()->setSummarizeMode("off");
        DeviceSettings::instance()->setAiModel("gemini");
        QVERIFY(users.clear());
    }

    // Both sides' messages arrive live, oldest first; the list follows the newest one, on the
    // first delivery and on every new message from either side.
    void followsTheConversation()
    {
        // Even i is Bob, odd i is Alice; message i is 60 - i minutes old, so message 0 is oldest
        // and message 29, from Alice, is newest.
        for (int i = 0; i < 30; ++i)
            QVERIFY(users.send(
                i % 2 ? *users.alice : *users.bob, QStringLiteral("Message %1").arg(i), 60 - i));
        ChatWindow w;
        QCOMPARE(w.open(users.bobDocument()), QString());
        QCOMPARE(w.item("chatTitle")->property("text").toString(),
            QStringLiteral("Bob <i>the</i> builder"));
        QTRY_COMPARE(w.count(), 30);
        QTRY_VERIFY(w.atLastMessage());
        // The newest row must have a built delegate, not just be counted.
        QVERIFY(w.bubble("Message 29"));

        QVERIFY(users.send(*users.bob, "From Bob, just now"));
        QTRY_COMPARE(w.count(), 31);
        QTRY_VERIFY(w.atLastMessage());
        QVERIFY(w.bubble("From Bob, just now"));
        // isMe tells the sides apart; Bob's message is not Alice's.
        QCOMPARE(w.bubble("From Bob, just now")->property("isMe").toBool(), false);

        // Set on the view model, then the button's clicked signal is invoked directly, with no
        // mouse.
        w.viewModel()->setMessageText("From Alice");
        QVERIFY(QMetaObject::invokeMethod(w.item("sendButton"), "clicked"));
        // The input emptying confirms the send went through the screen.
        QTRY_COMPARE(w.item("messageInput")->property("text").toString(), QString());
        QTRY_COMPARE(w.count(), 32);
        QTRY_VERIFY(w.atLastMessage());
        QCOMPARE(w.bubble("From Alice")->property("isMe").toBool(), true);
    }

    // The send button is enabled, and green, only for something besides spaces and tabs.
    void sendButtonFollowsInput_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("spaces") << "   " << false;
        QTest::newRow("tabs and spaces") << "\t \t" << false;
        QTest::newRow("a letter") << "a" << true;
        QTest::newRow("padded letter") << "  a\t" << true;
        // Only spaces and tabs count as blank: a lone line break enables sending.
        QTest::newRow("line break") << "\n" << true;
    }

    void sendButtonFollowsInput()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        ChatWindow w;
        QCOMPARE(w.open(users.bobDocument()), QString());
        auto *input = w.item("messageInput");
        // The input must have active focus to receive the input method event.
        input->forceActiveFocus();
        // As typed: a tab would move the focus from the keyboard.
        QInputMethodEvent typing;
        typing.setCommitString(typed);
        QCoreApplication::sendEvent(input, &typing);
        // The view model mirrors the input exactly, including surrounding whitespace.
        QCOMPARE(w.viewModel()->messageText(), typed);
        auto *button = w.item("sendButton");
        QCOMPARE(button->isEnabled(), enabled);
        auto *background = button->property("background").value<QQuickItem *>();
        QCOMPARE(background->property("color").value<QColor>(),
            enabled ? QColor("#34c759") : QColor("#8e8e93"));
        // Return never sends.
        QTest::keyClick(&w.window, Qt::Key_Return);
        QCOMPARE(w.viewModel()->messageText(), typed);
    }

    // A send the server refuses (a message over the size limit) shows why, in red, above the
    // input, and the text comes back.
    void refusedSendShowsError()
    {
        ChatWindow w;
        QCOMPARE(w.open(users.bobDocument()), QString());
        auto *error = w.item("sendError");
        QVERIFY(!error->isVisible());
        // 2 * 1024 * 1024 = 2,097,152 characters.
        const QString huge(2 * 1024 * 1024, QChar('x'));
        w.viewModel()->setMessageText(huge);
        QVERIFY(QMetaObject::invokeMethod(w.item("sendButton"), "clicked"));
        // Polled, since the refusal arrives only after the server answers.
        QTRY_VERIFY(error->isVisible());
        QVERIFY(!error->property("text").toString().isEmpty());
        QCOMPARE(error->property("color").value<QColor>(), QColor("#ff3b30"));
        // Polled: the text is expected back after the refusal, so it may be briefly empty.
        QTRY_COMPARE(w.viewModel()->messageText(), huge);
    }

    // "Copy" puts the text on the clipboard as it is; "Delete" on an own message removes it
    // for both; the friend's messages offer no "Delete".
    void copyAndDelete()
    {
        const QString mine = "Mine: <b>plain</b> 👋🏽";
        const QString bobs = "Bob's: 你好";
        // Two minutes and one minute ago: Alice's message comes first, Bob's last.
        QVERIFY(users.send(*users.alice, mine, 2));
        QVERIFY(users.send(*users.bob, bobs, 1));
        ChatWindow w;
        QCOMPARE(w.open(users.bobDocument()), QString());
        QTRY_COMPARE(w.count(), 2);
        QTRY_VERIFY(w.bubble(mine) && w.bubble(bobs));

        auto *bobsBubble = w.bubble(bobs);
        QVERIFY(w.openMenu(bobsBubble));
        // The menu exists on Bob's bubble, but its delete entry is hidden.
        QCOMPARE(bobsBubble->findChild<QObject *>("deleteMenuItem")->property("visible").toBool(),
            false);
        // Cleared first so an earlier clipboard value cannot match by chance.
        QGuiApplication::clipboard()->clear();
        QVERIFY(QMetaObject::invokeMethod(
            bobsBubble->findChild<QObject *>("copyMenuItem"), "triggered"));
        QCOMPARE(QGuiApplication::clipboard()->text(), bobs);

        auto *myBubble = w.bubble(mine);
        // Bob's menu is closed before opening the next, so only one menu is open at a time.
        QVERIFY(QMetaObject::invokeMethod(bobsBubble->findChild<QObject *>("bubbleMenu"), "close"));
        QVERIFY(w.openMenu(myBubble));
        auto *del = myBubble->findChild<QObject *>("deleteMenuItem");
        QCOMPARE(del->property("visible").toBool(), true);
        QVERIFY(QMetaObject::invokeMethod(del, "triggered"));
        // The count drops from 2 to 1 once the removal reaches the live listener.
        QTRY_COMPARE(w.count(), 1);
        QTRY_VERIFY(!w.bubble(mine));
    }

    // The summary button asks the chosen model at once and opens the alert; the alert follows
    // the answer as it arrives. Without messages no request goes out.
    void summaryButtonOpensAlert_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("withMessages");
        QTest::newRow("apple") << "apple" << true;
        QTest::newRow("gemini, no messages") << "gemini" << false;
        QTest::newRow("gemini") << "gemini" << true;
    }

    void summaryButtonOpensAlert()
    {
        QFETCH(QString, model);
        QFETCH(bool, withMessages);
        // The double is running for every row, so its request count shows whether a request went
        // out.
        GeminiDouble gemini;
        QVERIFY(gemini.start("**Bob** greets *Alice*."));
        DeviceSettings::instance()->setAiModel(model);
        if (withMessages)
            QVERIFY(users.send(*users.bob, "Hello Alice"));
        ChatWindow w;
        QCOMPARE(w.open(users.bobDocument()), QString());
        if (withMessages)
            QTRY_COMPARE(w.count(), 1);
        QVERIFY(!w.alertOpen());
        // The counter before the click; it must rise by exactly one.
        const int trigger = w.view->property("summaryTrigger").toInt();
        QTest::mouseClick(
            &w.window, Qt::LeftButton, {}, w.item("summaryButton")->mapToScene({22, 22}).toPoint());
        QTRY_VERIFY(w.alertOpen());
        QCOMPARE(w.view->property("summaryTrigger").toInt(), trigger + 1);
        QCOMPARE(w.object("summaryAlert")->property("title").toString(),
            QStringLiteral("AI Smart Summary"));
        if (!withMessages) {
            QCOMPARE(w.alertText(), QStringLiteral("Not enough messages to summarize."));
            // Gives a request 100 ms to arrive before asserting that none did.
            QTest::qWait(100);
            QCOMPARE(gemini.http.requests().size(), 0);
        } else if (model == "gemini") {
            QTRY_COMPARE(w.alertText(), QStringLiteral("**Bob** greets *Alice*."));
            QCOMPARE(gemini.http.requests().size(), 1);
        } else {
            // The apple row never hits the double; it waits for text that no longer mentions
            // thinking.
            QTRY_VERIFY(!w.alertText().contains("Thinking"));
            QVERIFY(!w.alertText().isEmpty());
            QCOMPARE(gemini.http.requests().size(), 0);
        }
        // "Done" closes it and clears the flag.
        auto *done = w.item("summaryDone");
        QVERIFY(done);
        QVERIFY(QMetaObject::invokeMethod(done, "clicked"));
        QTRY_VERIFY(!w.alertOpen());
        QTRY_COMPARE(w.view->property("showSummaryAlert").toBool(), false);
    }

    // The automatic summary opens the alert by itself once the rule fires.
    void autoSummaryOpensAlert_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("opens");
        // 151 characters opens the alert in "long" mode while "Hi" does not.
        const QString longText(151, QChar('a'));
        QTest::newRow("all") << "all"
                             << "Hi" << true;
        QTest::newRow("long, short chat") << "long"
                                          << "Hi" << false;
        QTest::newRow("long, 151 characters") << "long" << longText << true;
        QTest::newRow("manual") << "manual" << longText << false;
        QTest::newRow("off") << "off" << longText << false;
    }

    void autoSummaryOpensAlert()
    {
        QFETCH(QString, mode);
        QFETCH(QString, text);
        QFETCH(bool, opens);
        DeviceSettings::instance()->setSummarizeMode(mode);
        // The apple model needs no HTTP double for this test.
        DeviceSettings::instance()->setAiModel("apple");
        QVERIFY(users.send(*users.bob, text));
        ChatWindow w;
        QCOMPARE(w.open(users.bobDocument()), QString());
        QTRY_COMPARE(w.count(), 1);
        if (opens) {
            QTRY_VERIFY(w.alertOpen());
            // The automatic summary advances the same counter the button does, here from 0 to 1.
            QCOMPARE(w.view->property("summaryTrigger").toInt(), 1);
        } else {
            // The count change has been handled by the time the first row exists.
            QTRY_VERIFY(w.bubble(text));
            QVERIFY(!w.alertOpen());
            QCOMPARE(w.view->property("summaryTrigger").toInt(), 0);
        }
    }

    // The conversation, the summary alert and the context menu under each theme, with every
    // text readable against what lies behind it.
    void screenshots_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("shows");
        // Nine rows; each name reads "shows, theme", for example "menu, dark".
        for (const char *theme : {"light", "dark", "custom"})
            for (const char *shows : {"chat", "summary", "menu"})
                QTest::addRow("%s, %s", shows, theme) << theme << shows;
    }

    void screenshots()
    {
        QFETCH(QString, theme);
        QFETCH(QString, shows);
        DeviceSettings::instance()->setAppTheme(theme);
        DeviceSettings::instance()->setAiModel("gemini");
        GeminiDouble gemini;
        // The answer mixes bold, italic, a link and inline code, so each markdown style appears in
        // the contrast check.
        QVERIFY(gemini.start("**Alice** and **Bob** plan a *trip to Kyoto*; Bob shares "
                             "[the route](https://example.com/route) and some `ramen` tips."));
        // Six messages, 30 down to 25 minutes old, alternating senders and mixing scripts, emoji
        // and literal tags.
        QVERIFY(users.send(*users.bob, "Hi Alice! Are we still on for Saturday?", 30));
        QVERIFY(users.send(*users.alice, "Yes! 🎉", 29));
        QVERIFY(users.send(*users.bob,
            "Great. I was thinking we could take the early train, have lunch near the "
            "station and then walk along the river until the temples open in the afternoon.",
            28));
        QVERIFY(users.send(*users.alice, "京都の桜はきれいですね 🌸 你好，周六见！", 27));
        QVERIFY(users.send(*users.bob, "👍🏽😄🍜", 26));
        QVERIFY(users.send(*users.alice, "<b>Not bold</b>, as typed", 25));
        ChatWindow w;
        QCOMPARE(w.open(users.bobDocument()), QString());
        QTRY_COMPARE(w.count(), 6);
        QTRY_VERIFY(w.atLastMessage());

        if (shows == "summary") {
            // Calls the view's summarize method directly instead of clicking the button.
            QVERIFY(QMetaObject::invokeMethod(w.view.get(), "summarize"));
            QTRY_VERIFY(w.alertOpen());
            QTRY_VERIFY(w.alertText().startsWith("**Alice**"));
            // The enter transition.
            QTRY_COMPARE(w.object("summaryAlert")->property("opacity").toReal(), 1.0);
        } else if (shows == "menu") {
            QQuickItem *bubble = w.bubble("<b>Not bold</b>, as typed");
            QVERIFY(bubble);
            QObject *menu = w.openMenu(bubble);
            QVERIFY(menu);
            // Waits out the menu's fade-in, as the alert's does above.
            QTRY_COMPARE(menu->property("opacity").toReal(), 1.0);
        }
        // Saved under a name like privatechat-menu-dark.
        QImage frame = w.grab(QStringLiteral("privatechat-%1-%2").arg(shows, theme));
        if (shows == "summary") {
            // The alert's own texts against its panel; the texts it covers are not meant to be
            // read.
            w.item("chatContent")->setVisible(false);
            frame = w.grab(QStringLiteral("privatechat-summary-%1-alone").arg(theme));
        }
        const auto texts = quorvina::test::textContrasts(&w.window, frame);
        // An empty result would make the check below pass without measuring anything.
        QVERIFY(!texts.isEmpty());
        // Lists every text below 2.0:1; the failure message prints them.
        const QString low = quorvina::test::lowContrasts(texts, kMinimumContrast);
        QVERIFY2(low.isEmpty(), qPrintable("too faint:\n" + low));
    }
};

// Provides main() for this test class.
QUORVINA_TEST_MAIN(PrivateChatViewTest)
#include "tst_privatechatview.moc"
