// The private chat against a real quorvina-server on loopback with two signed-in users, Ada and
// Bob, each in an application of their own; the AI services are a loopback double.

#include "AppFixture.h"
#include "LoopbackHttpServer.h"
#include "ModelSignals.h"
#include "QuorvinaTest.h"

#include "ai/AIHelper.h"
#include "chat/ChatRules.h"
#include "chat/MessageListModel.h"
#include "chat/PrivateChatViewModel.h"
#include "platform/cloud/Value.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <memory>
#include <optional>

using quorvina::ai::AIEndpoints;
using quorvina::ai::AIHelper;
using quorvina::chat::MessageListModel;
using quorvina::chat::PrivateChatViewModel;
using quorvina::cloud::CollectionReference;
using quorvina::cloud::FieldValue;
using quorvina::cloud::QuerySnapshot;
using quorvina::cloud::Result;
using quorvina::cloud::Timestamp;
using quorvina::cloud::Value;
using quorvina::cloud::ValueMap;
using quorvina::model::AppUser;
using quorvina::model::Message;
using quorvina::test::DevAccount;
using quorvina::test::ModelSignals;
using quorvina::test::TestApp;

namespace {

const QString kThinking = QStringLiteral("\U0001F916 Thinking...");
const QString kFailed = QStringLiteral("Summarize failed. Check your API Key.");
const QString kNoMessages = QStringLiteral("Not enough messages to summarize.");

// Builds a minimal AppUser: id and uid get the same string and only username is added; every other
// field keeps its default.
AppUser user(const QString &uid, const QString &username)
{
    AppUser u;
    u.id = uid;
    u.uid = uid;
    u.username = username;
    return u;
}

// Every message lands in room "room" at the given second after the epoch, in UTC. The default of 1
// gives all such messages the same time. Tests that store a message on the server overwrite
// chatRoomId with the real room id first.
Message message(const QString &sender, const QString &text, qint64 seconds = 1)
{
    Message m;
    m.chatRoomId = QStringLiteral("room");
    m.text = text;
    m.senderId = sender;
    m.timestamp = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    return m;
}

// All messages share one sender and the timestamp 1, so list order is the only order they have.
// shouldAutoSummarize and summaryLines get them in that order.
QList<Message> messages(const QStringList &texts, const QString &sender = QStringLiteral("me"))
{
    QList<Message> list;
    for (const QString &text : texts)
        list << message(sender, text);
    return list;
}

// Reduces a model to its texts in row order. Most comparisons below are made in this form, so a
// wrong order fails just as a wrong text does.
QStringList texts(const MessageListModel &model)
{
    QStringList list;
    for (const Message &m : model.messages())
        list << m.text;
    return list;
}

// Concatenates the grapheme count times. For a grapheme of several code units, length() grows by
// more than one per repetition. For example, repeated of the thumbs-up with skin tone, 151 times,
// has 604 UTF-16 units but 151 characters.
QString repeated(const QString &grapheme, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += grapheme;
    return text;
}

// Builds the chat-completions body the double returns: choices[0].message holds role "assistant"
// and content set to text, serialized compactly. The content goes in unchanged, so leading and
// trailing spaces reach the view model as they are.
QByteArray openAIReply(const QString &text)
{
    const QJsonObject reply {{QStringLiteral("choices"),
        QJsonArray {QJsonObject {{QStringLiteral("message"),
            QJsonObject {{QStringLiteral("role"), QStringLiteral("assistant")},
                {QStringLiteral("content"), text}}}}}}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

} // namespace

// All test functions share one server and two signed-in apps, so data written by one test stays
// for the later ones. Tests keep apart by using freshFriend rooms. deleteMessages copes with the
// ada-bob room already holding messages from sendAndReceiveLive.
class TestPrivateChat : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase, before either app is made, and kept for the whole run.
    quorvina::auth::test::TestServer server_;
    // Held by pointer so the app can be built only after server_ has started. cleanupTestCase
    // resets bob_ first, then ada_, while server_ still exists.
    std::unique_ptr<TestApp> ada_;
    std::unique_ptr<TestApp> bob_;
    // Routes set on the double stay in force for later tests, and requests() keeps growing across
    // tests. Tests therefore route what they need themselves and compare request counts against a
    // value taken before acting.
    LoopbackHttpServer ai_;
    // Incremented by freshFriend, giving friend1, friend2 and so on. Every call yields a uid not
    // used before in this run.
    int chats_ = 0;

    // The username is fixed to "ada", whatever display name was given at sign-in. friendUsername
    // in sendAndReceiveLive reads this value for bob.
    AppUser adaUser() const { return user(ada_->uid(), QStringLiteral("ada")); }
    AppUser bobUser() const { return user(bob_->uid(), QStringLiteral("bob")); }
    // A conversation of Ada's with a friend seen nowhere else, so each test starts empty.
    AppUser freshFriend() { return user(QStringLiteral("friend%1").arg(++chats_), "mika"); }
    // The collection under private_chats/<chatId>/messages. The view models list it too: documents
    // written here show up in their models, as orderByTimestamp checks.
    CollectionReference messagesOf(TestApp &app, const QString &chatId)
    {
        return app.db().collection(QStringLiteral("private_chats/%1/messages").arg(chatId));
    }
    // What the server holds for a chat, as Ada reads it.
    QStringList storedTexts(const QString &chatId)
    {
        // Stays empty until the one-shot get answers. On a 10 s timeout or an error, the method
        // returns the single entry "(no answer)" rather than an empty list. That way an expected
        // empty list can't pass by accident. A document without a string text contributes an empty
        // string.
        std::optional<Result<QuerySnapshot>> result;
        QObject context;
        messagesOf(*ada_, chatId)
            .orderBy(QStringLiteral("timestamp"))
            .get(&context, [&result](const Result<QuerySnapshot> &r) { result = r; });
        // qWaitFor runs the event loop, which is what lets the get callback fill result.
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, 10000) || !result->ok())
            return {QStringLiteral("(no answer)")};
        QStringList list;
        for (const auto &document : (*result)->documents())
            list << document.value(QStringLiteral("text")).toString().value_or(QString());
        return list;
    }
    // Creates or sets a whole document under the given id. The callback logs failures because
    // several tests write deliberately malformed documents, and a refused write should be visible.
    bool write(CollectionReference collection, const QString &id, const ValueMap &fields)
    {
        std::optional<bool> ok;
        QObject context;
        collection.document(id).set(fields, &context, [&ok](const quorvina::cloud::Error &e) {
            ok = e.ok();
            if (!e.ok())
                qWarning() << "write failed:" << e.toString();
        });
        // Returns false both on timeout and on a server error. The dereference runs only once
        // has_value is true, because of the short-circuit.
        return QTest::qWaitFor([&ok] { return ok.has_value(); }, 10000) && *ok;
    }
    // Goes through update rather than set. listEvents relies on this to change one field of an
    // existing document while its other fields stay, for example a new text with the old
    // timestamp.
    bool update(CollectionReference collection, const QString &id, const ValueMap &fields)
    {
        std::optional<bool> ok;
        QObject context;
        collection.document(id).update(
            fields, &context, [&ok](const quorvina::cloud::Error &e) { ok = e.ok(); });
        return QTest::qWaitFor([&ok] { return ok.has_value(); }, 10000) && *ok;
    }
    bool remove(CollectionReference collection, const QString &id)
    {
        std::optional<bool> ok;
        QObject context;
        collection.document(id).remove(
            &context, [&ok](const quorvina::cloud::Error &e) { ok = e.ok(); });
        return QTest::qWaitFor([&ok] { return ok.has_value(); }, 10000) && *ok;
    }
    // Writes the AI key into the secure store under Ada's per-uid key name. summarizeWithStoredKey
    // later reads it back; summaryWithTheDouble sees it arrive as the Bearer token.
    bool storeKey(const QString &key)
    {
        std::optional<bool> ok;
        QObject context;
        ada_->services().secureStore().write(quorvina::SecureStore::aiApiKeyFor(ada_->uid()), key,
            &context, [&ok](const quorvina::SecureStoreResult &r) { ok = r.ok(); });
        return QTest::qWaitFor([&ok] { return ok.has_value(); }, 10000) && *ok;
    }
    // Keeps the built-in endpoints apart from the three base URLs, which are all pointed at the
    // double, so no summary reaches a real service. setEndpoints is static, so this holds for
    // every view model made afterwards in the process.
    void pointAIAtDouble(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        AIEndpoints endpoints = AIEndpoints::builtIn();
        endpoints.openAIBaseURL = QString::fromLatin1(ai_.url(""));
        endpoints.geminiBaseURL = QString::fromLatin1(ai_.url(""));
        endpoints.claudeBaseURL = QString::fromLatin1(ai_.url(""));
        endpoints.timeout = timeout;
        AIHelper::setEndpoints(endpoints);
    }

private slots:
    void initTestCase()
    {
        // The double starts first so that its url() is valid when pointAIAtDouble runs at the end.
        QVERIFY(ai_.start());
        const QString error = server_.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // waitRestored must finish before signIn. signIn returns an error text that is empty on
        // success, hence the comparison with an empty QString.
        ada_ = std::make_unique<TestApp>(server_);
        QVERIFY(ada_->waitRestored());
        QCOMPARE(ada_->signIn({"ada@example.com", "Ada", {}}), QString());
        bob_ = std::make_unique<TestApp>(server_);
        QVERIFY(bob_->waitRestored());
        QCOMPARE(bob_->signIn({"bob@example.com", "Bob", {}}), QString());
        // Room ids are built from both uids, so both must be non-empty and differ for the ada-bob
        // room to be a real two-party room.
        QVERIFY(!ada_->uid().isEmpty());
        QVERIFY(ada_->uid() != bob_->uid());
        pointAIAtDouble();
    }

    void cleanupTestCase()
    {
        // Apps go before server_, which the class destroys after them anyway since it is declared
        // first.
        bob_.reset();
        ada_.reset();
    }

    // The expected ids join the two uids with "_", the smaller one first. "a" sorts before "ab",
    // equal uids are simply repeated, and an empty own uid leaves a leading "_".
    void chatRoomIds_data()
    {
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("id");
        QTest::newRow("b and a") << "b"
                                 << "a"
                                 << "a_b";
        QTest::newRow("a and b") << "a"
                                 << "b"
                                 << "a_b";
        QTest::newRow("b7 and a9") << "b7"
                                   << "a9"
                                   << "a9_b7";
        QTest::newRow("equal uids") << "x1"
                                    << "x1"
                                    << "x1_x1";
        QTest::newRow("prefix first") << "ab"
                                      << "a"
                                      << "a_ab";
        QTest::newRow("nobody signed in") << ""
                                          << "f"
                                          << "_f";
        // By code point U+FFFF comes before U+1F600; by UTF-16 unit it would come after.
        QTest::newRow("code point order")
            << QStringLiteral("\U0001F600") << QStringLiteral("\uFFFF")
            << QStringLiteral("\uFFFF_\U0001F600");
    }
    void chatRoomIds()
    {
        QFETCH(QString, own);
        QFETCH(QString, other);
        QFETCH(QString, id);
        // Both argument orders must give the same id, which is what puts two users' view models
        // into one room.
        QCOMPARE(quorvina::chat::chatRoomId(own, other), id);
        QCOMPARE(quorvina::chat::chatRoomId(other, own), id);
    }

    // The rows show the rule. "all" fires on any non-empty list. "long" fires when the last 20
    // messages together exceed 150 characters, counted as user-perceived characters. "already"
    // blocks both, and every other mode, compared case-sensitively, never fires.
    void autoSummaryRule_data()
    {
        QTest::addColumn<QList<Message>>("list");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("already");
        QTest::addColumn<bool>("fires");
        const QList<Message> one = messages({"hi"});
        // 100 plus 51 characters spread over two messages: the limit applies to the sum, not to
        // one message.
        const QList<Message> long151 = messages({repeated("a", 100), repeated("b", 51)});
        QTest::newRow("all, one message") << one << "all" << false << true;
        QTest::newRow("all, no messages") << QList<Message>() << "all" << false << false;
        QTest::newRow("all, fired before") << one << "all" << true << false;
        QTest::newRow("long, 150")
            << messages({repeated("a", 100), repeated("b", 50)}) << "long" << false << false;
        QTest::newRow("long, 151") << long151 << "long" << false << true;
        QTest::newRow("long, 151, fired before") << long151 << "long" << true << false;
        // A thumbs-up with a skin tone is two code points, four UTF-16 units, one character.
        QTest::newRow("long, 150 emoji")
            << messages({repeated(QStringLiteral("\U0001F44D\U0001F3FD"), 150)}) << "long" << false
            << false;
        // 151 characters fires, while the 150 row above, with 600 UTF-16 units, does not. So code
        // units aren't what is counted.
        QTest::newRow("long, 151 emoji")
            << messages({repeated(QStringLiteral("\U0001F44D\U0001F3FD"), 151)}) << "long" << false
            << true;
        // Each flag is two regional indicator code points forming one character, so 150 flags stay
        // at 150.
        QTest::newRow("long, 150 flags")
            << messages({repeated(QStringLiteral("\U0001F1EF\U0001F1F5"), 150)}) << "long" << false
            << false;
        // Each of these characters is a single UTF-16 unit, so 150 against 151 tests the limit
        // itself.
        QTest::newRow("long, 150 CJK")
            << messages({repeated(QStringLiteral("總"), 150)}) << "long" << false << false;
        QTest::newRow("long, 151 CJK")
            << messages({repeated(QStringLiteral("結"), 151)}) << "long" << false << true;
        // e followed by a combining acute is one character, so 150 of them, 300 code points, stay
        // at the limit.
        QTest::newRow("long, 150 with e and a combining accent")
            << messages({repeated(QStringLiteral("e\u0301"), 150)}) << "long" << false << false;
        // 25 messages: only the last 20 count.
        QList<Message> window;
        // These five 100-character messages come first and fall outside the last-20 window. If
        // they counted, the total would be 650 and the row would fire.
        for (int i = 0; i < 5; ++i)
            window << message("me", repeated("x", 100));
        // Ten messages of 8 and ten of 7 give 80 + 70 = 150, exactly the limit.
        for (int i = 0; i < 20; ++i)
            window << message("me", repeated("y", i < 10 ? 8 : 7));
        QTest::newRow("long, last 20 of 25 total 150") << window << "long" << false << false;
        // window[5] is the oldest of the last 20, so one more character there makes 151. The
        // earlier row keeps its own copy, taken when it was added.
        window[5].text += "z";
        QTest::newRow("long, last 20 of 25 total 151") << window << "long" << false << true;
        // Includes capitalised spellings of the two firing modes, which must not fire either.
        for (const char *mode : {"off", "manual", "", "All", "LONG", "always"})
            QTest::addRow("mode \"%s\"", mode) << long151 << mode << false << false;
    }
    void autoSummaryRule()
    {
        QFETCH(QList<Message>, list);
        QFETCH(QString, mode);
        QFETCH(bool, already);
        QFETCH(bool, fires);
        QCOMPARE(quorvina::chat::shouldAutoSummarize(list, mode, already), fires);
    }

    // Expected lines come from the last 20 messages in order, each "Name: text". A sender equal to
    // the own uid, compared exactly, gets the own label; any other sender gets the friend's label.
    // Text is kept byte for byte, line breaks and trailing spaces included.
    void summaryLines_data()
    {
        QTest::addColumn<QList<Message>>("list");
        QTest::addColumn<QStringList>("lines");
        QList<Message> many;
        QStringList last20;
        // Odd i come from "me" and even i from "friend". Only i from 6 to 25 are kept, 20 lines: i
        // = 6 gives "mika: 6" and i = 25 gives "Me: 25".
        for (int i = 1; i <= 25; ++i) {
            many << message(i % 2 ? "me" : "friend", QString::number(i));
            if (i >= 6)
                last20 << QStringLiteral("%1: %2").arg(i % 2 ? "Me" : "mika").arg(i);
        }
        QTest::newRow("25 give 6 to 25") << many << last20;
        QTest::newRow("3 give all") << QList<Message> {message("me", "see you at 6"),
            message("friend", "ok"), message("me", "bye")}
                                    << QStringList {"Me: see you at 6", "mika: ok", "Me: bye"};
        QTest::newRow("a third uid is the friend")
            << QList<Message> {message("someone else", "hi")} << QStringList {"mika: hi"};
        QTest::newRow("line breaks stay")
            << QList<Message> {message("me", "one\ntwo ")} << QStringList {"Me: one\ntwo "};
        QTest::newRow("sender compared exactly")
            << QList<Message> {message("Me", "hi")} << QStringList {"mika: hi"};
        QTest::newRow("none") << QList<Message>() << QStringList();
    }
    void summaryLines()
    {
        QFETCH(QList<Message>, list);
        QFETCH(QStringList, lines);
        // Arguments after the list are the own uid "me", the own label "Me" and the friend's label
        // "mika". A message from "Me" is therefore the friend's.
        QCOMPARE(quorvina::chat::summaryLines(list, "me", "Me", "mika"), lines);
    }

    void sendAndReceiveLive()
    {
        // Two view models, one per app, each naming the other user as friend. They must meet in
        // one room.
        PrivateChatViewModel adaChat(ada_->services(), bobUser());
        PrivateChatViewModel bobChat(bob_->services(), adaUser());
        QCOMPARE(adaChat.chatRoomId(), bobChat.chatRoomId());
        QCOMPARE(adaChat.currentUid(), ada_->uid());
        QCOMPARE(adaChat.friendUsername(), QStringLiteral("bob"));

        adaChat.setMessageText("hello bob");
        QVERIFY(adaChat.canSend());
        adaChat.sendMessage();
        // The input is cleared after the current event, not inside the call.
        QCOMPARE(adaChat.messageText(), QStringLiteral("hello bob"));
        QTRY_COMPARE(adaChat.messageText(), QString());
        // Bob's model gets the message only through his live listener, since his view model never
        // sent it.
        QTRY_COMPARE(texts(*bobChat.messages()), QStringList {"hello bob"});
        QTRY_COMPARE(texts(*adaChat.messages()), QStringList {"hello bob"});

        bobChat.setMessageText("hi ada");
        bobChat.sendMessage();
        QTRY_COMPARE(texts(*adaChat.messages()), (QStringList {"hello bob", "hi ada"}));
        QTRY_COMPARE(texts(*bobChat.messages()), (QStringList {"hello bob", "hi ada"}));
        // The last row on Ada's side is Bob's reply. It carries his uid, the shared room id and a
        // non-empty document id, and lastMessageId reports that same id.
        const Message received = adaChat.messages()->messages().last();
        QCOMPARE(received.senderId, bob_->uid());
        QCOMPARE(received.chatRoomId, adaChat.chatRoomId());
        QVERIFY(received.id && !received.id->isEmpty());
        QCOMPARE(adaChat.messages()->lastMessageId(), *received.id);
        QCOMPARE(adaChat.sendError(), QString());
    }

    // Rows follow the stored timestamp, not arrival order nor document id.
    void orderByTimestamp()
    {
        const AppUser other = freshFriend();
        PrivateChatViewModel chat(ada_->services(), other);
        chat.setMessageText("now");
        chat.sendMessage();
        QTRY_COMPARE(texts(*chat.messages()), QStringList {"now"});
        // Another device whose clock is behind: its message lands before.
        Message early = message(ada_->uid(), "earlier", QDateTime::currentSecsSinceEpoch() - 60);
        early.chatRoomId = chat.chatRoomId();
        QVERIFY(write(messagesOf(*ada_, chat.chatRoomId()), "zzz", early.encode()));
        QTRY_COMPARE(texts(*chat.messages()), (QStringList {"earlier", "now"}));
        // The id "aaa" sorts first and "zzz" sorts after it by name. But "earlier" must stay in
        // the middle, so only the timestamps decide.
        Message earliest = message(ada_->uid(), "earliest", 10);
        earliest.chatRoomId = chat.chatRoomId();
        QVERIFY(write(messagesOf(*ada_, chat.chatRoomId()), "aaa", earliest.encode()));
        QTRY_COMPARE(texts(*chat.messages()), (QStringList {"earliest", "earlier", "now"}));
    }

    // Each row is a valid message except for one missing or wrongly typed field. The senderId
    // placeholder is replaced with Ada's real uid before writing.
    void undecodableLeftOut_data()
    {
        QTest::addColumn<ValueMap>("fields");
        const QString me = QStringLiteral("(own uid)");
        QTest::newRow("no text") << ValueMap {
            {"chatRoomId", "c"}, {"senderId", me}, {"timestamp", Timestamp {20, 0}}};
        QTest::newRow("no timestamp")
            << ValueMap {{"chatRoomId", "c"}, {"text", "t"}, {"senderId", me}};
        QTest::newRow("text a number") << ValueMap {
            {"chatRoomId", "c"}, {"text", 5}, {"senderId", me}, {"timestamp", Timestamp {20, 0}}};
        QTest::newRow("timestamp a string") << ValueMap {
            {"chatRoomId", "c"}, {"text", "t"}, {"senderId", me}, {"timestamp", "yesterday"}};
        QTest::newRow("isRead a string") << ValueMap {{"chatRoomId", "c"}, {"text", "t"},
            {"senderId", me}, {"timestamp", Timestamp {20, 0}}, {"isRead", "yes"}};
    }
    // The bad document sits between "first" at t10 and "last" at t30. It must be left out silently
    // while both neighbours show. lastMessageId then names m3, the last decodable document.
    void undecodableLeftOut()
    {
        QFETCH(ValueMap, fields);
        fields["senderId"] = ada_->uid();
        const AppUser other = freshFriend();
        const QString chatId = quorvina::chat::chatRoomId(ada_->uid(), other.uid);
        auto collection = messagesOf(*ada_, chatId);
        Message first = message(ada_->uid(), "first", 10);
        Message last = message(ada_->uid(), "last", 30);
        QVERIFY(write(collection, "m1", first.encode()));
        QVERIFY(write(collection, "m2", fields));
        QVERIFY(write(collection, "m3", last.encode()));
        PrivateChatViewModel chat(ada_->services(), other);
        QTRY_COMPARE(texts(*chat.messages()), (QStringList {"first", "last"}));
        QCOMPARE(chat.messages()->lastMessageId(), QStringLiteral("m3"));
    }

    // Trimming removes spaces, tabs, ideographic and no-break spaces from both ends, but keeps
    // line breaks. Input of line breaks alone is therefore still sent.
    void trimRule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent"); // empty: nothing is sent
        QTest::newRow("three spaces and a tab") << "   \t"
                                                << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("spaces around a word") << "  word  "
                                              << "word";
        QTest::newRow("tabs around words") << "\tgood night\t"
                                           << "good night";
        QTest::newRow("ideographic and no-break spaces")
            << QStringLiteral("\u3000\u00A0hi\u3000") << "hi";
        QTest::newRow("only line breaks") << "\n\n"
                                          << "\n\n";
        QTest::newRow("line breaks inside spaces") << " \nx\n "
                                                   << "\nx\n";
    }
    void trimRule()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        PrivateChatViewModel chat(ada_->services(), freshFriend());
        chat.setMessageText(typed);
        // canSend is true exactly when the trimmed text is non-empty.
        QCOMPARE(chat.canSend(), !sent.isEmpty());
        chat.sendMessage();
        // Absence can't be waited for directly. A probe message is sent in another fresh room, and
        // once it is back, a message from this chat would have been back as well. The checks then
        // look at the model, the server and the untouched input.
        if (sent.isEmpty()) {
            // A message would be back by now, as another test's has been.
            PrivateChatViewModel probe(ada_->services(), freshFriend());
            probe.setMessageText("probe");
            probe.sendMessage();
            QTRY_COMPARE(probe.messages()->count(), 1);
            QCOMPARE(chat.messages()->count(), 0);
            QCOMPARE(storedTexts(chat.chatRoomId()), QStringList());
            QCOMPARE(chat.messageText(), typed);
            return;
        }
        // The trimmed form is what reaches both the model and the server, and the input is cleared
        // after a send.
        QTRY_COMPARE(texts(*chat.messages()), QStringList {sent});
        QCOMPARE(storedTexts(chat.chatRoomId()), QStringList {sent});
        QCOMPARE(chat.messageText(), QString());
    }

    void failedSendRestoresText()
    {
        // A friend uid with "_" makes a chat id of three parts, which the server refuses.
        PrivateChatViewModel chat(ada_->services(), user("bad_uid", "x"));
        // Counts every change of sendError, both setting and clearing.
        QSignalSpy errors(&chat, &PrivateChatViewModel::sendErrorChanged);
        chat.setMessageText("  keep me  ");
        chat.sendMessage();
        // The error text is set asynchronously, once the server refuses the write.
        QTRY_COMPARE(chat.sendError().isEmpty(), false);
        QVERIFY2(chat.sendError().contains("permission denied"), qPrintable(chat.sendError()));
        // The restored input is the text exactly as typed, surrounding spaces included, not the
        // trimmed form that was sent.
        QCOMPARE(chat.messageText(), QStringLiteral("  keep me  "));

        // The next send clears the error at once; what is typed once the input has been
        // cleared stays.
        const auto typing
            = connect(&chat, &PrivateChatViewModel::messageTextChanged, this, [&chat] {
                  // The input is cleared as the send starts, and this handler then types new text.
                  // When the send fails, the view model must not overwrite what was typed since.
                  if (chat.messageText().isEmpty())
                      chat.setMessageText("typed since");
              });
        chat.sendMessage();
        // The old error is cleared synchronously within sendMessage, before the new attempt fails.
        QCOMPARE(chat.sendError(), QString());
        QTRY_VERIFY(!chat.sendError().isEmpty());
        disconnect(typing);
        QCOMPARE(chat.messageText(), QStringLiteral("typed since"));
        // Three changes: the first error, its clearing on the second send, and the second error.
        QCOMPARE(errors.count(), 3);

        // And a send that goes through leaves no error.
        PrivateChatViewModel good(ada_->services(), freshFriend());
        good.setMessageText("fine");
        good.sendMessage();
        QTRY_COMPARE(good.messages()->count(), 1);
        QCOMPARE(good.sendError(), QString());
    }

    // A server of its own, so stopping it leaves server_ and the other tests untouched.
    void failedSendWhenServerStopped()
    {
        quorvina::auth::test::TestServer server;
        QCOMPARE(server.start(), QString());
        TestApp app(server);
        QVERIFY(app.waitRestored());
        QCOMPARE(app.signIn({"cleo@example.com", "Cleo", {}}), QString());
        PrivateChatViewModel chat(app.services(), user("someone", "x"));
        chat.setMessageText("sent into the void");
        // Stopped after typing but before sending, so the write has nowhere to go.
        server.stop();
        chat.sendMessage();
        // The generous timeout allows for the time a write takes to fail against a server that is
        // gone.
        QTRY_VERIFY_WITH_TIMEOUT(!chat.sendError().isEmpty(), 40000);
        QCOMPARE(chat.messageText(), QStringLiteral("sent into the void"));
    }

    void deleteMessages()
    {
        PrivateChatViewModel adaChat(ada_->services(), bobUser());
        PrivateChatViewModel bobChat(bob_->services(), adaUser());
        // Earlier tests leave messages in the ada-bob room, so counts are taken relative to what
        // is stored now.
        const int before = int(storedTexts(adaChat.chatRoomId()).size());
        // Both models must first show the existing messages, or before + 2 below could be reached
        // too early.
        QTRY_COMPARE(adaChat.messages()->count(), before);
        QTRY_COMPARE(bobChat.messages()->count(), before);
        adaChat.setMessageText("delete me");
        adaChat.sendMessage();
        bobChat.setMessageText("and me");
        bobChat.sendMessage();
        QTRY_COMPARE(bobChat.messages()->count(), before + 2);
        QTRY_COMPARE(adaChat.messages()->count(), before + 2);
        const QList<Message> shown = adaChat.messages()->messages();
        // The two sends can arrive in either order, so each message is picked by its text.
        const Message own = shown[before].text == "delete me" ? shown[before] : shown[before + 1];
        const Message theirs = shown[before].text == "and me" ? shown[before] : shown[before + 1];

        // Own message: gone on both sides, through the listener only.
        adaChat.deleteMessage(*own.id);
        // Deleting doesn't touch the local model at once. The row only goes when the listener
        // reports the deletion.
        QCOMPARE(adaChat.messages()->count(), before + 2);
        QTRY_COMPARE(bobChat.messages()->count(), before + 1);
        QTRY_COMPARE(adaChat.messages()->count(), before + 1);
        // Either participant deletes any message of the conversation.
        adaChat.deleteMessage(*theirs.id);
        QTRY_COMPARE(bobChat.messages()->count(), before);
        QTRY_COMPARE(adaChat.messages()->count(), before);
        // An id that is no document id never reaches the server, nor harms the chat.
        adaChat.deleteMessage(QStringLiteral("../../users"));
        adaChat.deleteMessage(QString());
        bobChat.setMessageText("still here");
        bobChat.sendMessage();
        QTRY_COMPARE(adaChat.messages()->count(), before + 1);
    }

    void nobodySignedIn()
    {
        // An app restored without a sign-in, on the shared server.
        TestApp app(server_);
        QVERIFY(app.waitRestored());
        QCOMPARE(app.uid(), QString());
        PrivateChatViewModel chat(app.services(), adaUser());
        QCOMPARE(chat.currentUid(), QString());
        // With no own uid, the room id is "_" followed by ada's uid, as in the chatRoomIds row
        // "nobody signed in".
        QCOMPARE(chat.chatRoomId(), "_" + ada_->uid());
        QSignalSpy errors(&chat, &PrivateChatViewModel::sendErrorChanged);
        chat.setMessageText("from nobody");
        chat.sendMessage();
        // A write would have been refused by now; none was made.
        PrivateChatViewModel probe(ada_->services(), freshFriend());
        probe.setMessageText("probe");
        probe.sendMessage();
        QTRY_COMPARE(probe.messages()->count(), 1);
        QCOMPARE(chat.messageText(), QStringLiteral("from nobody"));
        // No write is attempted, so no error is raised and the typed text stays.
        QCOMPARE(errors.count(), 0);
        QCOMPARE(chat.messages()->count(), 0);
        chat.deleteMessage("x");
        // With an empty list, summarize answers kNoMessages synchronously.
        chat.summarize("apple", {});
        QCOMPARE(chat.summaryResult(), kNoMessages);
    }

    // Deleting the view model right after sendMessage must not lose the message: the server ends
    // up holding it.
    void sendOutlivesTheScreen()
    {
        const AppUser other = freshFriend();
        auto *chat = new PrivateChatViewModel(ada_->services(), other);
        const QString chatId = chat->chatRoomId();
        chat->setMessageText("sent as the screen closed");
        chat->sendMessage();
        delete chat;
        QTRY_COMPARE(storedTexts(chatId), QStringList {"sent as the screen closed"});
    }

    void summaryWithTheDouble_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("route");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("openai answers")
            << "openai" << QByteArray("/v1/chat/completions") << 200
            << openAIReply(" 重點：打招呼 ") << QStringLiteral(" 重點：打招呼 ");
        // A 200 reply without a choices entry gets a failure text of its own, different from
        // kFailed.
        QTest::newRow("openai, reply of the wrong shape")
            << "openai" << QByteArray("/v1/chat/completions") << 200
            << QByteArray(R"({"choices":[]})") << QStringLiteral("總結失敗");
        QTest::newRow("openai, HTML error page")
            << "openai" << QByteArray("/v1/chat/completions") << 500
            << QByteArray("<html>oops</html>") << kFailed;
        // A model name the helper doesn't know: no route is set and no request may be made.
        QTest::newRow("unknown model")
            << "gpt" << QByteArray() << 0 << QByteArray() << QStringLiteral("未知的 AI 模型");
    }
    void summaryWithTheDouble()
    {
        QFETCH(QString, model);
        QFETCH(QByteArray, route);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        // The key is stored again in each row, so every row sends the same Bearer token.
        QVERIFY(storeKey("sk-test-key"));
        const int requestsBefore = int(ai_.requests().size());
        // Only rows that expect a request give the double a route.
        if (!route.isEmpty()) {
            LoopbackHttpServer::Response response;
            response.status = status;
            response.reason = status == 200 ? "OK" : "Internal Server Error";
            response.headers = {{"Content-Type", "application/json"}};
            response.body = body;
            ai_.route(route, response);
        }
        PrivateChatViewModel chat(ada_->services(), freshFriend());
        chat.setMessageText("hello there");
        chat.sendMessage();
        QTRY_COMPARE(chat.messages()->count(), 1);
        // Reads the key stored above for Ada's uid, then asks the routed model.
        chat.summarizeWithStoredKey(model);
        // The placeholder is set synchronously, before any reply can arrive.
        QCOMPARE(chat.summaryResult(), kThinking);
        QTRY_COMPARE(chat.summaryResult(), shown);
        if (route.isEmpty()) {
            QCOMPARE(ai_.requests().size(), requestsBefore);
            return;
        }
        QCOMPARE(ai_.requests().size(), requestsBefore + 1);
        const auto &request = ai_.requests().last();
        // The stored key reaches the double as a Bearer authorization header.
        QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer sk-test-key"));
        // The prompt sent carries the summary lines, here "Me: hello there" for Ada's own message.
        QVERIFY2(request.body.contains("Me: hello there"), request.body.constData());
    }

    // Both summarize paths answer kNoMessages synchronously on an empty room. The 200 ms wait
    // gives any stray request time to show up at the double.
    void summaryOfNoMessagesAsksNothing()
    {
        const int requestsBefore = int(ai_.requests().size());
        PrivateChatViewModel chat(ada_->services(), freshFriend());
        chat.summarizeWithStoredKey("openai");
        QCOMPARE(chat.summaryResult(), kNoMessages);
        chat.summarize("openai", "sk");
        QCOMPARE(chat.summaryResult(), kNoMessages);
        QTest::qWait(200);
        QCOMPARE(ai_.requests().size(), requestsBefore);
    }

    // The "apple" model answers locally: the placeholder first, then a fixed reply, with no
    // request to the double.
    void appleNeedsNoService()
    {
        PrivateChatViewModel chat(ada_->services(), freshFriend());
        chat.setMessageText("hi");
        chat.sendMessage();
        QTRY_COMPARE(chat.messages()->count(), 1);
        const int requestsBefore = int(ai_.requests().size());
        chat.summarize("apple", {});
        QCOMPARE(chat.summaryResult(), kThinking);
        QTRY_VERIFY(chat.summaryResult().contains(QStringLiteral("Apple Intelligence")));
        QCOMPARE(ai_.requests().size(), requestsBefore);
    }

    // autoSummaryStarted is emitted at most once per view model. It stays quiet on an empty list
    // and under "manual", fires once under "all", and stays quiet after further messages arrive.
    void automaticSummaryFiresOnce()
    {
        PrivateChatViewModel chat(ada_->services(), freshFriend());
        QSignalSpy started(&chat, &PrivateChatViewModel::autoSummaryStarted);
        chat.autoSummarizeIfNeeded("all", "apple");
        QCOMPARE(started.count(), 0); // no messages yet
        chat.setMessageText("one");
        chat.sendMessage();
        QTRY_COMPARE(chat.messages()->count(), 1);
        chat.autoSummarizeIfNeeded("manual", "apple");
        QCOMPARE(started.count(), 0);
        chat.autoSummarizeIfNeeded("all", "apple");
        QCOMPARE(started.count(), 1);
        QCOMPARE(chat.summaryResult(), kThinking);
        QTRY_VERIFY(chat.summaryResult().contains(QStringLiteral("Apple Intelligence")));
        chat.setMessageText("two");
        chat.sendMessage();
        QTRY_COMPARE(chat.messages()->count(), 2);
        chat.autoSummarizeIfNeeded("all", "apple");
        QCOMPARE(started.count(), 1);
    }

    void releasedChatGetsNoLateSummary()
    {
        LoopbackHttpServer::Response slow;
        slow.body = openAIReply("too late");
        // The 800 ms delay keeps the reply pending while the chat is deleted.
        slow.delayMs = 800;
        ai_.route("/v1/chat/completions", slow);
        QVERIFY(storeKey("sk-test-key"));
        const AppUser other = freshFriend();
        auto *chat = new PrivateChatViewModel(ada_->services(), other);
        const QString chatId = chat->chatRoomId();
        // The message list goes with its view model: after the delete this pointer is null.
        QPointer<MessageListModel> list = chat->messages();
        chat->setMessageText("hi");
        chat->sendMessage();
        QTRY_COMPARE(chat->messages()->count(), 1);
        const int abandonedBefore = ai_.abandoned();
        const int requestsBefore = int(ai_.requests().size());
        chat->summarizeWithStoredKey("openai");
        // Waits until the double has the request, so the delete happens mid-request.
        QTRY_COMPARE(ai_.requests().size(), requestsBefore + 1);
        delete chat;
        QVERIFY(list.isNull());
        // The request is dropped with the chat: the double sees its connection closed.
        QTRY_COMPARE(ai_.abandoned(), abandonedBefore + 1);
        // Messages that arrive after the release reach nothing (the sanitizer would see it).
        QVERIFY(write(messagesOf(*ada_, chatId), "later", message(ada_->uid(), "later").encode()));
        QTest::qWait(300);
    }

    // The "openai" route answers after 600 ms while "apple" answers locally. The quick local
    // result shows first and the slow reply, finishing last, replaces it.
    void summariesLastToFinishWins()
    {
        LoopbackHttpServer::Response slow;
        slow.body = openAIReply("slow answer");
        slow.delayMs = 600;
        ai_.route("/v1/chat/completions", slow);
        PrivateChatViewModel chat(ada_->services(), freshFriend());
        chat.setMessageText("hi");
        chat.sendMessage();
        QTRY_COMPARE(chat.messages()->count(), 1);
        chat.summarize("openai", "sk");
        chat.summarize("apple", {});
        QTRY_VERIFY(chat.summaryResult().contains(QStringLiteral("Apple Intelligence")));
        QTRY_COMPARE(chat.summaryResult(), QStringLiteral("slow answer"));
    }

    void madeFromQml()
    {
        // A view model made from QML takes its services from setCurrent, hence currentUid equals
        // ada's below.
        quorvina::AppServices::setCurrent(&ada_->services());
        PrivateChatViewModel bobChat(bob_->services(), adaUser());
        bobChat.setMessageText("for the screen");
        bobChat.sendMessage();
        // Bob sends before the QML chat exists, so the QML chat must load the message from stored
        // history.
        QTRY_VERIFY(texts(*bobChat.messages()).contains("for the screen"));

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // friendUser is given as a plain object with uid, username, avatar and userDecoration.
        // friendUid and friendDecoration read from it.
        component.setData(QStringLiteral("import Quorvina\nPrivateChatViewModel {\n"
                                         "    friendUser: ({uid: \"%1\", username: \"bob\", "
                                         "avatar: \"\", userDecoration: \"neon\"})\n}\n")
                              .arg(bob_->uid())
                              .toUtf8(),
            QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *chat = qobject_cast<PrivateChatViewModel *>(object.get());
        QVERIFY(chat);
        QCOMPARE(chat->friendUid(), bob_->uid());
        QCOMPARE(chat->friendDecoration(), QStringLiteral("neon"));
        QCOMPARE(chat->currentUid(), ada_->uid());
        QTRY_VERIFY(texts(*chat->messages()).contains("for the screen"));
        // The friend is fixed once the conversation is open.
        chat->setFriendUser({{"uid", "someone"}, {"username", "x"}});
        QCOMPARE(chat->friendUid(), bob_->uid());
    }

    // Real listener events, scripted, applied to a model: each step changes the stored
    // messages once and the model must announce exactly the rows that changed.
    void listEvents_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("announced");
        // Every row starts from m1 "one" (t10), m2 "two" (t20), m3 "three" (t30) and u1, a
        // document without text (t15).
        QTest::newRow("append") << "add m4 four 40" << QStringList {"one", "two", "three", "four"}
                                << QStringList {"insert 3-3"};
        QTest::newRow("insert before all")
            << "add m4 zero 5" << QStringList {"zero", "one", "two", "three"}
            << QStringList {"insert 0-0"};
        // t17 sorts after u1 at t15. u1 has no row, so "between" lands at row 1.
        QTest::newRow("insert after the undecodable")
            << "add m4 between 17" << QStringList {"one", "between", "two", "three"}
            << QStringList {"insert 1-1"};
        QTest::newRow("remove the middle")
            << "delete m2" << QStringList {"one", "three"} << QStringList {"remove 1-1"};
        QTest::newRow("remove the last")
            << "delete m3" << QStringList {"one", "two"} << QStringList {"remove 2-2"};
        // Removing a document that never had a row announces nothing and leaves the count alone.
        QTest::newRow("remove the undecodable")
            << "delete u1" << QStringList {"one", "two", "three"} << QStringList();
        QTest::newRow("change a text")
            << "text m2 TWO" << QStringList {"one", "TWO", "three"} << QStringList {"change 1"};
        // Moving row 0 to the end is announced with destination 3, the row count, and then the row
        // at its new place 2 is reported changed.
        QTest::newRow("move to the end") << "time m1 50" << QStringList {"two", "three", "one"}
                                         << QStringList {"move 0->3", "change 2"};
        QTest::newRow("move to the front") << "time m3 1" << QStringList {"three", "one", "two"}
                                           << QStringList {"move 2->0", "change 0"};
        // t16 passes u1 but no decodable row, so the order is unchanged and only row 0 changes.
        QTest::newRow("move past the undecodable")
            << "time m1 16" << QStringList {"one", "two", "three"} << QStringList {"change 0"};
        // A row whose text field is deleted can't be decoded any more and is removed.
        QTest::newRow("becomes undecodable")
            << "untext m2" << QStringList {"one", "three"} << QStringList {"remove 1-1"};
        // u1 gains a text and appears at row 1, its t15 place between one and two.
        QTest::newRow("becomes decodable")
            << "text u1 fixed" << QStringList {"one", "fixed", "two", "three"}
            << QStringList {"insert 1-1"};
        // The new document's text is a number, so it gets no row and nothing is announced.
        QTest::newRow("undecodable added")
            << "add-undecodable m4 25" << QStringList {"one", "two", "three"} << QStringList();
    }
    void listEvents()
    {
        QFETCH(QString, step);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, announced);
        const QString chatId = quorvina::chat::chatRoomId(ada_->uid(), freshFriend().uid);
        auto collection = messagesOf(*ada_, chatId);
        const auto stored = [this, &chatId](const QString &text, qint64 seconds) {
            Message m = message(ada_->uid(), text, seconds);
            m.chatRoomId = chatId;
            return m.encode();
        };
        // Fixed timestamps 10, 20 and 30 give a known order for every step.
        QVERIFY(write(collection, "m1", stored("one", 10)));
        QVERIFY(write(collection, "m2", stored("two", 20)));
        QVERIFY(write(collection, "m3", stored("three", 30)));
        // u1 is a valid message minus its text, so it is ordered at t15 but has no row.
        ValueMap noText = stored("x", 15);
        noText.remove("text");
        QVERIFY(write(collection, "u1", noText));

        // The model is fed snapshots directly, without a view model, so only apply is under test.
        MessageListModel model;
        // The tester checks the model's consistency on every signal it emits.
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        int events = 0;
        QObject context;
        auto registration = collection.orderBy("timestamp")
                                .addSnapshotListener(&context, [&](const Result<QuerySnapshot> &r) {
                                    QVERIFY(r.ok());
                                    model.apply(*r);
                                    ++events;
                                });
        // The first snapshot holds the four documents and gives three rows.
        QTRY_COMPARE(events, 1);
        QCOMPARE(texts(model), (QStringList {"one", "two", "three"}));

        // Watching starts after the first snapshot, so only signals from the step are recorded.
        ModelSignals seen;
        seen.watch(&model);
        QSignalSpy counts(&model, &MessageListModel::countChanged);
        // A step is a verb followed by a document id and then a text, a time in seconds, or both.
        const QStringList words = step.split(u' ');
        const QString verb = words[0];
        if (verb == "add")
            QVERIFY(write(collection, words[1], stored(words[2], words[3].toLongLong())));
        else if (verb == "add-undecodable")
            QVERIFY(write(collection, words[1],
                ValueMap {{"chatRoomId", chatId}, {"senderId", ada_->uid()}, {"text", 7},
                    {"timestamp", Timestamp {words[2].toLongLong(), 0}}}));
        else if (verb == "delete")
            QVERIFY(remove(collection, words[1]));
        else if (verb == "text")
            QVERIFY(update(collection, words[1], {{"text", words[2]}}));
        else if (verb == "untext")
            QVERIFY(update(collection, words[1], {{"text", FieldValue::deleteField()}}));
        else if (verb == "time")
            QVERIFY(update(
                collection, words[1], {{"timestamp", Timestamp {words[2].toLongLong(), 0}}}));
        // Each step is one write, so exactly one further snapshot is expected.
        QTRY_COMPARE(events, 2);
        QCOMPARE(texts(model), rows);
        QCOMPARE(seen.seen, announced);
        // countChanged is emitted once when the number of rows changes, and not at all when it
        // stays at 3.
        QCOMPARE(counts.count(), rows.size() == 3 ? 0 : 1);
        QCOMPARE(model.rowCount(), int(rows.size()));
    }
};

QUORVINA_TEST_MAIN(TestPrivateChat)
#include "tst_privatechat.moc"
