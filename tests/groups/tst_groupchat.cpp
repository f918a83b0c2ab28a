// The group chat against a real quorvina-server on loopback with three signed-in users, Ada, Bob
// and Cleo, each in an application of their own; the AI services are a loopback double. Each
// test makes its own groups, so each starts empty.

#include "AppFixture.h"
#include "LoopbackHttpServer.h"
#include "QuorvinaTest.h"

#include "ai/AIHelper.h"
#include "chat/MessageListModel.h"
#include "groups/GroupChatViewModel.h"
#include "groups/GroupsListController.h"
#include "model/GroupChannel.h"
#include "platform/cloud/Value.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <memory>
#include <optional>
#include <vector>

using quorvina::ai::AIEndpoints;
using quorvina::ai::AIHelper;
using quorvina::chat::MessageListModel;
using quorvina::cloud::CollectionReference;
using quorvina::cloud::DocumentSnapshot;
using quorvina::cloud::FieldValue;
using quorvina::cloud::QuerySnapshot;
using quorvina::cloud::Result;
using quorvina::cloud::ValueMap;
using quorvina::groups::GroupChatViewModel;
using quorvina::groups::GroupsListController;
using quorvina::model::CustomRole;
using quorvina::model::GroupChannel;
using quorvina::model::Message;
using quorvina::test::TestApp;

namespace {

// Set within the call whenever a summary starts, before any answer.
const QString kThinking = QStringLiteral("\U0001F916 Thinking...");
// Given within the call, without a request, when there is nothing to summarize.
const QString kNoMessages = QStringLiteral("Not enough messages to summarize.");
// Text the tests find inside the "apple" summary's result; they match it with contains.
const QString kApple = QStringLiteral("Apple Intelligence");
const QString kCustomRole = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");

// Message texts in the list's order.
QStringList texts(const MessageListModel &model)
{
    QStringList list;
    for (const Message &m : model.messages())
        list << m.text;
    return list;
}

// The first message with that text, or nullopt, so QTRY_VERIFY can wait for it to appear or go.
std::optional<Message> withText(const MessageListModel &model, const QString &text)
{
    for (const Message &m : model.messages()) {
        if (m.text == text)
            return m;
    }
    return std::nullopt;
}

// A chat-completions reply in JSON: choices[0].message.content holds the text, written compactly.
QByteArray openAIReply(const QString &text)
{
    const QJsonObject reply {{QStringLiteral("choices"),
        QJsonArray {QJsonObject {{QStringLiteral("message"),
            QJsonObject {{QStringLiteral("role"), QStringLiteral("assistant")},
                {QStringLiteral("content"), text}}}}}}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// The transcript an OpenAI request carries: the prompt's lines after the instruction.
QStringList transcriptOf(const LoopbackHttpServer::Request &request)
{
    // The messages array the client posted.
    const QJsonArray messages
        = QJsonDocument::fromJson(request.body).object().value("messages").toArray();
    // The prompt is the last message's content.
    const QString prompt = messages.last().toObject().value("content").toString();
    // Drops the first line, the instruction, and keeps one "name: text" line per message.
    return prompt.split(u'\n').mid(1);
}

// Builds the text by concatenation, so a grapheme of several code points, such as a skin-toned
// emoji, is repeated whole.
QString repeated(const QString &grapheme, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += grapheme;
    return text;
}

} // namespace

class TestGroupChat : public QObject {
    Q_OBJECT

private:
    quorvina::auth::test::TestServer server_;
    // In the order Ada, Bob, Cleo, as the accessors below index it.
    std::vector<std::unique_ptr<TestApp>> people_;
    // Answers the AI requests; initTestCase points every provider's base URL at it.
    LoopbackHttpServer ai_;

    TestApp &ada() { return *people_[0]; }
    TestApp &bob() { return *people_[1]; }
    TestApp &cleo() { return *people_[2]; }
    TestApp &person(const QString &name)
    {
        // Any name but "ada" and "bob" gives Cleo.
        return name == "ada" ? ada() : name == "bob" ? bob() : cleo();
    }

    // set replaces the whole users/<uid> document, so fields left out are removed; uid is always
    // added.
    bool writeProfile(TestApp &app, const ValueMap &fields)
    {
        ValueMap profile = fields;
        profile["uid"] = app.uid();
        return quorvina::test::waitWrite([&](QObject *context, auto callback) {
            app.db().collection("users").document(app.uid()).set(profile, context, callback);
        });
    }
    // A group as the Groups tab creates it, with an id the client generates; empty on failure.
    QString newGroup(TestApp &owner, const QString &name = QStringLiteral("Hikers"))
    {
        // Built as the Groups tab builds it; add lets the client pick the id.
        GroupChannel group;
        group.name = name;
        group.operatorId = owner.uid();
        group.members = {owner.uid()};
        // The owner is entered as Operator in the roles map.
        group.roles = QMap<QString, QString> {{owner.uid(), QStringLiteral("Operator")}};
        group.mutedUsers = QMap<QString, QDateTime>();
        group.pendingRequests = QStringList();
        QString id;
        const bool ok = quorvina::test::waitWrite([&](QObject *context, auto callback) {
            // The id comes from the reference add returns, known before the write is answered.
            id = owner.db().collection("groups").add(group.encode(), context, callback).id();
        });
        // An empty id tells callers the write failed.
        return ok ? id : QString();
    }
    // update changes only the given fields; the tests pass dotted keys such as "roles.<uid>" to
    // change one map entry.
    bool updateGroup(TestApp &app, const QString &id, const ValueMap &fields)
    {
        return quorvina::test::waitWrite([&](QObject *context, auto callback) {
            app.db().collection("groups").document(id).update(fields, context, callback);
        });
    }
    bool join(TestApp &app, const QString &id)
    {
        // arrayUnion adds the caller's own uid to members, as joining from an invitation does.
        return updateGroup(app, id, {{"members", FieldValue::arrayUnion({app.uid()})}});
    }
    // Ada's group that Bob and Cleo have joined.
    QString groupOfThree()
    {
        // Empty if the creation or either join fails.
        const QString id = newGroup(ada());
        if (id.isEmpty() || !join(bob(), id) || !join(cleo(), id))
            return {};
        return id;
    }
    // On failure this warns and returns an empty group, so later comparisons fail instead of
    // crashing.
    GroupChannel readGroup(TestApp &app, const QString &id)
    {
        std::optional<GroupChannel> group;
        bool done = false;
        QObject context;
        app.db().collection("groups").document(id).get(
            &context, [&](const Result<DocumentSnapshot> &r) {
                // Set on any answer, so a refusal ends the wait at once.
                done = true;
                if (r.ok())
                    group = GroupChannel::decode(*r);
            });
        if (!QTest::qWaitFor([&done] { return done; }, 10000) || !group)
            qWarning() << "group" << id << "not read";
        return group.value_or(GroupChannel());
    }
    CollectionReference messagesOf(TestApp &app, const QString &groupId)
    {
        // Messages live in the group's subcollection.
        return app.db().collection(QStringLiteral("groups/%1/messages").arg(groupId));
    }
    // A message written as `app` with the given clock, as another device would.
    bool post(TestApp &app, const QString &groupId, const QString &text, qint64 seconds)
    {
        // Written directly, not through a view model, so the test chooses the timestamp.
        Message m;
        m.chatRoomId = groupId;
        m.text = text;
        m.senderId = app.uid();
        // Seconds since the epoch, in UTC.
        m.timestamp = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        return quorvina::test::waitWrite([&](QObject *context, auto callback) {
            messagesOf(app, groupId).add(m.encode(), context, callback);
        });
    }
    // What the server holds, as Ada (a member of every group here) reads it.
    QStringList storedTexts(const QString &groupId)
    {
        // Ordered by timestamp, as the chat shows them.
        std::optional<Result<QuerySnapshot>> result;
        QObject context;
        messagesOf(ada(), groupId)
            .orderBy(QStringLiteral("timestamp"))
            .get(&context, [&result](const Result<QuerySnapshot> &r) { result = r; });
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, 10000) || !result->ok())
            return {QStringLiteral("(no answer)")};
        QStringList list;
        for (const auto &document : (*result)->documents())
            list << document.value(QStringLiteral("text")).toString().value_or(QString());
        return list;
    }
    // The outcome of one write that is expected to be refused.
    quorvina::cloud::Error writeOutcome(
        const std::function<void(QObject *, quorvina::cloud::WriteCallback)> &write)
    {
        // Times out after ten seconds with Unavailable, so a check for PermissionDenied fails
        // rather than hangs.
        std::optional<quorvina::cloud::Error> outcome;
        QObject context;
        write(&context, [&outcome](const quorvina::cloud::Error &e) { outcome = e; });
        if (!QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 10000))
            return quorvina::cloud::Error::make(
                quorvina::cloud::Error::Code::Unavailable, "no answer");
        return *outcome;
    }
    // Stores Ada's key under the name made from her uid, where summarizeWithStoredKey looks for
    // it.
    bool storeKey(const QString &key)
    {
        std::optional<bool> ok;
        QObject context;
        ada().services().secureStore().write(quorvina::SecureStore::aiApiKeyFor(ada().uid()), key,
            &context, [&ok](const quorvina::SecureStoreResult &r) { ok = r.ok(); });
        // False on timeout as well as on a refused write.
        return QTest::qWaitFor([&ok] { return ok.has_value(); }, 10000) && *ok;
    }
    void routeOpenAI(const QString &answer, int delayMs = 0)
    {
        // Each call replaces the route, so the last answer set is the one served.
        LoopbackHttpServer::Response response;
        response.headers = {{"Content-Type", "application/json"}};
        response.body = openAIReply(answer);
        // A delay keeps the request open, so other summaries can finish first.
        response.delayMs = delayMs;
        ai_.route("/v1/chat/completions", response);
    }

private slots:
    void initTestCase()
    {
        // The AI double starts before its URL is handed out.
        QVERIFY(ai_.start());
        const QString error = server_.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        people_ = quorvina::test::signedInApps(server_, {"Ada", "Bob", "Cleo"});
        QCOMPARE(people_.size(), size_t(3));
        // Three different identities, or the role and membership tests mean nothing.
        QVERIFY(ada().uid() != bob().uid() && bob().uid() != cleo().uid());
        // Only Ada's profile has an avatar and a decoration; the others show how missing fields
        // appear.
        QVERIFY(writeProfile(ada(),
            {{"username", "ada"}, {"avatar", "data:image/png;base64,iVBORw0KGgo="},
                {"userDecoration", "neon"}}));
        QVERIFY(writeProfile(bob(), {{"username", "bob"}}));
        QVERIFY(writeProfile(cleo(), {{"username", "cleo"}}));
        // setEndpoints is static: every AIHelper in this process now calls the loopback double for
        // all three providers.
        AIEndpoints endpoints = AIEndpoints::builtIn();
        endpoints.openAIBaseURL = QString::fromLatin1(ai_.url(""));
        endpoints.geminiBaseURL = QString::fromLatin1(ai_.url(""));
        endpoints.claudeBaseURL = QString::fromLatin1(ai_.url(""));
        AIHelper::setEndpoints(endpoints);
        // The key the summaries send; tests that change it put it back.
        QVERIFY(storeKey("sk-group-key"));
    }

    void cleanupTestCase() { people_.clear(); }

    void sendAndReceiveLive()
    {
        const QString id = groupOfThree();
        QVERIFY(!id.isEmpty());
        // Each view model is built from that person's own read of the group.
        GroupChatViewModel adaChat(ada().services(), readGroup(ada(), id));
        GroupChatViewModel bobChat(bob().services(), readGroup(bob(), id));
        GroupChatViewModel cleoChat(cleo().services(), readGroup(cleo(), id));
        QCOMPARE(bobChat.groupName(), QStringLiteral("Hikers"));
        QCOMPARE(bobChat.groupId(), id);
        QCOMPARE(bobChat.currentUid(), bob().uid());

        // Spaces and a tab around the text; the stored message is trimmed.
        adaChat.setMessageText("  hello all\t");
        QVERIFY(adaChat.canSend());
        adaChat.sendMessage();
        // The input is cleared after the current event, not inside the call.
        QCOMPARE(adaChat.messageText(), QStringLiteral("  hello all\t"));
        QTRY_COMPARE(adaChat.messageText(), QString());
        // Other members receive it live, trimmed.
        QTRY_COMPARE(texts(*bobChat.messages()), QStringList {"hello all"});
        QTRY_COMPARE(texts(*cleoChat.messages()), QStringList {"hello all"});
        bobChat.setMessageText("hi ada");
        bobChat.sendMessage();
        for (GroupChatViewModel *chat : {&adaChat, &bobChat, &cleoChat})
            QTRY_COMPARE(texts(*chat->messages()), (QStringList {"hello all", "hi ada"}));
        // The first message is Ada's, since it was sent first.
        const Message received = cleoChat.messages()->messages().first();
        QCOMPARE(received.senderId, ada().uid());
        QCOMPARE(received.chatRoomId, id);
        // The received message carries the id the server gave it.
        QVERIFY(received.id && !received.id->isEmpty());

        // Every sender's profile, the own one too, once read.
        QTRY_COMPARE(cleoChat.userCache().size(), 2);
        const QVariantMap adaSeen = cleoChat.userCache().value(ada().uid()).toMap();
        QCOMPARE(adaSeen,
            (QVariantMap {{"uid", ada().uid()}, {"username", "ada"},
                {"avatar", "data:image/png;base64,iVBORw0KGgo="}, {"userDecoration", "neon"}}));
        // Bob's profile has no avatar; the cache gives an empty string for it.
        QCOMPARE(cleoChat.userCache().value(bob().uid()).toMap().value("avatar"), QString());
        QTRY_COMPARE(adaChat.userCache().size(), 2);

        // Ada is the operator; Bob has no role entry.
        QVERIFY(adaChat.canDeleteAnyMessage());
        QVERIFY(!bobChat.canDeleteAnyMessage());
        // Reads the roles map directly: Bob has no entry, so empty.
        QCOMPARE(bobChat.storedRoleId(ada().uid()), QStringLiteral("Operator"));
        QCOMPARE(bobChat.storedRoleId(bob().uid()), QString());
        QCOMPARE(adaChat.showError(), false);
    }

    void orderByTimestamp()
    {
        const QString id = groupOfThree();
        QVERIFY(!id.isEmpty());
        // Cleo only watches; the messages are posted directly.
        GroupChatViewModel chat(cleo().services(), readGroup(cleo(), id));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QVERIFY(post(ada(), id, "second", now));
        // Waits for the first message, so the second visibly lands in front of it.
        QTRY_COMPARE(texts(*chat.messages()), QStringList {"second"});
        // Bob's clock is behind: his message lands before.
        QVERIFY(post(bob(), id, "first", now - 60));
        // Sorted by timestamp, not by arrival.
        QTRY_COMPARE(texts(*chat.messages()), (QStringList {"first", "second"}));
    }

    void trimRule_data()
    {
        QTest::addColumn<QString>("typed");
        // An empty sent means canSend is false and nothing is written.
        QTest::addColumn<QString>("sent"); // empty: nothing is sent
        QTest::newRow("spaces and a tab") << "   \t"
                                          << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("spaces around a word") << "  word  "
                                              << "word";
        // U+3000 is trimmed like an ASCII space.
        QTest::newRow("ideographic space") << QStringLiteral("\u3000hi\u3000") << "hi";
        // Line breaks are not trimmed: "\n\n" can be sent and is stored as it is.
        QTest::newRow("only line breaks") << "\n\n"
                                          << "\n\n";
    }
    void trimRule()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        const QString id = newGroup(ada());
        QVERIFY(!id.isEmpty());
        GroupChatViewModel chat(ada().services(), readGroup(ada(), id));
        chat.setMessageText(typed);
        // canSend follows whether the trimmed text is empty.
        QCOMPARE(chat.canSend(), !sent.isEmpty());
        chat.sendMessage();
        if (sent.isEmpty()) {
            // The input is cleared after the current event, so one pass of the loop must run
            // before checking it was kept.
            QCoreApplication::processEvents();
            QCOMPARE(chat.messageText(), typed);
            // A message sent after it arrives alone.
            chat.setMessageText("probe");
            chat.sendMessage();
            QTRY_COMPARE(texts(*chat.messages()), QStringList {"probe"});
            // Storage holds only the probe: the blank send wrote nothing.
            QCOMPARE(storedTexts(id), QStringList {"probe"});
            return;
        }
        QTRY_COMPARE(texts(*chat.messages()), QStringList {sent});
        QCOMPARE(storedTexts(id), QStringList {sent});
        // Cleared once sent.
        QCOMPARE(chat.messageText(), QString());
    }

    // Who deletes Cleo's message (or their own) in Ada's group of three, with Bob's role set
    // by Ada first. The view model asks the server either way: the server decides.
    void deleteByRole_data()
    {
        QTest::addColumn<QString>("deleter");
        QTest::addColumn<QString>("bobsRole"); // Bob's `roles` entry, none when empty
        QTest::addColumn<QString>("stored"); // a role stored in customRoles first
        QTest::addColumn<bool>("own"); // the deleter's own message, else Cleo's
        QTest::addColumn<bool>("mayDeleteAny");
        QTest::addColumn<bool>("deleted");
        // Cleo deletes her own message with no role.
        QTest::newRow("sender, a member") << "cleo"
                                          << ""
                                          << "" << true << false << true;
        // Ada, the operator, deletes Cleo's.
        QTest::newRow("operator") << "ada"
                                  << ""
                                  << "" << false << true << true;
        QTest::newRow("built-in Moderator") << "bob"
                                            << "Moderator"
                                            << "" << false << true << true;
        // Bob holds a custom role whose stored entry has the flag.
        QTest::newRow("custom role with canDeleteMessages")
            << "bob" << kCustomRole << kCustomRole << false << true << true;
        // Bob has no roles entry and so is a Member; the Member role, edited to have the flag,
        // lets him delete.
        QTest::newRow("edited Member with canDeleteMessages") << "bob"
                                                              << ""
                                                              << "Member" << false << true << true;
        QTest::newRow("built-in Member") << "bob"
                                         << ""
                                         << "" << false << false << false;
        // A stored Moderator without the flag overrides the built-in one.
        QTest::newRow("edited Moderator without canDeleteMessages")
            << "bob"
            << "Moderator"
            << "Moderator" << false << false << false;
        // The "no flag" row stores a role named Helpers under kCustomRole's id, without the flag.
        QTest::newRow("custom role without canDeleteMessages")
            << "bob" << kCustomRole << "no flag" << false << false << false;
        // The server refuses Operator for Bob, so he stays a plain member without rights.
        QTest::newRow("\"Operator\" given to a member") << "bob"
                                                        << "Operator"
                                                        << "" << false << false << false;
    }
    void deleteByRole()
    {
        QFETCH(QString, deleter);
        QFETCH(QString, bobsRole);
        QFETCH(QString, stored);
        QFETCH(bool, own);
        QFETCH(bool, mayDeleteAny);
        QFETCH(bool, deleted);
        const QString id = groupOfThree();
        QVERIFY(!id.isEmpty());
        if (!stored.isEmpty()) {
            // Edited built-ins lose or gain the flag; the custom role has it unless told.
            CustomRole role = CustomRole::create(stored == "no flag" ? "Helpers" : stored);
            role.id = stored == "no flag" ? kCustomRole : stored;
            // Only the custom-role and Member rows store the flag; a stored Moderator gets none.
            role.canDeleteMessages = stored == kCustomRole || stored == "Member";
            // One dotted key writes this role's entry in customRoles.
            QVERIFY(updateGroup(ada(), id, {{"customRoles." + role.id, role.encode()}}));
        }
        // The server gives "Operator" to nobody: Bob stays a plain member.
        if (!bobsRole.isEmpty())
            QCOMPARE(updateGroup(ada(), id, {{"roles." + bob().uid(), bobsRole}}),
                bobsRole != "Operator");

        TestApp &app = person(deleter);
        GroupChatViewModel chat(app.services(), readGroup(app, id));
        // The local permission must agree with what the server decides below.
        QCOMPARE(chat.canDeleteAnyMessage(), mayDeleteAny);
        // Ada's view shows what the server kept, apart from the deleter's list.
        GroupChatViewModel watcher(ada().services(), readGroup(ada(), id));
        const QString target = own ? QStringLiteral("mine") : QStringLiteral("cleo's");
        // Posted at time 100, before "later" at 200.
        QVERIFY(post(own ? app : cleo(), id, target, 100));
        QTRY_VERIFY(withText(*chat.messages(), target));
        // The delete is sent by the message id the list holds.
        chat.deleteMessage(*withText(*chat.messages(), target)->id);
        if (deleted) {
            QTRY_VERIFY(!withText(*watcher.messages(), target));
            QTRY_VERIFY(!withText(*chat.messages(), target));
            // Storage is empty: the delete reached the server.
            QCOMPARE(storedTexts(id), QStringList());
            return;
        }
        // A later message has passed the delete: the refused message stays everywhere.
        QVERIFY(post(cleo(), id, "later", 200));
        QTRY_VERIFY(withText(*chat.messages(), "later"));
        // In the deleter's own list, too, the refused message is still there.
        QCOMPARE(texts(*chat.messages()), (QStringList {target, "later"}));
        QCOMPARE(storedTexts(id), (QStringList {target, "later"}));
    }

    void deleteIdsThatNameNoMessage()
    {
        // Ada's group with her alone.
        const QString id = newGroup(ada());
        QVERIFY(!id.isEmpty());
        GroupChatViewModel chat(ada().services(), readGroup(ada(), id));
        QVERIFY(post(ada(), id, "stays", 1));
        // Waits until the list holds the message, so its presence afterwards means something.
        QTRY_COMPARE(chat.messages()->count(), 1);
        // Neither reaches storage as a path: "../.." would name the group itself.
        chat.deleteMessage(QStringLiteral("../.."));
        // The empty id is also ignored.
        chat.deleteMessage(QString());
        chat.deleteMessage(QStringLiteral("a/b"));
        // The deletes above should leave the listener running, and this arrival shows it.
        QVERIFY(post(ada(), id, "after", 2));
        QTRY_COMPARE(texts(*chat.messages()), (QStringList {"stays", "after"}));
        // The group still has its name: nothing above reached it.
        QCOMPARE(readGroup(ada(), id).name, QStringLiteral("Hikers"));
    }

    // Made as the screen makes it: from the Groups tab's list and the group's id. The group
    // follows the tab while open, and keeps its last form when the tab no longer lists it.
    void followsTheTab()
    {
        const QString id = groupOfThree();
        QVERIFY(!id.isEmpty());
        QVERIFY(post(ada(), id, "welcome", 1));
        // The tab runs on Bob's services; setGroups fills its list without asking the server.
        GroupsListController tab(bob().services());
        const GroupChannel member = readGroup(bob(), id);
        GroupChannel elsewhere = member;
        // A second group in the list, so the chat must pick its own by id.
        elsewhere.id = QStringLiteral("another");
        elsewhere.name = QStringLiteral("Another");
        tab.groups()->setGroups({elsewhere, member});

        // The QML-made object takes no services argument, so Bob's are made current first.
        quorvina::AppServices::setCurrent(&bob().services());
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // Inline QML with an empty URL; the import path lets it find the Quorvina module.
        component.setData("import Quorvina\nGroupChatViewModel {}\n", QUrl());
        // beginCreate lets source and groupId be set before completeCreate, when the chat looks up
        // its group.
        std::unique_ptr<QObject> object(component.beginCreate(engine.rootContext()));
        QVERIFY2(object, qPrintable(component.errorString()));
        object->setProperty("source", QVariant::fromValue(&tab));
        object->setProperty("groupId", id);
        component.completeCreate();
        auto *chat = qobject_cast<GroupChatViewModel *>(object.get());
        QVERIFY(chat);
        QCOMPARE(chat->groupName(), QStringLiteral("Hikers"));
        QCOMPARE(chat->currentUid(), bob().uid());
        // Bob has no role yet.
        QVERIFY(!chat->canDeleteAnyMessage());
        QTRY_COMPARE(texts(*chat->messages()), QStringList {"welcome"});

        // Promoted while the chat is open: "Delete" at once; and demoted again.
        QSignalSpy changed(chat, &GroupChatViewModel::groupChanged);
        QVERIFY(updateGroup(ada(), id, {{"roles." + bob().uid(), "Moderator"}}));
        // Bob's fresh read replaces his group in the tab's list, then the tab announces it.
        tab.groups()->setGroups({elsewhere, readGroup(bob(), id)});
        emit tab.groupsDelivered();
        // The new role shows right after the signal, without waiting.
        QVERIFY(chat->canDeleteAnyMessage());
        QCOMPARE(chat->storedRoleId(bob().uid()), QStringLiteral("Moderator"));
        // The group changed once.
        QCOMPARE(changed.count(), 1);
        // A delivery that leaves the group as it was changes nothing.
        emit tab.groupsDelivered();
        QCOMPARE(changed.count(), 1);
        QVERIFY(updateGroup(ada(), id, {{"name", "Climbers"}}));
        tab.groups()->setGroups({elsewhere, readGroup(bob(), id)});
        emit tab.groupsDelivered();
        // A rename in the tab reaches the open chat.
        QCOMPARE(chat->groupName(), QStringLiteral("Climbers"));

        // Gone from the tab (Bob left, or the group was deleted): the last form stays.
        tab.groups()->setGroups({elsewhere});
        emit tab.groupsDelivered();
        QCOMPARE(chat->groupName(), QStringLiteral("Climbers"));
        QCOMPARE(chat->groupId(), id);
        // The rights of the last form stay too.
        QVERIFY(chat->canDeleteAnyMessage());
        // The id is fixed once the conversation is open.
        chat->setGroupId(QStringLiteral("another"));
        QCOMPARE(chat->groupId(), id);
        QCOMPARE(chat->groupName(), QStringLiteral("Climbers"));
    }

    void senderProfilesCached()
    {
        const QString id = groupOfThree();
        QVERIFY(!id.isEmpty());
        // Cleo without a profile document.
        QVERIFY(quorvina::test::waitWrite([&](QObject *context, auto callback) {
            // Cleo's profile document is deleted.
            cleo().db().collection("users").document(cleo().uid()).remove(context, callback);
        }));
        GroupChatViewModel chat(ada().services(), readGroup(ada(), id));
        // Counts every cache change from here on.
        QSignalSpy cacheChanges(&chat, &GroupChatViewModel::userCacheChanged);
        QVERIFY(post(cleo(), id, "one", 1));
        QTRY_COMPARE(chat.messages()->count(), 1);
        QVERIFY(post(ada(), id, "mine", 2));
        QTRY_VERIFY(chat.userCache().contains(ada().uid()));
        // Cleo has no profile, so she is not cached.
        QVERIFY(!chat.userCache().contains(cleo().uid()));

        // Summaries call an unknown sender "Member", and the own messages "Me" though cached.
        routeOpenAI("ok");
        // Count before, so exactly one new request can be checked.
        const int requests = int(ai_.requests().size());
        chat.summarizeWithStoredKey("openai");
        QTRY_COMPARE(chat.summaryResult(), QStringLiteral("ok"));
        QCOMPARE(ai_.requests().size(), requests + 1);
        // Cleo, unknown, becomes "Member"; Ada's own message becomes "Me".
        QCOMPARE(transcriptOf(ai_.requests().last()), (QStringList {"Member: one", "Me: mine"}));

        // The missing profile is read again at the next delivery, and found.
        QVERIFY(writeProfile(cleo(), {{"username", "cleo"}, {"userDecoration", "fire"}}));
        QVERIFY(post(cleo(), id, "two", 3));
        QTRY_VERIFY(chat.userCache().contains(cleo().uid()));
        QCOMPARE(chat.userCache().value(cleo().uid()).toMap().value("userDecoration"),
            QStringLiteral("fire"));
        // The typed cache has the username as well.
        QCOMPARE(chat.cachedUsers().value(cleo().uid()).username, QStringLiteral("cleo"));
        // The count once Cleo is cached; it must not change again.
        const int changesWhenCached = int(cacheChanges.count());

        // Once cached, never read again while the view model lives: a rename is not seen.
        QVERIFY(writeProfile(cleo(), {{"username", "cleo renamed"}}));
        QVERIFY(post(cleo(), id, "three", 4));
        QTRY_COMPARE(chat.messages()->count(), 4);
        // A new view model reads the profile afresh and sees the rename.
        GroupChatViewModel fresh(ada().services(), readGroup(ada(), id));
        QTRY_COMPARE(
            fresh.cachedUsers().value(cleo().uid()).username, QStringLiteral("cleo renamed"));
        QCOMPARE(chat.cachedUsers().value(cleo().uid()).username, QStringLiteral("cleo"));
        QCOMPARE(cacheChanges.count(), changesWhenCached);
        // Puts Cleo's name back for later tests.
        QVERIFY(writeProfile(cleo(), {{"username", "cleo"}}));
    }

    void summaryTakesTheLast20()
    {
        const QString id = groupOfThree();
        QVERIFY(!id.isEmpty());
        QStringList expected;
        for (int i = 1; i <= 25; ++i) {
            // Odd numbers from Ada, even from Bob, at 1001 to 1025, so the order is by number.
            TestApp &sender = i % 2 ? ada() : bob();
            QVERIFY(post(sender, id, QString::number(i), 1000 + i));
            // Only messages 6 to 25, the last twenty, are expected; Ada's lines say "Me", Bob's
            // his username.
            if (i > 5)
                expected << QStringLiteral("%1: %2").arg(i % 2 ? "Me" : "bob").arg(i);
        }
        routeOpenAI(QStringLiteral("**Plans** for `Sunday`"));
        GroupChatViewModel chat(ada().services(), readGroup(ada(), id));
        QTRY_COMPARE(chat.messages()->count(), 25);
        // Waits for Bob's profile, or his lines would say "Member".
        QTRY_VERIFY(chat.userCache().contains(bob().uid()));
        const int requests = int(ai_.requests().size());
        QSignalSpy results(&chat, &GroupChatViewModel::summaryResultChanged);
        chat.summarizeWithStoredKey("openai");
        // Thinking is set within the call.
        QCOMPARE(chat.summaryResult(), kThinking);
        // The answer as it came: the screen renders its inline Markdown safely.
        QTRY_COMPARE(chat.summaryResult(), QStringLiteral("**Plans** for `Sunday`"));
        // Two changes only: thinking, then the answer.
        QCOMPARE(results.count(), 2);
        QCOMPARE(ai_.requests().size(), requests + 1);
        const auto &request = ai_.requests().last();
        // The last twenty, oldest first.
        QCOMPARE(transcriptOf(request), expected);
        // The key as the secure store holds it at the request.
        QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer sk-group-key"));
        // The key is read from the store at each request, so the new one goes out next time.
        QVERIFY(storeKey("sk-changed"));
        chat.summarizeWithStoredKey("openai");
        QTRY_COMPARE(ai_.requests().size(), requests + 2);
        QCOMPARE(
            ai_.requests().last().headers.value("authorization"), QByteArray("Bearer sk-changed"));
        // Puts the key back.
        QVERIFY(storeKey("sk-group-key"));
    }

    void summaryFailure()
    {
        const QString id = newGroup(ada());
        QVERIFY(!id.isEmpty());
        QVERIFY(post(ada(), id, "hi", 1));
        // A 500 with an HTML body, not the JSON the client reads.
        LoopbackHttpServer::Response broken;
        broken.status = 500;
        broken.reason = "Internal Server Error";
        broken.body = "<html>oops</html>";
        ai_.route("/v1/chat/completions", broken);
        GroupChatViewModel chat(ada().services(), readGroup(ada(), id));
        QTRY_COMPARE(chat.messages()->count(), 1);
        // An explicit key, not the stored one.
        chat.summarize("openai", "sk");
        QCOMPARE(chat.summaryResult(), kThinking);
        // The failure replaces thinking with this message.
        QTRY_COMPARE(chat.summaryResult(), QStringLiteral("Summarize failed. Check your API Key."));
    }

    void summaryOfNoMessagesAsksNothing()
    {
        const QString id = newGroup(ada());
        QVERIFY(!id.isEmpty());
        const int requests = int(ai_.requests().size());
        GroupChatViewModel chat(ada().services(), readGroup(ada(), id));
        // No messages: the result comes within the call, and no request is made.
        chat.summarizeWithStoredKey("openai");
        QCOMPARE(chat.summaryResult(), kNoMessages);
        chat.summarize("openai", "sk");
        QCOMPARE(chat.summaryResult(), kNoMessages);
        QVERIFY(post(ada(), id, "now one", 1));
        QTRY_COMPARE(chat.messages()->count(), 1);
        // No request was made, not even after the message arrived.
        QCOMPARE(ai_.requests().size(), requests);
    }

    void automaticSummary_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<bool>("fires");
        // 100 plus 51 characters in two messages: the total counts, since neither message alone is
        // over 150.
        const QStringList long151 {repeated("a", 100), repeated("b", 51)};
        QTest::newRow("all") << "all" << QStringList {"hi"} << true;
        // 100 plus 50 is 150 in all: not over the threshold.
        QTest::newRow("long, 150")
            << "long" << QStringList {repeated("a", 100), repeated("b", 50)} << false;
        QTest::newRow("long, 151") << "long" << long151 << true;
        // Each thumb is two code points and four UTF-16 units, yet counts as one character: 151
        // fires.
        QTest::newRow("long, 151 skin-toned thumbs, one character each")
            << "long" << QStringList {repeated(QStringLiteral("\U0001F44D\U0001F3FD"), 151)}
            << true;
        // 150 thumbs do not fire, though they are 600 UTF-16 units: the count is by grapheme.
        QTest::newRow("long, 150 skin-toned thumbs")
            << "long" << QStringList {repeated(QStringLiteral("\U0001F44D\U0001F3FD"), 150)}
            << false;
        QTest::newRow("manual") << "manual" << long151 << false;
        QTest::newRow("off") << "off" << long151 << false;
        // "All" is not "all": modes are compared case-sensitively.
        QTest::newRow("modes compared exactly") << "All" << long151 << false;
    }
    void automaticSummary()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, list);
        QFETCH(bool, fires);
        const QString id = newGroup(ada());
        QVERIFY(!id.isEmpty());
        // Timestamps 1, 2 and so on keep the list in the posted order.
        for (int i = 0; i < list.size(); ++i)
            QVERIFY(post(ada(), id, list[i], i + 1));
        GroupChatViewModel chat(ada().services(), readGroup(ada(), id));
        QTRY_COMPARE(chat.messages()->count(), int(list.size()));
        QSignalSpy started(&chat, &GroupChatViewModel::autoSummaryStarted);
        chat.checkAutoSummary(mode, "apple");
        // The check itself starts the summary, within the call.
        QCOMPARE(started.count(), fires ? 1 : 0);
        // Thinking is set at once only when it fires.
        QCOMPARE(chat.summaryResult(), fires ? kThinking : QString());
        if (!fires) {
            // The manual request still works.
            chat.summarizeWithStoredKey("apple");
            QTRY_VERIFY(chat.summaryResult().contains(kApple));
            return;
        }
        QTRY_VERIFY(chat.summaryResult().contains(kApple));
        // At most once per view model, whatever arrives later.
        QVERIFY(post(ada(), id, repeated("c", 200), 100));
        QTRY_COMPARE(chat.messages()->count(), int(list.size()) + 1);
        chat.checkAutoSummary(mode, "apple");
        chat.checkAutoSummary("all", "apple");
        // Still one, though both the long mode and "all" would now qualify.
        QCOMPARE(started.count(), 1);
        // A new view model (the chat opened again) may summarise once more.
        GroupChatViewModel again(ada().services(), readGroup(ada(), id));
        QSignalSpy startedAgain(&again, &GroupChatViewModel::autoSummaryStarted);
        QTRY_COMPARE(again.messages()->count(), int(list.size()) + 1);
        again.checkAutoSummary("all", "apple");
        QCOMPARE(startedAgain.count(), 1);
    }

    void automaticSummaryWaitsForTheFirstMessage()
    {
        const QString id = newGroup(ada());
        QVERIFY(!id.isEmpty());
        GroupChatViewModel chat(ada().services(), readGroup(ada(), id));
        QSignalSpy started(&chat, &GroupChatViewModel::autoSummaryStarted);
        // With no messages nothing fires, and the single chance is not spent.
        chat.checkAutoSummary("all", "apple");
        QCOMPARE(started.count(), 0);
        QCOMPARE(chat.summaryResult(), QString());
        QVERIFY(post(ada(), id, "first", 1));
        QTRY_COMPARE(chat.messages()->count(), 1);
        // Once a message has arrived, the same check fires.
        chat.checkAutoSummary("all", "apple");
        QCOMPARE(started.count(), 1);
    }

    void summariesLastToFinishWins()
    {
        const QString id = newGroup(ada());
        QVERIFY(!id.isEmpty());
        QVERIFY(post(ada(), id, "hi", 1));
        // The OpenAI answer comes 600 ms late.
        routeOpenAI("slow answer", 600);
        GroupChatViewModel chat(ada().services(), readGroup(ada(), id));
        QTRY_COMPARE(chat.messages()->count(), 1);
        chat.summarize("openai", "sk");
        // Apple finishes first; the slow OpenAI answer arrives later.
        chat.summarize("apple", {});
        QTRY_VERIFY(chat.summaryResult().contains(kApple));
        // The later answer replaces the earlier one: whichever finishes last is shown.
        QTRY_COMPARE(chat.summaryResult(), QStringLiteral("slow answer"));
    }

    void releasedViewModelGetsNoLateReply()
    {
        const QString id = newGroup(ada());
        QVERIFY(!id.isEmpty());
        QVERIFY(post(ada(), id, "hi", 1));
        // 800 ms, so the request is still open when the view model is deleted.
        routeOpenAI("too late", 800);
        auto *chat = new GroupChatViewModel(ada().services(), readGroup(ada(), id));
        // Watches the message list to see it die with its view model.
        QPointer<MessageListModel> list = chat->messages();
        QTRY_COMPARE(chat->messages()->count(), 1);
        // Count of connections the double saw closed before it answered.
        const int abandoned = ai_.abandoned();
        const int requests = int(ai_.requests().size());
        chat->summarizeWithStoredKey("openai");
        // Deletes only once the request has reached the double.
        QTRY_COMPARE(ai_.requests().size(), requests + 1);
        delete chat;
        QVERIFY(list.isNull());
        // The request is dropped with the view model: the double sees its connection closed.
        QTRY_COMPARE(ai_.abandoned(), abandoned + 1);
        // Messages and profiles that arrive later reach nothing (the sanitizer would see it).
        QVERIFY(post(cleo(), newGroup(cleo()), "elsewhere", 2));
        QVERIFY(post(ada(), id, "later", 3));
        // Gives the late deliveries 300 ms to arrive.
        QTest::qWait(300);
    }

    // Cleo is no member of Ada and Bob's group: she reads, writes and deletes nothing there,
    // and puts nobody else into it.
    void nonMember()
    {
        const QString id = newGroup(ada());
        QVERIFY(!id.isEmpty());
        // Bob joins; Cleo does not.
        QVERIFY(join(bob(), id));
        QVERIFY(post(ada(), id, "members only", 1));
        // Anyone signed in reads the group by its id (the invitation shows its name).
        const GroupChannel group = readGroup(cleo(), id);
        QCOMPARE(group.name, QStringLiteral("Hikers"));

        // Built from Cleo's read of the group, as an invitation would show it.
        GroupChatViewModel outsider(cleo().services(), group);
        GroupChatViewModel bobChat(bob().services(), readGroup(bob(), id));
        QTRY_COMPARE(bobChat.messages()->count(), 1);
        // Counts each change of showError.
        QSignalSpy errors(&outsider, &GroupChatViewModel::showErrorChanged);
        outsider.setMessageText("  let me in ");
        // The server refuses the write.
        outsider.sendMessage();
        QTRY_VERIFY(outsider.showError());
        QVERIFY2(outsider.errorMessage().contains("permission denied"),
            qPrintable(outsider.errorMessage()));
        // The typed text is back, as it was typed.
        QCOMPARE(outsider.messageText(), QStringLiteral("  let me in "));
        // Ada's group keeps the message; storedTexts below shows this refusal too.
        outsider.deleteMessage(*bobChat.messages()->messages().first().id);

        // True only for the server's permission refusal.
        const auto refused = [](const quorvina::cloud::Error &e) {
            return e.code == quorvina::cloud::Error::Code::PermissionDenied;
        };
        // Nor joining as someone else, nor with someone else.
        QVERIFY(refused(writeOutcome([&](QObject *context, auto callback) {
            // Adding a uid other than her own is refused.
            cleo().db().collection("groups").document(id).update(
                {{"members", FieldValue::arrayUnion({QStringLiteral("someone-else")})}}, context,
                callback);
        })));
        QVERIFY(refused(writeOutcome([&](QObject *context, auto callback) {
            // Her own uid together with another in one union is refused as well.
            cleo().db().collection("groups").document(id).update(
                {{"members", FieldValue::arrayUnion({cleo().uid(), QStringLiteral("x")})}}, context,
                callback);
        })));
        // Nor reading the messages directly.
        std::optional<Result<QuerySnapshot>> read;
        QObject context;
        messagesOf(cleo(), id).get(&context, [&read](const Result<QuerySnapshot> &r) { read = r; });
        QTRY_VERIFY(read.has_value());
        // Read directly, the messages are refused.
        QCOMPARE(read->error().code, quorvina::cloud::Error::Code::PermissionDenied);

        QVERIFY(post(bob(), id, "still members only", 2));
        QTRY_COMPARE(bobChat.messages()->count(), 2);
        // The outsider's list stayed empty.
        QCOMPARE(outsider.messages()->count(), 0);
        QCOMPARE(storedTexts(id), (QStringList {"members only", "still members only"}));
        // Members unchanged: only Ada and Bob.
        QCOMPARE(readGroup(ada(), id).members, (QStringList {ada().uid(), bob().uid()}));
        QVERIFY(!outsider.canDeleteAnyMessage());

        // A second failure shows again; what was typed since the input was cleared stays.
        const auto typing
            = connect(&outsider, &GroupChatViewModel::messageTextChanged, this, [&outsider] {
                  // Fills the field each time it empties, like typing after a send clears it.
                  if (outsider.messageText().isEmpty())
                      outsider.setMessageText("typed since");
              });
        // Hidden first, so showing it again is a change.
        outsider.setShowError(false);
        outsider.sendMessage();
        QTRY_VERIFY(outsider.showError());
        disconnect(typing);
        // The failure does not restore the failed text over what was typed since.
        QCOMPARE(outsider.messageText(), QStringLiteral("typed since"));
        // Three changes: shown, hidden, shown.
        QCOMPARE(errors.count(), 3);
    }

    void nobodySignedIn()
    {
        const QString id = newGroup(ada());
        QVERIFY(!id.isEmpty());
        QVERIFY(post(ada(), id, "hi", 1));
        GroupChannel group = readGroup(ada(), id);
        TestApp app(server_);
        QVERIFY(app.waitRestored());
        // Nobody is signed in on this app.
        QCOMPARE(app.uid(), QString());
        // Even a group whose operatorId is empty gives nobody the operator's rights.
        group.operatorId.clear();
        // The view model gets Ada's group with operatorId cleared.
        GroupChatViewModel chat(app.services(), group);
        QCOMPARE(chat.currentUid(), QString());
        QVERIFY(!chat.canDeleteAnyMessage());
        QSignalSpy errors(&chat, &GroupChatViewModel::showErrorChanged);
        chat.setMessageText("from nobody");
        chat.sendMessage();
        chat.deleteMessage("x");
        // A write or a listener's refusal would be back by now; none was made.
        QVERIFY(post(ada(), id, "probe", 2));
        // A view model of Ada's sees both messages only after the server has handled everything
        // before them.
        GroupChatViewModel probe(ada().services(), readGroup(ada(), id));
        QTRY_COMPARE(probe.messages()->count(), 2);
        // The text was not cleared: the send never started.
        QCOMPARE(chat.messageText(), QStringLiteral("from nobody"));
        QCOMPARE(errors.count(), 0);
        // No messages: no listener was set up.
        QCOMPARE(chat.messages()->count(), 0);
        chat.summarize("apple", {});
        // Nothing to summarize, even with the apple provider.
        QCOMPARE(chat.summaryResult(), kNoMessages);
        // Only Ada's two messages are stored.
        QCOMPARE(storedTexts(id), (QStringList {"hi", "probe"}));
    }

    void noGroupId()
    {
        // A group without an id.
        GroupChannel group;
        group.name = QStringLiteral("No id");
        group.operatorId = ada().uid();
        GroupChatViewModel chat(ada().services(), group);
        QSignalSpy errors(&chat, &GroupChatViewModel::showErrorChanged);
        chat.setMessageText("nowhere");
        chat.sendMessage();
        QCoreApplication::processEvents();
        // The text stays and no error shows: nothing was sent.
        QCOMPARE(chat.messageText(), QStringLiteral("nowhere"));
        QCOMPARE(errors.count(), 0);
    }

    void sendOutlivesTheScreen()
    {
        const QString id = newGroup(ada());
        QVERIFY(!id.isEmpty());
        // On the heap, so it can be deleted right after the send.
        auto *chat = new GroupChatViewModel(ada().services(), readGroup(ada(), id));
        chat->setMessageText("sent as the screen closed");
        chat->sendMessage();
        delete chat;
        // The message is stored although the view model is gone.
        QTRY_COMPARE(storedTexts(id), QStringList {"sent as the screen closed"});
    }

    // Added groups get ids of 21 alphanumerics (125 bits) that never repeat.
    void groupIdsFromAdd()
    {
        QSet<QString> seen;
        for (int i = 0; i < 40; ++i) {
            // 40 groups made by Bob, each with its own name.
            const QString id = newGroup(bob(), QStringLiteral("g%1").arg(i));
            // Exactly 21 characters, each checked to be an ASCII digit or letter.
            QCOMPARE(id.size(), 21);
            for (const QChar c : id) {
                const char16_t u = c.unicode();
                QVERIFY2((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'),
                    qPrintable(id));
            }
            seen.insert(id);
        }
        // All 40 ids are different.
        QCOMPARE(seen.size(), 40);
    }
};

QUORVINA_TEST_MAIN(TestGroupChat)
#include "tst_groupchat.moc"
