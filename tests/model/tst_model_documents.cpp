/*
 * Data-driven tests of the model's document codecs. AppUser, Message and GroupChannel decode a
 * field map into an optional that is empty when a required key is missing or null, or any checked
 * key has the wrong type. Message, GroupChannel and CustomRole encode back to maps whose key sets
 * are compared exactly, and each map must decode to an equal value. Rows start from a few baseline
 * maps and are altered by small Edit closures, so each failing row differs from a valid map in one
 * place. The last three tests use the embedded server, signed in once in initTestCase and shared
 * through app and uid, to check the stored form: the generated id as the document id, server
 * timestamps, and a query that drops groups that fail to decode.
 */
#include "QuorvinaTest.h"

#include "AuthFixture.h"
#include "CloudFixture.h"
#include "model/AppUser.h"
#include "model/CustomRole.h"
#include "model/GroupChannel.h"
#include "model/Message.h"
#include "model/StoredDocuments.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace quorvina::model;
using quorvina::auth::test::ClientApp;
using quorvina::cloud::DocumentSnapshot;
using quorvina::cloud::Error;
using quorvina::cloud::FieldValue;
using quorvina::cloud::QuerySnapshot;
using quorvina::cloud::Timestamp;
using quorvina::cloud::Value;
using quorvina::cloud::ValueList;
using quorvina::cloud::ValueMap;
using quorvina::cloud::test::await;
using quorvina::cloud::test::awaitWrite;
using quorvina::cloud::test::describe;

namespace {

using Edit = std::function<void(ValueMap &)>;

// Seconds plus nanoseconds. The "timestamp as milliseconds" row encodes the same instant as
// 1'700'000'000'250: 1 700 000 000 s plus 250 ms.
const Timestamp kSent {1'700'000'000, 250'000'000};

ValueMap minimalUser()
{
    // The two keys AppUser::decode requires; the rows that drop or null either one expect failure.
    return {{"uid", "u1"}, {"username", "Ada"}};
}

ValueMap fullUser()
{
    // Sets every field fullUserDecoded fills, so the two must change together. bannerURL is an
    // empty string so that "set but empty" is covered as distinct from unset.
    return {
        {"uid", "u1"},
        {"username", "Ada"},
        {"usernameLower", "ada"},
        {"avatar", "data:image/jpeg;base64,AAAA"},
        {"bannerURL", ""},
        {"userDecoration", "crown"},
        {"bio", "Counts things"},
        {"customStatus", "busy"},
        {"pronouns", "she/her"},
        {"allowNSFW", false},
        {"requireRequestApproval", true},
        {"appTheme", "custom"},
        {"customGradStart", "FF7E5F"},
        {"customGradEnd", "FEB47B"},
        {"appLanguage", "fr"},
        {"summarizeMode", "off"},
        {"aiModel", "gemini"},
        {"aiApiKey", "old-key"},
        {"friends", ValueList {"u2", "u3"}},
        {"friendRequests", ValueList {}},
    };
}

AppUser fullUserDecoded()
{
    AppUser user;
    // The id comes from decode's document-id argument, not from any stored key.
    user.id = "doc1";
    user.uid = "u1";
    user.username = "Ada";
    user.usernameLower = "ada";
    user.avatar = "data:image/jpeg;base64,AAAA";
    user.bannerURL = "";
    user.userDecoration = "crown";
    user.bio = "Counts things";
    user.customStatus = "busy";
    user.pronouns = "she/her";
    user.allowNSFW = false;
    user.requireRequestApproval = true;
    user.appTheme = "custom";
    user.customGradStart = "FF7E5F";
    user.customGradEnd = "FEB47B";
    user.appLanguage = "fr";
    user.summarizeMode = "off";
    user.aiModel = "gemini";
    user.aiApiKey = "old-key";
    user.friends = QStringList {"u2", "u3"};
    user.friendRequests = QStringList {};
    return user;
}

ValueMap storedMessage()
{
    // The four required message keys, in the shape encodeMessage expects from a freshly built
    // message.
    return {{"chatRoomId", "a_b"}, {"text", "hi"}, {"senderId", "a"}, {"timestamp", kSent}};
}

CustomRole sampleRole()
{
    // Only two of the seven permission flags are set; customRoleStoresTenKeys shows the others
    // encode as false.
    CustomRole role;
    role.id = "8C3B6E1A-2F4D-4E5B-9A7C-0D1E2F3A4B5C";
    role.name = "Scribe";
    role.colorHex = "#808080";
    role.canDeleteMessages = true;
    role.canPinMessages = true;
    return role;
}

ValueMap createdGroup()
{
    // A group in the shape encodeGroupChannel expects from a new group: the operator in roles, and
    // an empty mutedUsers map and pendingRequests list rather than absent keys.
    return {
        {"name", "Chess"},
        {"operatorId", "a"},
        {"members", ValueList {"a"}},
        {"roles", ValueMap {{"a", "Operator"}}},
        {"mutedUsers", ValueMap {}},
        {"pendingRequests", ValueList {}},
    };
}

ValueMap groupWithRole()
{
    ValueMap fields = createdGroup();
    // customRoles is keyed by role id, and each value is the role's encoded map.
    fields.insert("customRoles", ValueMap {{sampleRole().id, sampleRole().encode()}});
    return fields;
}

// Edits one nested role map of groupWithRole().
Edit editRole(const std::function<void(ValueMap &)> &edit)
{
    // Dereferencing toMap() copies the nested maps, so the edited role is inserted back into
    // roles, and roles back into fields, in that order.
    return [edit](ValueMap &fields) {
        ValueMap roles = *fields.value("customRoles").toMap();
        ValueMap role = *roles.value(sampleRole().id).toMap();
        edit(role);
        roles.insert(sampleRole().id, role);
        fields.insert("customRoles", roles);
    };
}

Edit set(const QString &key, const Value &value)
{
    // set and drop build the one-key Edits used by the "broken" rows.
    return [key, value](ValueMap &fields) { fields.insert(key, value); };
}

Edit drop(const QString &key)
{
    return [key](ValueMap &fields) { fields.remove(key); };
}

QStringList keysOf(const ValueMap &map)
{
    // Key lists are compared with QCOMPARE so that a failure prints both lists and shows which
    // keys differ.
    return map.keys();
}

} // namespace

// Registers every column type used with QTest::addColumn, including the optionals and the Edit
// closure.
Q_DECLARE_METATYPE(ValueMap)
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(std::optional<AppUser>)
Q_DECLARE_METATYPE(std::optional<Message>)
Q_DECLARE_METATYPE(std::optional<GroupChannel>)
Q_DECLARE_METATYPE(Message)
Q_DECLARE_METATYPE(GroupChannel)
Q_DECLARE_METATYPE(CustomRole)

class ModelDocumentsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The embedded server, signed in through its development identity provider.
        app = std::make_unique<ClientApp>(dir.path());
        QVERIFY(app->waitRestored());
        const QString problem = app->signIn({"ada@example.org", "Ada", ""});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        uid = app->auth().currentUser()->uid;
    }

    // Ends the client explicitly while the test case is still running, rather than leaving it to
    // member destruction.
    void cleanupTestCase() { app.reset(); }

    void decodeAppUser_data()
    {
        QTest::addColumn<ValueMap>("fields");
        QTest::addColumn<std::optional<AppUser>>("expected");

        AppUser minimal;
        minimal.id = "doc1";
        minimal.uid = "u1";
        minimal.username = "Ada";
        // An empty expected optional means decode must fail for that row.
        const std::optional<AppUser> fails;

        QTest::newRow("uid and username only") << minimalUser() << std::optional(minimal);
        QTest::newRow("every field") << fullUser() << std::optional(fullUserDecoded());

        ValueMap extra = minimalUser();
        extra.insert(userkeys::email, "ada@example.org");
        extra.insert(userkeys::hasCompletedOnboarding, true);
        extra.insert(userkeys::createdAt, kSent);
        extra.insert(userkeys::lastUpdated, kSent);
        extra.insert(userkeys::bannedUntil, kSent);
        extra.insert("someFutureKey", ValueMap {{"x", 1}});
        // Extra keys, including a nested map under an unknown name, do not stop a decode and do
        // not show up in the result.
        QTest::newRow("keys AppUser does not declare are ignored")
            << extra << std::optional(minimal);

        ValueMap storedId = minimalUser();
        storedId.insert("id", "forged");
        // A stored id field is ignored; id still comes from the document id passed to decode.
        QTest::newRow("a stored id key does not replace the document id")
            << storedId << std::optional(minimal);

        AppUser emptyName = minimal;
        emptyName.username = "";
        QTest::newRow("an empty username is still a string")
            << ValueMap {{"uid", "u1"}, {"username", ""}} << std::optional(emptyName);

        ValueMap nullBio = minimalUser();
        nullBio.insert("bio", nullptr);
        nullBio.insert("friends", nullptr);
        // null for an optional field, whether text or a list, decodes as unset rather than
        // failing.
        QTest::newRow("null optionals stay unset") << nullBio << std::optional(minimal);

        // bannedUntil is not enough on its own, because uid and username are still missing.
        QTest::newRow("only bannedUntil") << ValueMap {{"bannedUntil", kSent}} << fails;
        QTest::newRow("no fields at all") << ValueMap {} << fails;

        // Each broken row starts from fullUser and changes one key. A single wrong-typed optional
        // field fails the whole decode; it is not just left unset.
        const auto broken = [&](const char *name, const Edit &edit) {
            ValueMap fields = fullUser();
            edit(fields);
            QTest::newRow(name) << fields << fails;
        };
        broken("uid missing", drop("uid"));
        broken("username missing", drop("username"));
        broken("uid null", set("uid", nullptr));
        broken("username null", set("username", nullptr));
        broken("uid an integer", set("uid", 7));
        broken("username an array", set("username", ValueList {"Ada"}));
        broken("bio an integer", set("bio", 5));
        broken("avatar as bytes", set("avatar", QByteArray("x")));
        broken("allowNSFW as the string true", set("allowNSFW", "true"));
        broken("requireRequestApproval as 1", set("requireRequestApproval", 1));
        broken("friends holds a number", set("friends", ValueList {"u2", 3}));
        broken("friends holds a null", set("friends", ValueList {"u2", nullptr}));
        broken("friends a string", set("friends", "u2"));
        broken("friendRequests a map", set("friendRequests", ValueMap {{"u2", true}}));
        broken("aiApiKey a number", set("aiApiKey", 1.5));
    }

    void decodeAppUser()
    {
        QFETCH(ValueMap, fields);
        QFETCH(std::optional<AppUser>, expected);

        const std::optional<AppUser> decoded = AppUser::decode("doc1", fields);
        QCOMPARE(decoded.has_value(), expected.has_value());
        if (expected)
            QVERIFY2(*decoded == *expected, qPrintable(describe(fields)));
    }

    void decodeMessage_data()
    {
        QTest::addColumn<ValueMap>("fields");
        QTest::addColumn<std::optional<Message>>("expected");

        Message plain;
        plain.id = "m1";
        plain.chatRoomId = "a_b";
        plain.text = "hi";
        plain.senderId = "a";
        // kSent converted to QDateTime; its 250 ms fraction survives the millisecond precision of
        // QDateTime.
        plain.timestamp = kSent.toDateTime();
        const std::optional<Message> fails;

        QTest::newRow("a stored message leaves the five optionals unset")
            << storedMessage() << std::optional(plain);

        Message flagged = plain;
        // An empty imageBase64 is set-but-empty and must decode as such, not as unset.
        flagged.imageBase64 = "";
        flagged.fileURL = "https://example.org/f";
        flagged.isRead = true;
        flagged.isNSFW = false;
        flagged.deletedForUsers = QStringList {"b"};
        ValueMap withOptionals = storedMessage();
        withOptionals.insert("imageBase64", "");
        withOptionals.insert("fileURL", "https://example.org/f");
        withOptionals.insert("isRead", true);
        withOptionals.insert("isNSFW", false);
        withOptionals.insert("deletedForUsers", ValueList {"b"});
        QTest::newRow("optionals when present") << withOptionals << std::optional(flagged);

        const auto broken = [&](const char *name, const Edit &edit) {
            ValueMap fields = storedMessage();
            edit(fields);
            QTest::newRow(name) << fields << fails;
        };
        broken("chatRoomId missing", drop("chatRoomId"));
        broken("text missing", drop("text"));
        broken("senderId null", set("senderId", nullptr));
        broken("timestamp missing", drop("timestamp"));
        // Only a timestamp value is accepted: an integer of milliseconds for the same instant, an
        // ISO string and the unresolved server-time marker all fail.
        broken("timestamp as milliseconds", set("timestamp", qint64(1'700'000'000'250)));
        broken("timestamp as a string", set("timestamp", "2023-11-14T22:13:20Z"));
        broken(
            "timestamp as the server-time marker", set("timestamp", FieldValue::serverTimestamp()));
        broken("isRead a string", set("isRead", "yes"));
        broken("deletedForUsers holds a map", set("deletedForUsers", ValueList {ValueMap {}}));
    }

    void decodeMessage()
    {
        QFETCH(ValueMap, fields);
        QFETCH(std::optional<Message>, expected);

        const std::optional<Message> decoded = Message::decode("m1", fields);
        QCOMPARE(decoded.has_value(), expected.has_value());
        if (expected)
            QVERIFY2(*decoded == *expected, qPrintable(describe(fields)));
    }

    void decodeGroupChannel_data()
    {
        QTest::addColumn<ValueMap>("fields");
        QTest::addColumn<std::optional<GroupChannel>>("expected");

        GroupChannel created;
        created.id = "g1";
        created.name = "Chess";
        created.operatorId = "a";
        created.members = {"a"};
        // The three maps and the list are set-but-empty here; the "required fields only" row shows
        // absent keys give unset optionals instead.
        created.roles = QMap<QString, QString> {{"a", "Operator"}};
        created.mutedUsers = QMap<QString, QDateTime> {};
        created.pendingRequests = QStringList {};
        const std::optional<GroupChannel> fails;

        QTest::newRow("as created: empty map and list, no icon, no custom roles")
            << createdGroup() << std::optional(created);

        GroupChannel withRole = created;
        withRole.customRoles = QMap<QString, CustomRole> {{sampleRole().id, sampleRole()}};
        QTest::newRow("one custom role") << groupWithRole() << std::optional(withRole);

        GroupChannel bare = created;
        bare.roles.reset();
        bare.mutedUsers.reset();
        bare.pendingRequests.reset();
        // Only name, operatorId and members are needed for a decode to succeed.
        QTest::newRow("required fields only") << ValueMap {{"name", "Chess"}, {"operatorId", "a"},
            {"members", ValueList {"a"}}} << std::optional(bare);

        GroupChannel muted = created;
        // A muted user's value is a timestamp, decoded into a QDateTime.
        muted.mutedUsers = QMap<QString, QDateTime> {{"b", kSent.toDateTime()}};
        muted.groupIcon = "data:image/png;base64,AAAA";
        ValueMap mutedFields = createdGroup();
        mutedFields.insert("mutedUsers", ValueMap {{"b", kSent}});
        mutedFields.insert("groupIcon", "data:image/png;base64,AAAA");
        mutedFields.insert("topic", "extra keys are ignored");
        QTest::newRow("muted user, icon, an extra key") << mutedFields << std::optional(muted);

        // Takes a QString name because the custom-role rows build their names at run time;
        // qPrintable hands newRow a char pointer.
        const auto broken = [&](const QString &name, const Edit &edit) {
            ValueMap fields = groupWithRole();
            edit(fields);
            QTest::newRow(qPrintable(name)) << fields << fails;
        };
        broken("name missing", drop("name"));
        broken("operatorId null", set("operatorId", nullptr));
        broken("members missing", drop("members"));
        broken("members holds a number", set("members", ValueList {"a", 2}));
        broken("roles value a boolean", set("roles", ValueMap {{"a", true}}));
        broken("roles an array", set("roles", ValueList {"a"}));
        broken("mutedUsers value a string", set("mutedUsers", ValueMap {{"b", "soon"}}));
        broken("pendingRequests a map", set("pendingRequests", ValueMap {}));
        broken("groupIcon a number", set("groupIcon", 1));
        broken("customRoles value not a map", set("customRoles", ValueMap {{"r", "Scribe"}}));
        // Walks CustomRole::CodingKeys from id through canPinMessages and drops one key per row,
        // so every role key is required.
        for (int k = int(CustomRole::CodingKeys::id);
             k <= int(CustomRole::CodingKeys::canPinMessages); ++k) {
            const QString key = CustomRole::key(CustomRole::CodingKeys(k));
            broken("custom role without " + key, editRole([key](ValueMap &r) { r.remove(key); }));
        }
        broken("custom role with a null name",
            editRole([](ValueMap &r) { r.insert("name", nullptr); }));
        broken("custom role flag as a string",
            editRole([](ValueMap &r) { r.insert("canKick", "false"); }));
    }

    void decodeGroupChannel()
    {
        QFETCH(ValueMap, fields);
        QFETCH(std::optional<GroupChannel>, expected);

        const std::optional<GroupChannel> decoded = GroupChannel::decode("g1", fields);
        QCOMPARE(decoded.has_value(), expected.has_value());
        if (expected)
            QVERIFY2(*decoded == *expected, qPrintable(describe(fields)));
    }

    void encodeMessage_data()
    {
        QTest::addColumn<Message>("message");
        QTest::addColumn<ValueMap>("stored");

        Message built;
        built.chatRoomId = "a_b";
        built.text = "hi";
        built.senderId = "a";
        built.timestamp = kSent.toDateTime();
        const ValueMap plain {{"chatRoomId", "a_b"}, {"text", "hi"}, {"senderId", "a"},
            {"timestamp", Timestamp {kSent.seconds, 250'000'000}}};
        QTest::newRow("as sent: exactly the four keys") << built << plain;

        Message decoded = built;
        decoded.id = "m1";
        // A decoded message's id must not be encoded back as a field.
        QTest::newRow("the id is never written") << decoded << plain;

        Message full = built;
        full.imageBase64 = "";
        full.isRead = false;
        full.deletedForUsers = QStringList {};
        ValueMap fullStored = plain;
        fullStored.insert("imageBase64", "");
        fullStored.insert("isRead", false);
        fullStored.insert("deletedForUsers", ValueList {});
        // Optionals that are set are written even when empty or false, so set and unset stay apart
        // after a round trip.
        QTest::newRow("set optionals, empty or false, are written") << full << fullStored;
    }

    void encodeMessage()
    {
        QFETCH(Message, message);
        QFETCH(ValueMap, stored);

        const ValueMap encoded = message.encode();
        // Key lists first, so a missing or extra key is reported by name before the whole-map
        // check.
        QCOMPARE(keysOf(encoded), keysOf(stored));
        QVERIFY2(encoded == stored, qPrintable(describe(encoded)));
        // Round trip: decoding under the new id m9 must give back the original message once its id
        // is also m9.
        Message back = *Message::decode("m9", encoded);
        message.id = "m9";
        QVERIFY(back == message);
    }

    void encodeGroupChannel_data()
    {
        QTest::addColumn<GroupChannel>("group");
        QTest::addColumn<ValueMap>("stored");

        GroupChannel created;
        created.id = "g1";
        created.name = "Chess";
        created.operatorId = "a";
        created.members = {"a"};
        created.roles = QMap<QString, QString> {{"a", "Operator"}};
        created.mutedUsers = QMap<QString, QDateTime> {};
        created.pendingRequests = QStringList {};
        QTest::newRow("a new group: empty map and array, no icon or custom roles, no id")
            << created << createdGroup();

        GroupChannel withRole = created;
        withRole.customRoles = QMap<QString, CustomRole> {{sampleRole().id, sampleRole()}};
        // Each custom role is stored as a nested map of ten keys, as customRoleStoresTenKeys lists
        // them.
        QTest::newRow("a custom role as its ten keys") << withRole << groupWithRole();

        GroupChannel bare;
        bare.name = "Go";
        bare.operatorId = "b";
        QTest::newRow("unset optionals produce no keys")
            << bare << ValueMap {{"name", "Go"}, {"operatorId", "b"}, {"members", ValueList {}}};
    }

    void encodeGroupChannel()
    {
        QFETCH(GroupChannel, group);
        QFETCH(ValueMap, stored);

        const ValueMap encoded = group.encode();
        QCOMPARE(keysOf(encoded), keysOf(stored));
        QVERIFY2(encoded == stored, qPrintable(describe(encoded)));
        GroupChannel back = *GroupChannel::decode("g9", encoded);
        group.id = "g9";
        QVERIFY(back == group);
    }

    void customRoleStoresTenKeys()
    {
        const ValueMap encoded = sampleRole().encode();
        // All ten keys are written, including the five false flags; the expected list is given in
        // alphabetical order.
        QCOMPARE(keysOf(encoded),
            QStringList({"canDeleteMessages", "canEditGroupInfo", "canInviteUsers", "canKick",
                "canManageRoles", "canMuteMembers", "canPinMessages", "colorHex", "id", "name"}));
        QCOMPARE(encoded.value("canPinMessages"), Value(true));
        QCOMPARE(encoded.value("canKick"), Value(false));
        QVERIFY(CustomRole::decode(encoded) == sampleRole());
    }

    void customRoleEquality_data()
    {
        QTest::addColumn<CustomRole>("other");
        QTest::addColumn<bool>("equal");

        QTest::newRow("same fields") << sampleRole() << true;
        // Each row changes one field. Case differences in id or name count as different, so
        // equality is exact and case-sensitive.
        const auto changed = [](const char *name, const std::function<void(CustomRole &)> &edit) {
            CustomRole role = sampleRole();
            edit(role);
            QTest::newRow(name) << role << false;
        };
        changed("id", [](CustomRole &r) { r.id = CustomRole::newId(); });
        changed("id in lower case", [](CustomRole &r) { r.id = r.id.toLower(); });
        changed("name", [](CustomRole &r) { r.name = "Scribes"; });
        changed("name in other case", [](CustomRole &r) { r.name = "scribe"; });
        changed("colorHex", [](CustomRole &r) { r.colorHex = "#808081"; });
        changed("canKick", [](CustomRole &r) { r.canKick = true; });
        changed("canManageRoles", [](CustomRole &r) { r.canManageRoles = true; });
        changed("canDeleteMessages", [](CustomRole &r) { r.canDeleteMessages = false; });
        changed("canEditGroupInfo", [](CustomRole &r) { r.canEditGroupInfo = true; });
        changed("canMuteMembers", [](CustomRole &r) { r.canMuteMembers = true; });
        changed("canInviteUsers", [](CustomRole &r) { r.canInviteUsers = true; });
        changed("canPinMessages", [](CustomRole &r) { r.canPinMessages = false; });
    }

    void customRoleEquality()
    {
        QFETCH(CustomRole, other);
        QFETCH(bool, equal);

        QCOMPARE(other == sampleRole(), equal);
        // Equal roles must hash equally under the same seed, here 7.
        if (equal)
            QCOMPARE(qHash(other, 7), qHash(sampleRole(), 7));
        // Every field takes part in the hash too, so edited roles spread over buckets.
        QSet<CustomRole> set {sampleRole(), other};
        QCOMPARE(set.size(), equal ? 1 : 2);
    }

    void newCustomRole()
    {
        // The name is kept as given, surrounding spaces included.
        const CustomRole role = CustomRole::create("  Helpers ");
        static const QRegularExpression uuid(
            "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
        // The id is an upper-case hex UUID in the 8-4-4-4-12 form.
        QVERIFY2(uuid.match(role.id).hasMatch(), qPrintable(role.id));
        QCOMPARE(role.name, QString("  Helpers "));
        QCOMPARE(role.colorHex, QString("#808080"));
        // A new role starts with all seven permission flags off.
        QVERIFY(!role.canKick && !role.canManageRoles && !role.canDeleteMessages
            && !role.canEditGroupInfo && !role.canMuteMembers && !role.canInviteUsers
            && !role.canPinMessages);
        // Two roles with the same name still get different ids.
        QVERIFY(CustomRole::create("Helpers").id != CustomRole::create("Helpers").id);
    }

    // The stored form as the real server keeps it: the generated id comes back as `id`, and
    // no `id` key is ever stored.
    void messageRoundTripThroughTheServer()
    {
        Message message;
        // The room id is uid followed by a suffix, and the message is added under
        // privateChats/<room>/messages.
        message.chatRoomId = uid + "_zz";
        message.text = "hello";
        message.senderId = uid;
        // The time is taken now; the equality at the end needs the server to return it at this
        // same precision.
        message.timestamp = QDateTime::currentDateTimeUtc();
        const auto messages = app->db().collection(
            QString("%1/%2/%3")
                .arg(collections::privateChats, message.chatRoomId, collections::messages));
        std::optional<Error> written;
        // The callback's context lives for this scope; QTRY_VERIFY spins the event loop until
        // written is set.
        QObject context;
        const auto added
            = messages.add(message.encode(), &context, [&written](const Error &e) { written = e; });
        QTRY_VERIFY(written.has_value());
        QVERIFY2(written->ok(), qPrintable(written->toString()));

        const auto read
            = await<DocumentSnapshot>([&](QObject *c, auto callback) { added.get(c, callback); });
        QVERIFY(read && read->ok());
        QVERIFY(!read->value().fields().contains("id"));
        // Exactly the four encoded keys are stored; the server adds nothing, id included.
        QCOMPARE(read->value().fields().size(), 4);
        const std::optional<Message> back = Message::decode(read->value());
        QVERIFY(back);
        // Decoding the snapshot takes id from the generated document id.
        QCOMPARE(back->id, std::optional(added.id()));
        message.id = added.id();
        QVERIFY(*back == message);
    }

    // The user document as its writers leave it, with keys AppUser does not declare and a
    // server timestamp, decodes with the uid as id.
    void ownUserDocumentDecodes()
    {
        const auto user = app->db().collection(collections::users).document(uid);
        // Includes keys AppUser does not declare and the server-time marker, which the server
        // stores as a concrete timestamp.
        const ValueMap fields {{"uid", uid}, {"username", "Ada"},
            {userkeys::email, "ada@example.org"}, {userkeys::hasCompletedOnboarding, true},
            {userkeys::lastUpdated, FieldValue::serverTimestamp()}};
        const auto error
            = awaitWrite([&](QObject *c, auto callback) { user.set(fields, true, c, callback); });
        QVERIFY2(error && error->ok(), error ? qPrintable(error->toString()) : "no answer");
        const auto read
            = await<DocumentSnapshot>([&](QObject *c, auto callback) { user.get(c, callback); });
        QVERIFY(read && read->ok());
        QVERIFY(read->value().fields().value(userkeys::lastUpdated).isTimestamp());
        const std::optional<AppUser> decoded = AppUser::decode(read->value());
        QVERIFY(decoded);
        QCOMPARE(decoded->id, std::optional(uid));
        QCOMPARE(decoded->username, QString("Ada"));

        // A default snapshot, with no document behind it, fails to decode.
        QVERIFY(!AppUser::decode(DocumentSnapshot()));
    }

    // The groups query keeps the groups that decode; one with a mute that is no time, or a name
    // that is not text, drops out without a word. (A member list with a number in it, or a
    // defective custom role, never gets past the server's rules.)
    void groupsQuerySkipsGroupsThatFailToDecode()
    {
        const auto groups = app->db().collection(collections::groups);
        GroupChannel created;
        created.name = "Chess";
        created.operatorId = uid;
        created.members = {uid};
        created.roles = QMap<QString, QString> {{uid, "Operator"}};
        created.mutedUsers = QMap<QString, QDateTime> {};
        created.pendingRequests = QStringList {};
        GroupChannel withRole = created;
        withRole.name = "Go";
        withRole.customRoles = QMap<QString, CustomRole> {{sampleRole().id, sampleRole()}};
        // The broken mute is based on withRole, so it also carries a custom role, and a valid role
        // does not save a group whose mute is not a time.
        ValueMap brokenMute = withRole.encode();
        brokenMute.insert("mutedUsers", ValueMap {{uid, "soon"}});
        ValueMap brokenName = created.encode();
        brokenName.insert("name", 7);

        QStringList expected;
        for (const ValueMap &fields :
            {created.encode(), brokenMute, withRole.encode(), brokenName}) {
            std::optional<Error> written;
            QObject context;
            const auto added
                = groups.add(fields, &context, [&written](const Error &e) { written = e; });
            QTRY_VERIFY(written.has_value());
            QVERIFY2(written->ok(), qPrintable(written->toString()));
            // Only the ids of the two valid groups are expected back after decoding.
            if (fields != brokenMute && fields != brokenName)
                expected.append(added.id());
        }
        const auto result = await<QuerySnapshot>([&](QObject *c, auto callback) {
            groups.whereArrayContains(GroupChannel::key(GroupChannel::CodingKeys::members), uid)
                .get(c, callback);
        });
        QVERIFY2(result && result->ok(), result ? qPrintable(result->error().toString()) : "");
        // The raw query returns all four groups; decodeEach then drops the two that fail to
        // decode, leaving two.
        QCOMPARE(result->value().size(), 4); // every one of them lists the uid
        QStringList ids;
        for (const GroupChannel &group : decodeEach<GroupChannel>(result->value().documents()))
            ids.append(*group.id);
        // Both lists are sorted, so the comparison does not depend on the order of the query
        // results.
        ids.sort();
        expected.sort();
        QCOMPARE(ids, expected);
    }

private:
    // Declared before app, so app is destroyed first and never outlives its data directory.
    QTemporaryDir dir;
    std::unique_ptr<ClientApp> app;
    QString uid;
};

QUORVINA_TEST_MAIN(ModelDocumentsTest)
#include "tst_model_documents.moc"
