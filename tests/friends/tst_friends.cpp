// The Direct Messages tab's controller and the profile model against a real quorvina-server on
// loopback with three signed-in users, Ada, Bob and Cleo, each in an application of their own.
// Ada is the one looking; Bob and Cleo are the others.

#include "AppFixture.h"
#include "ModelSignals.h"
#include "QuorvinaTest.h"

#include "chat/ChatRules.h"
#include "friends/DirectMessagesController.h"
#include "friends/FriendshipStatus.h"
#include "friends/GroupListModel.h"
#include "friends/UserListModel.h"
#include "friends/UserProfileViewModel.h"
#include "model/GroupChannel.h"
#include "model/Message.h"
#include "platform/cloud/Value.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

using quorvina::cloud::DocumentSnapshot;
using quorvina::cloud::FieldValue;
using quorvina::cloud::QuerySnapshot;
using quorvina::cloud::Result;
using quorvina::cloud::Value;
using quorvina::cloud::ValueList;
using quorvina::cloud::ValueMap;
using quorvina::friends::DirectMessagesController;
using quorvina::friends::FriendshipStatus;
using quorvina::friends::GroupListModel;
using quorvina::friends::UserListModel;
using quorvina::friends::UserProfileViewModel;
using quorvina::model::AppUser;
using quorvina::model::GroupChannel;
using quorvina::model::Message;
using quorvina::test::ModelSignals;
using quorvina::test::TestApp;
using quorvina::test::waitWrite;

namespace {

// Builds the array value that the list fields of a user document hold, one string entry per text
// in order; an empty list gives an empty array, which is how setLists clears a key.
ValueList values(const QStringList &texts)
{
    ValueList list;
    for (const QString &text : texts)
        list.append(text);
    return list;
}

// Takes its argument by value and sorts the copy, so callers can compare lists whose order the
// server or a model decides without changing the original.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Sorted, so the checks below hold whatever row order the model keeps; tests that need a
// particular row look it up separately, as requestAppearsAtTheReceiverLive does for Bob.
QStringList uids(const UserListModel &model)
{
    QStringList list;
    for (const AppUser &user : model.users())
        list << user.uid;
    return sorted(list);
}

// Keeps the model's row order, unlike uids; mutualGroups relies on this to compare against the
// order the server returned.
QStringList names(const GroupListModel &model)
{
    QStringList list;
    for (const GroupChannel &group : model.groups())
        list << group.name;
    return list;
}

// "a" or "a:name": a row with id "a", named "a" unless given.
std::pair<QString, QString> idAndName(const QString &row)
{
    // Splits at the first colon only, so "b:bea" gives ("b", "bea") and "a:b:c" would give ("a",
    // "b:c"); with no colon the text serves as both id and name.
    const qsizetype colon = row.indexOf(u':');
    return colon < 0 ? std::pair(row, row) : std::pair(row.left(colon), row.mid(colon + 1));
}

// Id and uid both get the row's id and only the username varies, so "b" and "b:bea" are the same
// user renamed; this is what lets the list models report a change instead of a removal and an
// insertion.
QList<AppUser> usersOf(const QStringList &rows)
{
    QList<AppUser> list;
    for (const QString &row : rows) {
        const auto [id, name] = idAndName(row);
        AppUser user;
        user.id = id;
        user.uid = id;
        user.username = name;
        list << user;
    }
    return list;
}

// Only id and name are filled, so the models' diff in listModelsUpdateInPlace sees the same
// identities and renames as the user rows built by usersOf.
QList<GroupChannel> groupsOf(const QStringList &rows)
{
    QList<GroupChannel> list;
    for (const QString &row : rows) {
        const auto [id, name] = idAndName(row);
        GroupChannel group;
        group.id = id;
        group.name = name;
        list << group;
    }
    return list;
}

// The held query results of a controller, in the order they arrived.
struct HeldResults {
    // Each entry pairs the list a result belongs to with the step that applies it. The
    // mutual-groups tests store a default list value here and read the entries directly rather
    // than through take.
    QList<std::pair<DirectMessagesController::List, std::function<void()>>> held;
    // Counts only entries for `list`, so nth 0 is that list's oldest held result and nth 1 its
    // next, whatever the other list holds between them.
    std::function<void()> take(DirectMessagesController::List list, int nth)
    {
        for (const auto &[which, apply] : held) {
            if (which == list && nth-- == 0)
                return apply;
        }
        // Returns a failing step instead of failing at once, so the failure is reported where the
        // caller actually applies it.
        return [] { QFAIL("no such held result"); };
    }
};

} // namespace

class TestFriends : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase; all three applications, and any extra one such as the
    // signed-out app, connect to it.
    quorvina::auth::test::TestServer server_;
    std::unique_ptr<TestApp> ada_;
    std::unique_ptr<TestApp> bob_;
    std::unique_ptr<TestApp> cleo_;

    TestApp &app(const QString &name)
    {
        // Any name other than "bob" or "cleo" goes to Ada's application, "nobody" included, so
        // writes and reads for that name go through Ada.
        return name == "bob" ? *bob_ : name == "cleo" ? *cleo_ : *ada_;
    }
    // A name of the tables as a uid; "nobody" has no document.
    QString uidOf(const QString &name)
    {
        // Checked before app() so the row name turns into a uid that no document has; this is used
        // for a request that must fail and for a profile with no mutual groups.
        if (name == "nobody")
            return QStringLiteral("nobody-has-this-uid");
        return app(name).uid();
    }
    QStringList uidsOf(const QStringList &names)
    {
        QStringList list;
        for (const QString &name : names)
            list << uidOf(name);
        return list;
    }
    QString userPath(const QString &name) { return QStringLiteral("users/") + uidOf(name); }

    // Writes of `who` to their own or another's document, waited for.
    bool set(const QString &who, const QString &path, const ValueMap &fields)
    {
        // The write goes through `who`'s own signed-in application, so it runs with that user's
        // session, even when it touches another user's document, as Bob adding himself to Ada's
        // requests does.
        return waitWrite([&](QObject *context, auto done) {
            app(who).db().document(path).set(fields, context, done);
        });
    }
    bool update(const QString &who, const QString &path, const ValueMap &fields)
    {
        return waitWrite([&](QObject *context, auto done) {
            app(who).db().document(path).update(fields, context, done);
        });
    }
    bool remove(const QString &who, const QString &path)
    {
        return waitWrite([&](QObject *context, auto done) {
            app(who).db().document(path).remove(context, done);
        });
    }
    // `who`'s own document with these lists (names), replacing what it held.
    bool setLists(const QString &who, const QStringList &friends, const QStringList &requests)
    {
        // Both keys are written on every call, so passing an empty list leaves that key as an
        // empty array rather than keeping earlier entries.
        return update(who, userPath(who),
            {{"friends", values(uidsOf(friends))}, {"friendRequests", values(uidsOf(requests))}});
    }
    std::optional<DocumentSnapshot> read(const QString &path)
    {
        std::optional<Result<DocumentSnapshot>> result;
        QObject context;
        // Every read goes through Ada's application, whoever owns the document; nullopt means no
        // answer within ten seconds or an error result.
        ada_->db().document(path).get(
            &context, [&result](const Result<DocumentSnapshot> &r) { result = r; });
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, 10000) || !result->ok())
            return std::nullopt;
        return result->value();
    }
    // A list key of a user's document, as sorted uids; "(no answer)" when unreadable.
    QStringList storedList(const QString &name, const QString &key)
    {
        // A failed read yields "(no answer)" instead of an empty list, so it cannot pass for a
        // list that is really empty. A missing key yields an empty list, and an entry that is not
        // a string shows as "(not a string)".
        const auto document = read(userPath(name));
        if (!document)
            return {QStringLiteral("(no answer)")};
        QStringList list;
        for (const Value &value : document->value(key).toArray().value_or(ValueList()))
            list << value.toString().value_or(QStringLiteral("(not a string)"));
        return sorted(list);
    }

    // A listener of Ada's opened now has its first event after every event already sent to
    // the listeners before it: once it has, theirs have been handled too.
    void settleListenersOn(const QString &path)
    {
        bool seen = false;
        QObject context;
        // The probe stays registered until this function returns; its first event can only arrive
        // after the events already queued for Ada's older listeners.
        auto probe = ada_->db().document(path).addSnapshotListener(
            &context, [&seen](const Result<DocumentSnapshot> &) { seen = true; });
        QTRY_VERIFY(seen);
        // Runs whatever those older listeners' handlers queued, so the tab or profile has finished
        // reacting before the caller checks it.
        QCoreApplication::processEvents();
    }

    QString chatWith(const QString &name)
    {
        // Uses the same room-id rule as the application, so messages written here land in the chat
        // that deleteChatHistory targets.
        return quorvina::chat::chatRoomId(ada_->uid(), uidOf(name));
    }
    QString messagesPath(const QString &chatId)
    {
        return QStringLiteral("private_chats/%1/messages").arg(chatId);
    }
    bool send(const QString &who, const QString &chatId, const QString &text)
    {
        Message message;
        message.chatRoomId = chatId;
        message.text = text;
        // The sender is `who`, and the write goes through `who`'s application, so each participant
        // writes only as themselves.
        message.senderId = uidOf(who);
        message.timestamp = QDateTime::currentDateTimeUtc();
        return waitWrite([&](QObject *context, auto done) {
            app(who).db().collection(messagesPath(chatId)).add(message.encode(), context, done);
        });
    }
    // How many messages a participant reads in the chat; -1 without an answer.
    int messageCount(const QString &who, const QString &chatId)
    {
        std::optional<Result<QuerySnapshot>> result;
        QObject context;
        // Reads as `who`, so the count is what that participant can see; -1 keeps a failed or
        // timed-out read distinct from an empty chat.
        app(who).db().collection(messagesPath(chatId)).get(&context, [&result](const auto &r) {
            result = r;
        });
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, 10000) || !result->ok())
            return -1;
        return (*result)->size();
    }

    // A group that `operatorName` makes and `joiners` join as themselves.
    void makeGroup(const QString &name, const QString &operatorName, const QStringList &joiners,
        const ValueMap &extra = {})
    {
        // The operator starts as the only member and holds the "Operator" role; `extra` is
        // inserted after encoding, so it can add a field or override an encoded one, which is how
        // "Broken mutes" gets a mute whose value is not a time.
        GroupChannel group;
        group.name = name;
        group.operatorId = uidOf(operatorName);
        group.members = {group.operatorId};
        group.roles = QMap<QString, QString> {{group.operatorId, QStringLiteral("Operator")}};
        ValueMap fields = group.encode();
        for (auto it = extra.begin(); it != extra.end(); ++it)
            fields.insert(it.key(), it.value());
        // The name is simplified and its spaces become hyphens, so "Ada and Bob" is stored at
        // "groups/Ada-and-Bob".
        const QString path = QStringLiteral("groups/") + name.simplified().replace(u' ', u'-');
        QVERIFY(set(operatorName, path, fields));
        // Each joiner adds only their own uid, through their own application, with an array union.
        for (const QString &joiner : joiners)
            QVERIFY(update(joiner, path, {{"members", FieldValue::arrayUnion({uidOf(joiner)})}}));
    }

private slots:
    void initTestCase()
    {
        // The groups are made once for the whole run and no test changes them; the user documents
        // are reset before every test instead.
        const QString error = server_.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        ada_ = std::make_unique<TestApp>(server_);
        bob_ = std::make_unique<TestApp>(server_);
        cleo_ = std::make_unique<TestApp>(server_);
        for (auto [client, email, name] : {std::tuple(ada_.get(), "ada@example.com", "Ada"),
                 std::tuple(bob_.get(), "bob@example.com", "Bob"),
                 std::tuple(cleo_.get(), "cleo@example.com", "Cleo")}) {
            // Each application waits for its stored session to be restored before signing in;
            // signIn returns an empty string on success.
            QVERIFY(client->waitRestored());
            QCOMPARE(client->signIn({email, name, {}}), QString());
            QVERIFY(!client->uid().isEmpty());
        }
        QVERIFY(ada_->uid() != bob_->uid() && bob_->uid() != cleo_->uid());

        makeGroup("Ada only", "ada", {});
        makeGroup("Ada and Bob", "ada", {"bob"});
        makeGroup("Bob only", "bob", {});
        makeGroup("Bob and Ada", "bob", {"ada"});
        makeGroup("Ada and Cleo", "ada", {"cleo"});
        // A mute that is no time: the group does not decode.
        makeGroup("Broken mutes", "ada", {"bob"}, {{"mutedUsers", ValueMap {{"r1", "soon"}}}});
    }

    // Every test starts from three plain user documents.
    void init()
    {
        // Writes each document with only uid and username, which clears friends and requests left
        // by an earlier test and brings back Cleo's document after profileWithoutUsableDocument
        // removes it.
        for (const char *name : {"ada", "bob", "cleo"})
            QVERIFY(set(name, userPath(name), {{"uid", uidOf(name)}, {"username", name}}));
    }

    void cleanupTestCase()
    {
        // The applications are released in reverse order of creation; the server member is
        // destroyed after them, with the test object.
        cleo_.reset();
        bob_.reset();
        ada_.reset();
    }

    // Each row sets the viewed user's uid and their two lists, where "me" is the viewer. Self wins
    // over everything; friends wins over a pending request when both lists hold "me"; a request
    // that the viewed user sent, which would sit in the viewer's own lists, does not count.
    void friendshipStatus_data()
    {
        QTest::addColumn<QString>("viewed");
        QTest::addColumn<std::optional<QStringList>>("friends");
        QTest::addColumn<std::optional<QStringList>>("requests");
        QTest::addColumn<FriendshipStatus>("status");
        QTest::addColumn<QString>("name");
        using List = std::optional<QStringList>;
        QTest::newRow("self, though own lists match")
            << "me" << List(QStringList {"me"}) << List(QStringList {"me"})
            << FriendshipStatus::isSelf << "isSelf";
        QTest::newRow("self without lists")
            << "me" << List() << List() << FriendshipStatus::isSelf << "isSelf";
        QTest::newRow("friends") << "them" << List(QStringList {"x", "me"}) << List()
                                 << FriendshipStatus::friends << "friends";
        QTest::newRow("friends when both lists hold the uid")
            << "them" << List(QStringList {"me"}) << List(QStringList {"me"})
            << FriendshipStatus::friends << "friends";
        QTest::newRow("pending") << "them" << List(QStringList {}) << List(QStringList {"x", "me"})
                                 << FriendshipStatus::pending << "pending";
        // Only the viewed user's document counts: their request to me is in mine.
        QTest::newRow("none when only the viewed user asked")
            << "them" << List(QStringList {"x"}) << List(QStringList {"y"})
            << FriendshipStatus::none << "none";
        QTest::newRow("none without lists")
            << "them" << List() << List() << FriendshipStatus::none << "none";
        QTest::newRow("exact comparison")
            << "them" << List(QStringList {"ME", "me "}) << List(QStringList {"Me"})
            << FriendshipStatus::none << "none";
    }
    void friendshipStatus()
    {
        QFETCH(QString, viewed);
        QFETCH(std::optional<QStringList>, friends);
        QFETCH(std::optional<QStringList>, requests);
        QFETCH(FriendshipStatus, status);
        QFETCH(QString, name);
        AppUser user;
        user.uid = viewed;
        user.username = viewed;
        user.friends = friends;
        user.friendRequests = requests;
        // First the plain function, with "me" as the current uid; then the same case through the
        // profile model, which uses Ada's real uid and also gives the status name that QML shows.
        QCOMPARE(quorvina::friends::friendshipStatus(user, "me"), status);

        // The model names it for QML, with Ada as "me".
        const auto asAda = [this](std::optional<QStringList> list) {
            if (list)
                list->replaceInStrings(QRegularExpression("^me$"), ada_->uid());
            return list;
        };
        // A viewed user of "me" becomes Ada herself, so the isSelf rows compare against the
        // signed-in user.
        user.uid = viewed == "me" ? ada_->uid() : viewed;
        user.friends = asAda(friends);
        user.friendRequests = asAda(requests);
        UserProfileViewModel profile(ada_->services());
        profile.updateFriendshipStatus(user);
        QCOMPARE(profile.friendshipStatus(), status);
        QCOMPARE(profile.friendshipStatusName(), name);
    }

    // The expected changes are the signals ModelSignals records, as "insert first-last", "remove
    // first-last", "move from->to" and "change row". In "remove, move and insert", a,b,c becomes
    // c,d,a: removing row 1 leaves a,c, moving row 1 to 0 gives c,a, and inserting at row 1 gives
    // c,d,a.
    void listModelsUpdateInPlace_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("changes");
        QTest::newRow("from empty")
            << QStringList() << QStringList {"a", "b"} << QStringList {"insert 0-0", "insert 1-1"};
        QTest::newRow("append") << QStringList {"a", "b"} << QStringList {"a", "b", "c"}
                                << QStringList {"insert 2-2"};
        QTest::newRow("insert in the middle")
            << QStringList {"a", "c"} << QStringList {"a", "b", "c"} << QStringList {"insert 1-1"};
        QTest::newRow("remove one")
            << QStringList {"a", "b", "c"} << QStringList {"a", "c"} << QStringList {"remove 1-1"};
        QTest::newRow("remove a run") << QStringList {"a", "b", "c", "d"} << QStringList {"a", "d"}
                                      << QStringList {"remove 1-2"};
        // Removing from the back first, 3 and then 0, keeps each later index valid: a,b,c,d
        // becomes a,b,c and then b,c.
        QTest::newRow("remove apart") << QStringList {"a", "b", "c", "d"} << QStringList {"b", "c"}
                                      << QStringList {"remove 3-3", "remove 0-0"};
        QTest::newRow("to empty") << QStringList {"a", "b"} << QStringList()
                                  << QStringList {"remove 0-1"};
        QTest::newRow("same") << QStringList {"a", "b"} << QStringList {"a", "b"} << QStringList();
        QTest::newRow("one renamed")
            << QStringList {"a", "b"} << QStringList {"a", "b:bea"} << QStringList {"change 1"};
        QTest::newRow("last to front") << QStringList {"a", "b", "c"} << QStringList {"c", "a", "b"}
                                       << QStringList {"move 2->0"};
        // Rows are matched by id: moving b to the front gives b,a, and its new name then shows as
        // a change of row 0.
        QTest::newRow("swap, one renamed") << QStringList {"a", "b"} << QStringList {"b:bea", "a"}
                                           << QStringList {"move 1->0", "change 0"};
        QTest::newRow("remove, move and insert")
            << QStringList {"a", "b", "c"} << QStringList {"c", "d", "a"}
            << QStringList {"remove 1-1", "move 1->0", "insert 1-1"};
    }
    void listModelsUpdateInPlace()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QStringList, changes);
        {
            UserListModel model;
            QAbstractItemModelTester tester(
                &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
            model.setUsers(usersOf(before));
            // Watching starts only after the first fill, so the recorded changes are those of the
            // second setUsers alone, while the item model tester checks every signal for
            // consistency.
            ModelSignals seen;
            seen.watch(&model);
            QSignalSpy count(&model, &UserListModel::countChanged);
            model.setUsers(usersOf(after));
            QCOMPARE(seen.seen, changes);
            QCOMPARE(model.users(), usersOf(after));
            // countChanged fires once, and only when the size differs; "one renamed" and "last to
            // front" keep the same size and must emit none.
            QCOMPARE(count.size(), before.size() == after.size() ? 0 : 1);
            for (int row = 0; row < model.count(); ++row) {
                QCOMPARE(model.data(model.index(row), UserListModel::IdRole).toString(),
                    idAndName(after[row]).first);
                QCOMPARE(model.data(model.index(row), UserListModel::UsernameRole).toString(),
                    idAndName(after[row]).second);
            }
        }
        {
            // The group model has to produce the same change sequence from the same table; its
            // count signal is not checked here.
            GroupListModel model;
            QAbstractItemModelTester tester(
                &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
            model.setGroups(groupsOf(before));
            ModelSignals seen;
            seen.watch(&model);
            model.setGroups(groupsOf(after));
            QCOMPARE(seen.seen, changes);
            QCOMPARE(model.groups(), groupsOf(after));
            for (int row = 0; row < model.count(); ++row)
                QCOMPARE(model.data(model.index(row), GroupListModel::NameRole).toString(),
                    idAndName(after[row]).second);
        }
    }

    // The key field is set but the expected map has no entry for it, so userAt must omit it; an
    // empty custom status stays "", and rows outside the model give an empty map.
    void userAtGivesTheStoredFields()
    {
        AppUser user = usersOf({"u1:mika"}).first();
        user.avatar = QStringLiteral("data:image/png;base64,AAAA");
        user.customStatus = QString();
        user.aiApiKey = QStringLiteral("secret");
        UserListModel model;
        model.setUsers({user});
        const QVariantMap expected {{"id", "u1"}, {"uid", "u1"}, {"username", "mika"},
            {"avatar", "data:image/png;base64,AAAA"}, {"customStatus", ""}};
        QCOMPARE(model.userAt(0), expected);
        QCOMPARE(model.userAt(1), QVariantMap());
        QCOMPARE(model.userAt(-1), QVariantMap());
        // The decoration role gives an empty string even though an avatar is stored.
        QCOMPARE(model.data(model.index(0), UserListModel::DecorationRole).toString(), QString());
    }

    // The search rows show pronouns only when there are some: absent and empty read alike.
    void pronounsRole_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("present") << std::optional<QString>("she/her") << "she/her";
        QTest::newRow("empty") << std::optional<QString>("") << "";
        QTest::newRow("absent") << std::optional<QString>() << "";
        QTest::newRow("markup stays text") << std::optional<QString>("<b>he</b>") << "<b>he</b>";
    }
    // The role is exposed to QML as "pronouns", and its value is always a QString, so an absent
    // value reaches QML as "" like an empty one, and markup comes back as plain text.
    void pronounsRole()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, shown);
        AppUser user = usersOf({"u1:mika"}).first();
        user.pronouns = stored;
        UserListModel model;
        model.setUsers({user});
        QCOMPARE(model.roleNames().value(UserListModel::PronounsRole), QByteArray("pronouns"));
        const QVariant value = model.data(model.index(0), UserListModel::PronounsRole);
        QCOMPARE(value.typeId(), QMetaType::QString);
        QCOMPARE(value.toString(), shown);
    }

    void listensOnceAndNotWhenSignedOut()
    {
        DirectMessagesController tab(ada_->services());
        QCOMPARE(tab.currentUid(), ada_->uid());
        QSignalSpy listening(&tab, &DirectMessagesController::listeningChanged);
        // Ten calls still give one listening change, so repeated calls do not add listeners.
        for (int i = 0; i < 10; ++i)
            tab.listenToCurrentUser();
        QVERIFY(tab.listening());
        QCOMPARE(listening.size(), 1);

        // This application restores no session, so it has no uid; listening does not start and a
        // friend request does not even enter the sending state.
        TestApp nobody(server_);
        QVERIFY(nobody.waitRestored());
        DirectMessagesController signedOut(nobody.services());
        QCOMPARE(signedOut.currentUid(), QString());
        signedOut.listenToCurrentUser();
        QVERIFY(!signedOut.listening());
        UserProfileViewModel profile(nobody.services());
        QCOMPARE(profile.currentUid(), QString());
        profile.sendFriendRequest(ada_->uid());
        QVERIFY(!profile.isSendingRequest());
    }

    void requestAppearsAtTheReceiverLive()
    {
        DirectMessagesController tab(ada_->services());
        QAbstractItemModelTester tester(
            tab.friendRequests(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The tab listens before either request is sent, so both rows must arrive as live changes
        // rather than through a first read.
        tab.listenToCurrentUser();
        for (const char *sender : {"bob", "cleo"}) {
            UserProfileViewModel profile(app(sender).services());
            profile.fetchUserProfile(ada_->uid());
            QTRY_VERIFY(profile.hasUser());
            QCOMPARE(profile.friendshipStatusName(), QStringLiteral("none"));
            profile.sendFriendRequest(ada_->uid());
            // The sender's profile moves from none to pending on its own, with no further fetch.
            QTRY_COMPARE(profile.friendshipStatusName(), QStringLiteral("pending"));
        }
        QTRY_COMPARE(uids(*tab.friendRequests()), sorted(uidsOf({"bob", "cleo"})));
        QCOMPARE(tab.friends()->count(), 0);
        // Rows are not in uid order, so Bob's row is found by checking the first one; with exactly
        // two rows, the other must be Cleo's.
        const int bobRow = tab.friendRequests()->users().first().uid == bob_->uid() ? 0 : 1;
        QCOMPARE(tab.friendRequests()->userAt(bobRow).value("username").toString(),
            QStringLiteral("bob"));
    }

    void acceptMakesBothFriends_data()
    {
        QTest::addColumn<bool>("alreadyFriends");
        QTest::newRow("new friend") << false;
        QTest::newRow("already friends") << true;
    }
    void acceptMakesBothFriends()
    {
        QFETCH(bool, alreadyFriends);
        if (alreadyFriends) {
            QVERIFY(setLists("ada", {"bob"}, {}));
            QVERIFY(setLists("bob", {"ada"}, {}));
        }
        // Bob writes himself into Ada's requests with an array union, which leaves her other
        // fields alone; in the "already friends" row they are friends beforehand.
        QVERIFY(update(
            "bob", userPath("ada"), {{"friendRequests", FieldValue::arrayUnion({bob_->uid()})}}));
        DirectMessagesController adaTab(ada_->services());
        DirectMessagesController bobTab(bob_->services());
        adaTab.listenToCurrentUser();
        bobTab.listenToCurrentUser();
        QTRY_COMPARE(uids(*adaTab.friendRequests()), uidsOf({"bob"}));

        adaTab.acceptFriendRequest(bob_->uid());
        QTRY_COMPARE(adaTab.friendRequests()->count(), 0);
        QTRY_COMPARE(uids(*adaTab.friends()), uidsOf({"bob"}));
        QTRY_COMPARE(uids(*bobTab.friends()), uidsOf({"ada"}));
        // Stored lists hold exactly one uid afterwards, so accepting a request from someone who is
        // already a friend must not add a duplicate entry.
        QCOMPARE(storedList("ada", "friends"), uidsOf({"bob"}));
        QCOMPARE(storedList("ada", "friendRequests"), QStringList());
        QCOMPARE(storedList("bob", "friends"), uidsOf({"ada"}));
    }

    void unfriendRemovesBothSides_data()
    {
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("one of two") << QStringList {"bob"} << QStringList {"cleo"};
        // The rows arrive in reverse order and Cleo's row appears twice; the result must still be
        // that neither remains a friend and that each list changes once.
        QTest::newRow("both, rows backwards and twice")
            << QStringList {"cleo", "bob", "cleo"} << QStringList();
    }
    void unfriendRemovesBothSides()
    {
        QFETCH(QStringList, removed);
        QFETCH(QStringList, kept);
        QVERIFY(setLists("ada", {"bob", "cleo"}, {"cleo"}));
        QVERIFY(setLists("bob", {"ada"}, {}));
        QVERIFY(setLists("cleo", {"ada"}, {}));
        DirectMessagesController tab(ada_->services());
        QAbstractItemModelTester tester(
            tab.friends(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        tab.listenToCurrentUser();
        QTRY_COMPARE(tab.friends()->count(), 2);

        QList<int> rows;
        for (const QString &name : removed)
            rows << (tab.friends()->users().first().uid == uidOf(name) ? 0 : 1);
        tab.removeFriend(rows);
        QTRY_COMPARE(uids(*tab.friends()), sorted(uidsOf(kept)));
        QCOMPARE(storedList("ada", "friends"), sorted(uidsOf(kept)));
        // Cleo's pending request is kept: unfriending touches only the friends lists, on both
        // sides.
        QCOMPARE(storedList("ada", "friendRequests"), uidsOf({"cleo"}));
        // Each removed friend's own document loses Ada too, and each kept friend still lists her.
        for (const QString &name : removed)
            QCOMPARE(storedList(name, "friends"), QStringList());
        for (const QString &name : kept)
            QCOMPARE(storedList(name, "friends"), uidsOf({"ada"}));
        QCOMPARE(uids(*tab.friendRequests()), uidsOf({"cleo"}));
    }

    void deleteHistoryRemovesBothSides_data()
    {
        QTest::addColumn<QStringList>("deleted");
        QTest::addColumn<bool>("tabGoneAtOnce");
        QTest::newRow("one conversation") << QStringList {"bob"} << false;
        QTest::newRow("both, tab gone at once") << QStringList {"bob", "cleo"} << true;
    }
    void deleteHistoryRemovesBothSides()
    {
        QFETCH(QStringList, deleted);
        QFETCH(bool, tabGoneAtOnce);
        QVERIFY(setLists("ada", {"bob", "cleo"}, {}));
        // Both participants write to the Bob chat, so deleting it must remove messages that Ada
        // did not send.
        QVERIFY(send("ada", chatWith("bob"), "from ada"));
        QVERIFY(send("bob", chatWith("bob"), "from bob"));
        QVERIFY(send("bob", chatWith("bob"), "from bob again"));
        QVERIFY(send("cleo", chatWith("cleo"), "from cleo"));
        const int cleoBefore = messageCount("cleo", chatWith("cleo"));
        QVERIFY(cleoBefore > 0);

        auto tab = std::make_unique<DirectMessagesController>(ada_->services());
        tab->listenToCurrentUser();
        QTRY_COMPARE(tab->friends()->count(), 2);
        QList<int> rows;
        for (const QString &name : deleted)
            rows << (tab->friends()->users().first().uid == uidOf(name) ? 0 : 1);
        // In the second row the controller is destroyed right after the call, yet the deletion
        // must still complete, as the waits below show.
        tab->deleteChatHistory(rows);
        if (tabGoneAtOnce)
            tab.reset();
        for (const QString &name : deleted) {
            // Reads as the other participant and then as Ada, so both sides see an empty chat; the
            // wait covers the asynchronous deletion.
            QTRY_COMPARE(messageCount(name, chatWith(name)), 0);
            QCOMPARE(messageCount("ada", chatWith(name)), 0);
        }
        // A chat not named in the rows keeps every message it had before.
        if (!deleted.contains("cleo"))
            QCOMPARE(messageCount("cleo", chatWith("cleo")), cleoBefore);
        // The friendship stays.
        QCOMPARE(storedList("ada", "friends"), sorted(uidsOf({"bob", "cleo"})));
        if (tab)
            QCOMPARE(tab->friends()->count(), 2);
    }

    void missingOwnDocumentKeepsLists()
    {
        QVERIFY(setLists("ada", {"bob"}, {"cleo"}));
        DirectMessagesController tab(ada_->services());
        tab.listenToCurrentUser();
        QTRY_COMPARE(uids(*tab.friends()), uidsOf({"bob"}));
        QTRY_COMPARE(uids(*tab.friendRequests()), uidsOf({"cleo"}));
        QVERIFY(remove("ada", userPath("ada")));
        // Waits until Ada's listeners have handled the removal, so the unchanged lists below show
        // that the controller kept them on purpose rather than not yet having heard of it.
        settleListenersOn(userPath("ada"));
        QCOMPARE(uids(*tab.friends()), uidsOf({"bob"}));
        QCOMPARE(uids(*tab.friendRequests()), uidsOf({"cleo"}));
        // The recreated document has friends but no request key, so the request list empties and
        // the friend list becomes Cleo.
        QVERIFY(set("ada", userPath("ada"),
            {{"uid", ada_->uid()}, {"username", "ada"}, {"friends", values(uidsOf({"cleo"}))}}));
        QTRY_COMPARE(uids(*tab.friends()), uidsOf({"cleo"}));
        QTRY_COMPARE(tab.friendRequests()->count(), 0);
    }

    // A query of an earlier delivery that finishes after the one of a later delivery is
    // dropped: the lists keep the newest.
    void olderQueryResultNeverOverwrites_data()
    {
        QTest::addColumn<bool>("newestFirst");
        QTest::newRow("older finishes last") << true;
        QTest::newRow("in order") << false;
    }
    void olderQueryResultNeverOverwrites()
    {
        QFETCH(bool, newestFirst);
        using List = DirectMessagesController::List;
        // Bob starts in both lists, and the second write switches both lists to Cleo, so each list
        // ends with two held results: index 0 from the first delivery and index 1 from the second.
        QVERIFY(setLists("ada", {"bob"}, {"bob"}));
        DirectMessagesController tab(ada_->services());
        HeldResults results;
        // The hold stops each query result from being applied until the test calls its step, so
        // the test decides the order in which the results finish.
        tab.setResultHold([&results](List list, std::function<void()> apply) {
            results.held.append({list, std::move(apply)});
        });
        tab.listenToCurrentUser();
        // One held result per list from the first delivery; the write below adds one more for
        // each.
        QTRY_COMPARE(results.held.size(), 2);
        QVERIFY(setLists("ada", {"cleo"}, {"cleo"}));
        QTRY_COMPARE(results.held.size(), 4);

        for (const List list : {List::friends, List::friendRequests}) {
            UserListModel &model = list == List::friends ? *tab.friends() : *tab.friendRequests();
            if (newestFirst) {
                // Newest first: Cleo shows, and the older Bob result applied afterwards leaves her
                // in place.
                results.take(list, 1)();
                QCOMPARE(uids(model), uidsOf({"cleo"}));
                results.take(list, 0)();
            } else {
                results.take(list, 0)();
                QCOMPARE(uids(model), QStringList()); // not the latest: dropped as well
                results.take(list, 1)();
            }
            QCOMPARE(uids(model), uidsOf({"cleo"}));
        }
    }

    void profileLoadsUserAndRelation_data()
    {
        QTest::addColumn<QString>("viewed");
        QTest::addColumn<QStringList>("viewedFriends");
        QTest::addColumn<QStringList>("viewedRequests");
        QTest::addColumn<QStringList>("adaRequests");
        QTest::addColumn<QString>("status");
        QTest::newRow("self, though own lists match")
            << "ada" << QStringList {"ada"} << QStringList {"ada"} << QStringList {"ada"}
            << "isSelf";
        QTest::newRow("friend") << "bob" << QStringList {"ada"} << QStringList() << QStringList()
                                << "friends";
        QTest::newRow("friend and requested") << "bob" << QStringList {"cleo", "ada"}
                                              << QStringList {"ada"} << QStringList() << "friends";
        // Bob holds Ada's uid as a request, so Ada's view of him is pending.
        QTest::newRow("requested by ada")
            << "bob" << QStringList() << QStringList {"ada"} << QStringList() << "pending";
        // Bob asked Ada, which lives in her document, but only the viewed user's lists count, so
        // the status is none.
        QTest::newRow("asked ada, not asked")
            << "bob" << QStringList() << QStringList() << QStringList {"bob"} << "none";
        QTest::newRow("stranger") << "cleo" << QStringList() << QStringList() << QStringList()
                                  << "none";
    }
    void profileLoadsUserAndRelation()
    {
        QFETCH(QString, viewed);
        QFETCH(QStringList, viewedFriends);
        QFETCH(QStringList, viewedRequests);
        QFETCH(QStringList, adaRequests);
        QFETCH(QString, status);
        // When Ada views herself, the following line already sets her lists, so this write would
        // only be overwritten.
        if (viewed != "ada")
            QVERIFY(setLists("ada", {}, adaRequests));
        QVERIFY(setLists(viewed, viewedFriends, viewedRequests));
        UserProfileViewModel profile(ada_->services());
        QSignalSpy changed(&profile, &UserProfileViewModel::userChanged);
        profile.fetchUserProfile(uidOf(viewed));
        QVERIFY(!profile.hasUser()); // changes land after the call returns
        QTRY_VERIFY(profile.hasUser());
        QCOMPARE(profile.friendshipStatusName(), status);
        QCOMPARE(profile.user()->uid, uidOf(viewed));
        const QVariantMap fields = profile.userFields();
        QCOMPARE(fields.value("username").toString(), viewed);
        QCOMPARE(fields.value("id").toString(), uidOf(viewed));

        // Live: the viewed user's edits show.
        const int before = int(changed.size());
        // The edit is made by the viewed user, so it reaches Ada's profile only through the
        // profile's own listener.
        QVERIFY(update(viewed, userPath(viewed), {{"bio", "hello there"}}));
        QTRY_COMPARE(profile.userFields().value("bio").toString(), QStringLiteral("hello there"));
        QVERIFY(changed.size() > before);
    }

    void profileWithoutUsableDocument_data()
    {
        QTest::addColumn<ValueMap>("stored"); // empty: no document
        QTest::newRow("no document") << ValueMap();
        QTest::newRow("without username") << ValueMap {{"uid", "placeholder"}};
        QTest::newRow("username not text")
            << ValueMap {{"uid", "placeholder"}, {"username", qint64(7)}};
    }
    void profileWithoutUsableDocument()
    {
        QFETCH(ValueMap, stored);
        if (stored.isEmpty()) {
            QVERIFY(remove("cleo", userPath("cleo")));
        } else {
            // The placeholder uid is replaced by Cleo's real one, so the document fails only on
            // its username.
            stored.insert("uid", cleo_->uid());
            QVERIFY(set("cleo", userPath("cleo"), stored));
        }
        UserProfileViewModel profile(ada_->services());
        QSignalSpy changed(&profile, &UserProfileViewModel::userChanged);
        profile.fetchUserProfile(cleo_->uid());
        // Waits until Ada's listeners have handled Cleo's document, so the empty profile below is
        // a settled state and not a read still in progress.
        settleListenersOn(userPath("cleo"));
        QVERIFY(!profile.hasUser());
        QCOMPARE(profile.userFields(), QVariantMap());
        // Still listening: a decodable version shows.
        QVERIFY(set("cleo", userPath("cleo"), {{"uid", cleo_->uid()}, {"username", "cleo"}}));
        QTRY_VERIFY(profile.hasUser());
        // Exactly one change: the undecodable or missing versions emitted nothing, and only the
        // decodable one counts.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(profile.user()->username, QStringLiteral("cleo"));
    }

    void sendFriendRequest_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("targetAskedAda");
        QTest::addColumn<bool>("sent");
        QTest::newRow("to a stranger") << "bob" << false << true;
        QTest::newRow("to one who asked, both ask") << "bob" << true << true;
        QTest::newRow("to a uid without a document") << "nobody" << false << false;
    }
    void sendFriendRequest()
    {
        QFETCH(QString, target);
        QFETCH(bool, targetAskedAda);
        QFETCH(bool, sent);
        if (targetAskedAda)
            QVERIFY(setLists("ada", {}, {target}));
        // No listener: the status can come from the request's completion only.
        UserProfileViewModel profile(ada_->services());
        QSignalSpy busy(&profile, &UserProfileViewModel::isSendingRequestChanged);
        profile.sendFriendRequest(uidOf(target));
        // The flag is set before the call returns, and a second request while it is set is
        // ignored, so Cleo's requests stay empty and the busy signal fires once.
        QVERIFY(profile.isSendingRequest());
        profile.sendFriendRequest(cleo_->uid()); // under way: does nothing
        QCOMPARE(busy.size(), 1);
        QTRY_VERIFY(!profile.isSendingRequest());
        // Busy toggles on and back off, which gives two signals; the status then comes from the
        // request's result, pending if the write succeeded and none for a uid without a document.
        QCOMPARE(busy.size(), 2);
        QCOMPARE(profile.friendshipStatusName(), QString(sent ? "pending" : "none"));
        QCOMPARE(storedList("cleo", "friendRequests"), QStringList());
        if (sent)
            QCOMPARE(storedList(target, "friendRequests"), uidsOf({"ada"}));
        if (targetAskedAda)
            QCOMPARE(storedList("ada", "friendRequests"), uidsOf({target}));
    }

    void mutualGroups_data()
    {
        QTest::addColumn<QString>("viewed");
        QTest::addColumn<QStringList>("groups");
        // Groups where both Ada and the viewed user are members, whoever made them; "Broken mutes"
        // has both but does not decode, and "Bob only" lacks Ada.
        QTest::newRow("bob") << "bob" << QStringList {"Ada and Bob", "Bob and Ada"};
        QTest::newRow("cleo") << "cleo" << QStringList {"Ada and Cleo"};
        QTest::newRow("self: all of one's groups")
            << "ada" << QStringList {"Ada and Bob", "Ada and Cleo", "Ada only", "Bob and Ada"};
        QTest::newRow("nobody") << "nobody" << QStringList();
    }
    void mutualGroups()
    {
        QFETCH(QString, viewed);
        QFETCH(QStringList, groups);
        UserProfileViewModel profile(ada_->services());
        QAbstractItemModelTester tester(
            profile.mutualGroups(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        HeldResults reads;
        // The profile's one mutual-groups read is held and then applied by hand; the pair's list
        // value is unused here.
        profile.setResultHold([&reads](std::function<void()> apply) {
            reads.held.append({{}, std::move(apply)});
        });
        profile.fetchUserProfile(uidOf(viewed));
        QTRY_COMPARE(reads.held.size(), 1);
        reads.held.first().second();
        QTRY_COMPARE(sorted(names(*profile.mutualGroups())), groups);

        // In the order the server returned them: Ada's own listing, filtered.
        std::optional<Result<QuerySnapshot>> own;
        QObject context;
        // Ada's own listing of her groups, filtered to the expected names, gives the server's
        // order, and the model must keep exactly that order.
        ada_->db()
            .collection("groups")
            .whereArrayContains("members", ada_->uid())
            .get(&context, [&own](const Result<QuerySnapshot> &r) { own = r; });
        QTRY_VERIFY(own.has_value());
        QVERIFY(own->ok());
        QStringList ordered;
        for (const DocumentSnapshot &document : (*own)->documents()) {
            const QString name = document.value("name").toString().value_or(QString());
            if (groups.contains(name))
                ordered << name;
        }
        QCOMPARE(names(*profile.mutualGroups()), ordered);
    }

    // Viewing Bob, then Cleo: Bob's read finishing last must not show his groups for Cleo.
    void olderMutualGroupsReadNeverOverwrites_data()
    {
        QTest::addColumn<bool>("newestFirst");
        QTest::newRow("older finishes last") << true;
        QTest::newRow("in order") << false;
    }
    void olderMutualGroupsReadNeverOverwrites()
    {
        QFETCH(bool, newestFirst);
        UserProfileViewModel profile(ada_->services());
        HeldResults reads;
        profile.setResultHold([&reads](std::function<void()> apply) {
            reads.held.append({{}, std::move(apply)});
        });
        // The second fetch starts while Bob's read is still held, so both reads are pending once
        // the profile shows Cleo.
        profile.fetchUserProfile(bob_->uid());
        QTRY_COMPARE(reads.held.size(), 1);
        profile.fetchUserProfile(cleo_->uid());
        QTRY_COMPARE(reads.held.size(), 2);
        QTRY_COMPARE(profile.user() ? profile.user()->uid : QString(), cleo_->uid());

        // Either order must end with Cleo's single mutual group; Bob's, even when applied last,
        // must not show.
        reads.held[newestFirst ? 1 : 0].second();
        reads.held[newestFirst ? 0 : 1].second();
        QCoreApplication::processEvents(); // the queued changes of both
        QCOMPARE(names(*profile.mutualGroups()), QStringList {"Ada and Cleo"});
    }
};

QUORVINA_TEST_MAIN(TestFriends)
#include "tst_friends.moc"
