// The group settings view model against a real quorvina-server on loopback with four signed-in
// users, each in an application of their own: Ada (the operator of every group here), Bob,
// Cleo and Dan, who has no profile document. Each test makes its own groups.

#include "AppFixture.h"
#include "QuorvinaTest.h"

#include "friends/UserListModel.h"
#include "groups/GroupChatViewModel.h"
#include "groups/GroupSettingsViewModel.h"
#include "groups/GroupsListController.h"
#include "model/GroupChannel.h"
#include "platform/cloud/Value.h"
#include "ui/PictureString.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

using quorvina::cloud::FieldPath;
using quorvina::cloud::FieldUpdates;
using quorvina::cloud::FieldValue;
using quorvina::cloud::Value;
using quorvina::cloud::ValueMap;
using quorvina::friends::UserListModel;
using quorvina::groups::GroupChatViewModel;
using quorvina::groups::GroupSettingsViewModel;
using quorvina::groups::GroupsListController;
using quorvina::model::CustomRole;
using quorvina::model::GroupChannel;
using quorvina::test::TestApp;

// Keys are people's names ("ada", "bob", "cleo") until a test turns them into uids.
using Roles = QMap<QString, QString>;
using Stored = QMap<QString, CustomRole>;

// QTest data columns of a map type need a declared metatype, so Roles and Stored can be used with
// addColumn and QFETCH.
Q_DECLARE_METATYPE(Roles)
Q_DECLARE_METATYPE(Stored)

namespace {

// The id of the custom role Guides, written in the upper-case UUID form that createTwice expects
// of newly created roles.
const QString kGuides = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
// An id that no group here ever stores, so updating it must write nothing.
const QString kGone = QStringLiteral("11111111-2222-3333-4444-555555555555");
// A stored role whose id holds a dot: one key of customRoles, never a nested field.
const QString kDotted = QStringLiteral("team.leads");
// Every stored icon must start with this prefix, including the full-size string built by
// fullSizeIcon.
const QString kJpegPrefix = QStringLiteral("data:image/jpeg;base64,");

// Every role gets the colour "#123456" and only the permissions whose short names are in `flags`;
// unknown words are ignored. For example, role(kGuides, "Guides", {"invite"}) sets canInviteUsers
// alone.
CustomRole role(const QString &id, const QString &name, const QStringList &flags = {})
{
    CustomRole r;
    r.id = id;
    r.name = name;
    r.colorHex = QStringLiteral("#123456");
    r.canKick = flags.contains("kick");
    r.canManageRoles = flags.contains("manage");
    r.canDeleteMessages = flags.contains("delete");
    r.canEditGroupInfo = flags.contains("edit");
    r.canMuteMembers = flags.contains("mute");
    r.canInviteUsers = flags.contains("invite");
    r.canPinMessages = flags.contains("pin");
    return r;
}

// Keeps the model's order, so comparing this list also checks how the members are sorted.
QStringList usernames(const UserListModel &model)
{
    QStringList names;
    for (const auto &user : model.users())
        names << user.username;
    return names;
}

// The picture string of `image` as the icon stores it at full size.
QString fullSizeIcon(const QImage &image)
{
    // Converts to RGB32 and saves as JPEG at quality 20. iconUpload expects a small picture's
    // stored string to equal this one exactly, so these steps must match the view model's
    // encoding.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 20);
    return kJpegPrefix + QString::fromLatin1(jpeg.toBase64());
}

// A smooth picture that compresses well. Red rises with x and green with y, so at width 96 the
// pixel at x = 48 has red 48 * 255 / 96 = 127, and blue stays 128.
QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
    }
    return image;
}

// Noise compresses badly: at full size its picture string is far above the icon's limit.
QImage noise(int width, int height)
{
    // The fixed seed 17 gives the same pixels on every run, so whether the icon needs scaling does
    // not change between runs.
    QRandomGenerator random(17);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // An RGB32 line holds one QRgb per pixel. Setting the top byte with 0xff000000 keeps each
        // pixel opaque.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

} // namespace

// Four signed-in apps share one server, and slots run in declaration order. Each test builds its
// own group, so only the profiles written in initTestCase and liveGroupAndMembers carry over from
// one test to the next.
class TestGroupSettings : public QObject {
    Q_OBJECT

private:
    quorvina::auth::test::TestServer server_;
    // Filled by initTestCase in the order Ada, Bob, Cleo, Dan; the accessors below index into it
    // by that order.
    std::vector<std::unique_ptr<TestApp>> people_;
    QTemporaryDir files_;
    // Counts calls to settle so each one writes a name the group has never had. Writing the same
    // name again would not change the group.
    int probes_ = 0;

    TestApp &ada() { return *people_[0]; }
    TestApp &bob() { return *people_[1]; }
    TestApp &cleo() { return *people_[2]; }
    TestApp &dan() { return *people_[3]; }
    TestApp &person(const QString &name)
    {
        // Any name other than ada, bob or cleo maps to Dan.
        return name == "ada" ? ada() : name == "bob" ? bob() : name == "cleo" ? cleo() : dan();
    }
    // Replaces each person's name with their uid and keeps the role values, so expectations
    // written by name can be compared with stored maps keyed by uid.
    Roles withUids(const Roles &byName)
    {
        Roles roles;
        for (auto it = byName.cbegin(); it != byName.cend(); ++it)
            roles.insert(person(it.key()).uid(), it.value());
        return roles;
    }

    // Replaces users/<uid> with a uid and a username; the result says whether the server accepted
    // the write. Dan never gets one.
    bool writeProfile(TestApp &app, const QString &username)
    {
        return quorvina::test::waitWrite([&](QObject *context, auto callback) {
            app.db().collection("users").document(app.uid()).set(
                {{"uid", app.uid()}, {"username", username}}, context, callback);
        });
    }
    // A partial update of groups/<id> made as `app`. It returns false when the write fails or is
    // refused, and callers wrap it in QVERIFY.
    bool update(TestApp &app, const QString &id, const FieldUpdates &fields)
    {
        return quorvina::test::waitWrite([&](QObject *context, auto callback) {
            app.db().collection("groups").document(id).update(fields, context, callback);
        });
    }
    // Adds only the app's own uid to members, as a member joining by themselves would.
    bool join(TestApp &app, const QString &id)
    {
        return update(
            app, id, {{FieldPath::fromSegments({"members"}), FieldValue::arrayUnion({app.uid()})}});
    }
    // Ada's group that the others named have joined; empty on failure.
    QString groupWith(const QStringList &joiners)
    {
        // Every group is named "Hikers" and operated by Ada. The first failed create or join
        // returns empty, so callers only check isEmpty.
        const QString id = quorvina::test::createGroup(ada(), QStringLiteral("Hikers"));
        for (const QString &name : joiners) {
            if (id.isEmpty() || !join(person(name), id))
                return {};
        }
        return id;
    }
    std::optional<GroupChannel> readGroup(TestApp &app, const QString &id)
    {
        // Empty when the document can't be read or doesn't decode as a group.
        const auto snapshot = quorvina::test::readDocument(app, "groups/" + id);
        return snapshot ? GroupChannel::decode(*snapshot) : std::nullopt;
    }
    // Waits until `viewModel` has seen a change Ada makes after everything sent before it.
    bool settle(GroupSettingsViewModel &viewModel)
    {
        // Ada's rename goes through the server like any other write. Once the view model shows it,
        // any write sent before it has had its chance to arrive, which lets a test show that
        // nothing was written. It fails after 10 seconds.
        const QString name = QStringLiteral("probe %1").arg(++probes_);
        if (!update(ada(), viewModel.groupId(), {{FieldPath::fromSegments({"name"}), name}}))
            return false;
        return QTest::qWaitFor([&] { return viewModel.group().name == name; }, 10000);
    }
    QString saveFile(const QString &name, const QByteArray &bytes)
    {
        // An empty path means the file could not be opened or was written short. Files live in
        // files_ and are removed along with it.
        QFile file(files_.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return file.fileName();
    }

private slots:
    void initTestCase()
    {
        // Bob's name is capitalised so the sorted member list can show capitals first. Dan gets no
        // profile, so he is missing from member lists.
        QVERIFY(files_.isValid());
        const QString error = server_.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        people_ = quorvina::test::signedInApps(server_, {"Ada", "Bob", "Cleo", "Dan"});
        QCOMPARE(people_.size(), size_t(4));
        QVERIFY(writeProfile(ada(), "ada"));
        QVERIFY(writeProfile(bob(), "Bob"));
        QVERIFY(writeProfile(cleo(), "cleo"));
    }

    // Drops the apps while the server they talk to is still running.
    void cleanupTestCase() { people_.clear(); }

    // Each role operation on Ada's group of three, read back from the server. The group
    // stores an edited Moderator, the custom role Guides (Cleo's) and a role whose id has a
    // dot; Ada's own entry is "Operator".
    void roleOperations_data()
    {
        // Each row starts from the same group and applies one operation as `actor`. The row then
        // expects the final roles (by name) and custom roles to match, whether or not anything was
        // written.
        QTest::addColumn<QString>("actor");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("first"); // the member's name, or the role's id
        QTest::addColumn<QString>("second"); // the role id assigned, or the role's new name
        QTest::addColumn<bool>("writes");
        QTest::addColumn<Roles>("roles");
        QTest::addColumn<Stored>("custom");
        // Bob has no entry, so he starts as a plain member. Cleo's entry names the Guides role.
        const Roles roles {{"ada", "Operator"}, {"cleo", kGuides}};
        const Stored custom {{"Moderator", role("Moderator", "Moderator", {"pin"})},
            {kGuides, role(kGuides, "Guides", {"invite"})},
            {kDotted, role(kDotted, "Leads", {"invite"})}};
        const QStringList flags {"kick", "pin"};
        // Each helper copies the starting map with one change, so every row states only what its
        // operation alters.
        const auto with = [&custom](const CustomRole &r) {
            Stored changed = custom;
            changed.insert(r.id, r);
            return changed;
        };
        const auto without = [&custom](const QString &id) {
            Stored changed = custom;
            changed.remove(id);
            return changed;
        };
        const auto assigned = [&roles](const QString &name, const QString &id) {
            Roles changed = roles;
            changed.insert(name, id);
            return changed;
        };

        // Update rows use the flags kick and pin, which roleOperations always passes. The whole
        // role is expected to replace the old one.
        QTest::newRow("update a custom role: stored whole")
            << "ada"
            << "update" << kGuides << "Rangers" << true << roles
            << with(role(kGuides, "Rangers", flags));
        QTest::newRow("update the edited Moderator")
            << "ada"
            << "update"
            << "Moderator"
            << "Moderator" << true << roles << with(role("Moderator", "Moderator", flags));
        // Member is not stored at the start; updating it is expected to add a custom role with id
        // "Member".
        QTest::newRow("update Member: a copy is stored")
            << "ada"
            << "update"
            << "Member"
            << "Member" << true << roles << with(role("Member", "Member", flags));
        QTest::newRow("update a dotted id: one key")
            << "ada"
            << "update" << kDotted << "Leaders" << true << roles
            << with(role(kDotted, "Leaders", flags));
        // Updating an id the group doesn't have must leave both maps untouched.
        QTest::newRow("update a role that is gone")
            << "ada"
            << "update" << kGone << "Ghosts" << false << roles << custom;
        // The deleted role's id stays in Cleo's entry; only customRoles loses it.
        QTest::newRow("delete a custom role: its members' entries stay")
            << "ada"
            << "delete" << kGuides << "" << true << roles << without(kGuides);
        QTest::newRow("delete a dotted id: one key")
            << "ada"
            << "delete" << kDotted << "" << true << roles << without(kDotted);
        // Deleting the built-in Moderator or Member is refused, even though a Moderator is stored.
        QTest::newRow("delete the edited Moderator") << "ada"
                                                     << "delete"
                                                     << "Moderator"
                                                     << "" << false << roles << custom;
        QTest::newRow("delete Member") << "ada"
                                       << "delete"
                                       << "Member"
                                       << "" << false << roles << custom;
        // Assigning Member removes the member's entry rather than storing "Member" for them.
        QTest::newRow("assign Member: the entry is deleted")
            << "ada"
            << "assign"
            << "cleo"
            << "Member" << true << Roles {{"ada", "Operator"}} << custom;
        QTest::newRow("assign Moderator")
            << "ada"
            << "assign"
            << "bob"
            << "Moderator" << true << assigned("bob", "Moderator") << custom;
        QTest::newRow("assign a custom role")
            << "ada"
            << "assign"
            << "bob" << kGuides << true << assigned("bob", kGuides) << custom;
        QTest::newRow("assign a dotted id")
            << "ada"
            << "assign"
            << "bob" << kDotted << true << assigned("bob", kDotted) << custom;
        // An id with a slash must write nothing. The test also checks that no nested "roles.a"
        // field appeared.
        QTest::newRow("assign an unusable id") << "ada"
                                               << "assign"
                                               << "bob"
                                               << "a/b" << false << roles << custom;
        // Operator is not assignable; the row expects no write.
        QTest::newRow("assign Operator") << "ada"
                                         << "assign"
                                         << "bob"
                                         << "Operator" << false << roles << custom;
        // A plain member's writes to the roles are refused by the server.
        QTest::newRow("a member assigns themselves") << "bob"
                                                     << "assign"
                                                     << "bob"
                                                     << "Moderator" << false << roles << custom;
        QTest::newRow("a member creates a role") << "bob"
                                                 << "create"
                                                 << "Mine"
                                                 << "" << false << roles << custom;
        QTest::newRow("a member deletes a role")
            << "bob"
            << "delete" << kGuides << "" << false << roles << custom;
    }
    // Sets up the group as Ada, then acts through the actor's own view model. It checks the result
    // both as the view model sees it and as the server stores it.
    void roleOperations()
    {
        QFETCH(QString, actor);
        QFETCH(QString, operation);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, writes);
        QFETCH(Roles, roles);
        QFETCH(Stored, custom);
        const QString id = groupWith({"bob", "cleo"});
        QVERIFY(!id.isEmpty());
        // The same roles as `custom` in the data rows, so rows that write nothing expect `custom`
        // unchanged.
        const Stored before {{"Moderator", role("Moderator", "Moderator", {"pin"})},
            {kGuides, role(kGuides, "Guides", {"invite"})},
            {kDotted, role(kDotted, "Leads", {"invite"})}};
        // One update writes Cleo's entry and every stored role. Paths built from segments keep the
        // dotted id as a single key.
        FieldUpdates setup {{FieldPath::fromSegments({"roles", cleo().uid()}), kGuides}};
        for (const CustomRole &r : before)
            setup.append({FieldPath::fromSegments({"customRoles", r.id}), r.encode()});
        QVERIFY(update(ada(), id, setup));

        TestApp &app = person(actor);
        const auto group = readGroup(app, id);
        QVERIFY(group);
        // Built from the actor's own read of the group, so Bob's rows start with Bob's copy.
        GroupSettingsViewModel viewModel(app.services(), *group);
        // Shows that setup stored the dotted id as one key the view model can find.
        QCOMPARE(viewModel.roleExists(kDotted), true);
        if (operation == "update") {
            // For updates, `first` is the role's id and `second` its new name.
            viewModel.updateRoleMap(
                GroupSettingsViewModel::roleMap(role(first, second, {"kick", "pin"})));
        } else if (operation == "delete") {
            viewModel.deleteRole(first);
        } else if (operation == "create") {
            viewModel.createRole(first);
        } else {
            // For assignments, `first` names the member and `second` the role id.
            viewModel.assignRole(person(first).uid(), second);
        }

        const Roles expectedRoles = withUids(roles);
        // When a write is expected, the test waits for the view model's listener to deliver it.
        // Otherwise it settles, so a stray write would have arrived before the checks below.
        if (writes) {
            QTRY_COMPARE(viewModel.group().customRoles.value_or(Stored()), custom);
            QTRY_COMPARE(viewModel.group().roles.value_or(Roles()), expectedRoles);
        } else {
            QVERIFY(settle(viewModel));
        }
        // Read as Ada and directly from the server, independent of the view model.
        const auto stored = readGroup(ada(), id);
        QVERIFY2(stored, "the group no longer decodes");
        QCOMPARE(stored->customRoles.value_or(Stored()), custom);
        QCOMPARE(stored->roles.value_or(Roles()), expectedRoles);
        // The dotted id is one key, not a map "team" holding "leads".
        const auto document = quorvina::test::readDocument(ada(), "groups/" + id);
        QVERIFY(document);
        QVERIFY(!document->contains(FieldPath::fromSegments({"customRoles", "team"})));
        QVERIFY(!document->contains(FieldPath::fromSegments({"roles", "a"})));
        // The view model must hold no local change that differs from what the server stored.
        QCOMPARE(viewModel.group(), *stored);
    }

    // Two roles of one name are two roles, each under a new upper-case UUID, grey, with no
    // permissions; they are listed after the built-ins.
    void createTwice()
    {
        const QString id = groupWith({});
        QVERIFY(!id.isEmpty());
        // Ada is the operator, so her writes to the roles are accepted.
        GroupSettingsViewModel viewModel(ada().services(), *readGroup(ada(), id));
        viewModel.createRole("Guides");
        viewModel.createRole("Guides");
        // Waits until both creations have reached the view model before reading the server.
        QTRY_COMPARE(viewModel.group().customRoles.value_or(Stored()).size(), 2);
        const Stored stored = readGroup(ada(), id)->customRoles.value_or(Stored());
        QCOMPARE(stored.size(), 2);
        const QRegularExpression uuid(
            "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            QVERIFY2(uuid.match(it.key()).hasMatch(), qPrintable(it.key()));
            // A created role has no permissions and the colour #808080.
            CustomRole expected = role(it.key(), "Guides");
            expected.colorHex = QStringLiteral("#808080");
            QCOMPARE(it.value(), expected);
        }
        QStringList names;
        // Moderator and Member come first, then the stored custom roles. Both are named Guides, so
        // their order between each other can't affect the comparison.
        for (const QVariant &r : viewModel.allRolesList())
            names << r.toMap().value("name").toString();
        QCOMPARE(names, (QStringList {"Moderator", "Member", "Guides", "Guides"}));
    }

    // Bob's settings follow the group: others' role changes arrive, and each change reloads
    // the members, sorted capitals first; Dan, without a profile, is missing.
    void liveGroupAndMembers()
    {
        // Resets Cleo's name to lower case so the expected order doesn't depend on earlier runs;
        // later this test renames her "Cleo".
        QVERIFY(writeProfile(cleo(), "cleo"));
        const QString id = groupWith({"bob", "cleo", "dan"});
        QVERIFY(!id.isEmpty());
        GroupSettingsViewModel adaSettings(ada().services(), *readGroup(ada(), id));
        GroupSettingsViewModel bobSettings(bob().services(), *readGroup(bob(), id));
        // The members are read after construction, so the list starts empty.
        QCOMPARE(bobSettings.members()->count(), 0);
        // Upper case sorts before lower case, so "Bob" comes before "ada". Dan has no profile and
        // is left out.
        QTRY_COMPARE(usernames(*bobSettings.members()), (QStringList {"Bob", "ada", "cleo"}));
        QCOMPARE(bobSettings.currentUid(), bob().uid());
        QVERIFY(!bobSettings.isOperator());
        QVERIFY(adaSettings.isOperator());
        // The operator is labelled "Operator". A member with no role entry is labelled "Member".
        QCOMPARE(bobSettings.roleLabel(ada().uid()), QStringLiteral("Operator"));
        QCOMPARE(bobSettings.roleLabel(cleo().uid()), QStringLiteral("Member"));
        QCOMPARE(bobSettings.ownRole().value("canManageRoles").toBool(), false);

        // Cleo's new name shows once the group changes: Ada makes her a Moderator.
        QVERIFY(writeProfile(cleo(), "Cleo"));
        // Records groupChanged from Bob's view model, which sees Ada's change only through its
        // listener.
        QSignalSpy changed(&bobSettings, &GroupSettingsViewModel::groupChanged);
        adaSettings.assignRole(cleo().uid(), "Moderator");
        QTRY_COMPARE(bobSettings.roleLabel(cleo().uid()), QStringLiteral("Moderator"));
        QTRY_COMPARE(usernames(*bobSettings.members()), (QStringList {"Bob", "Cleo", "ada"}));
        QVERIFY(changed.count() >= 1);

        // A role that may manage roles, given to Bob, is his own role at once.
        CustomRole stewards = CustomRole::create("Stewards");
        stewards.canManageRoles = true;
        QVERIFY(update(ada(), id,
            {{FieldPath::fromSegments({"customRoles", stewards.id}), stewards.encode()}}));
        // Once Bob holds the role, his own role follows its permissions, label and id.
        adaSettings.assignRole(bob().uid(), stewards.id);
        QTRY_COMPARE(bobSettings.ownRole().value("canManageRoles").toBool(), true);
        QCOMPARE(bobSettings.roleLabel(bob().uid()), QStringLiteral("Stewards"));
        QCOMPARE(bobSettings.ownRole().value("id").toString(), stewards.id);

        // A group with no members left: an empty list, asked of nobody.
        QVERIFY(update(ada(), id, {{FieldPath::fromSegments({"members"}), Value(QList<Value>())}}));
        QTRY_COMPARE(bobSettings.members()->count(), 0);
        QVERIFY(bobSettings.group().members.isEmpty());
    }

    // As the screen makes it: from QML, with the chat whose group it starts from.
    void madeFromChat()
    {
        const QString id = groupWith({"bob"});
        QVERIFY(!id.isEmpty());
        // The chat is built from Bob's copy; the settings created in QML take their group from it.
        GroupChatViewModel chat(bob().services(), *readGroup(bob(), id));
        // A view model made in QML gets no services argument, so Bob's services are made current
        // here and cleared at the end of the test.
        quorvina::AppServices::setCurrent(&bob().services());
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // beginCreate lets "chat" be set before completeCreate, which is when the view model
        // starts following the group.
        component.setData("import Quorvina\nGroupSettingsViewModel {}\n", QUrl());
        std::unique_ptr<QObject> object(component.beginCreate(engine.rootContext()));
        QVERIFY2(object, qPrintable(component.errorString()));
        object->setProperty("chat", QVariant::fromValue(&chat));
        component.completeCreate();
        auto *settings = qobject_cast<GroupSettingsViewModel *>(object.get());
        QVERIFY(settings);
        QCOMPARE(settings->groupId(), id);
        QCOMPARE(settings->currentUid(), bob().uid());
        // Ada and Bob are the members; Bob sorts first for his capital.
        QTRY_COMPARE(usernames(*settings->members()), (QStringList {"Bob", "ada"}));
        QVERIFY(update(ada(), id, {{FieldPath::fromSegments({"name"}), "Climbers"}}));
        QTRY_COMPARE(settings->group().name, QStringLiteral("Climbers"));
        // The chat is fixed once the listener is open.
        GroupChatViewModel other(bob().services(), GroupChannel());
        settings->setChat(&other);
        QCOMPARE(settings->chat(), &chat);

        // Without a chat there is no group to follow, and nothing is read.
        std::unique_ptr<QObject> bare(component.create(engine.rootContext()));
        auto *empty = qobject_cast<GroupSettingsViewModel *>(bare.get());
        QVERIFY(empty);
        QCOMPARE(empty->groupId(), QString());
        // Gives any read the bare view model might make time to land before its members are
        // checked.
        QVERIFY(settle(*settings));
        QCOMPARE(empty->members()->count(), 0);
        quorvina::AppServices::setCurrent(nullptr);
    }

    // Without a signed-in user nothing is followed, read or written.
    void nobodySignedIn()
    {
        const QString id = groupWith({"bob"});
        QVERIFY(!id.isEmpty());
        const GroupChannel group = *readGroup(ada(), id);
        // An app with no one signed in; its uid stays empty once restoring finishes.
        TestApp nobody(server_);
        QVERIFY(nobody.waitRestored());
        QCOMPARE(nobody.uid(), QString());
        GroupSettingsViewModel viewModel(nobody.services(), group);
        QCOMPARE(viewModel.currentUid(), QString());
        QVERIFY(!viewModel.isOperator());
        // Without a user, leaveOrDeleteGroup is expected not to emit leaveOrDeleteFinished at all.
        QSignalSpy finished(&viewModel, &GroupSettingsViewModel::leaveOrDeleteFinished);
        viewModel.leaveOrDeleteGroup();
        // This view model can't observe anything itself, so Ada's settings do the settling.
        GroupSettingsViewModel adaSettings(ada().services(), group);
        QVERIFY(settle(adaSettings));
        // Equality with the starting copy shows the rename made by settle was never received.
        QCOMPARE(viewModel.group(), group);
        QCOMPARE(viewModel.members()->count(), 0);
        QCOMPARE(finished.count(), 0);
    }

    // A role assignment in the settings reaches the member's open chat at once, through the
    // Groups tab's listener.
    void assignmentSeenByChat()
    {
        const QString id = groupWith({"bob"});
        QVERIFY(!id.isEmpty());
        // Bob's Groups tab fetches his groups; the chat below reads the group from it once it is
        // listed.
        GroupsListController tab(bob().services());
        tab.fetchGroups();
        QTRY_VERIFY(tab.groupById(id));
        // The chat is built the way QML builds it: with no arguments, configured by setters, then
        // componentComplete. It needs current services only while being built.
        quorvina::AppServices::setCurrent(&bob().services());
        GroupChatViewModel chat;
        chat.setSource(&tab);
        chat.setGroupId(id);
        chat.componentComplete();
        quorvina::AppServices::setCurrent(nullptr);
        // As a plain member, Bob can't delete others' messages.
        QVERIFY(!chat.canDeleteAnyMessage());

        GroupSettingsViewModel settings(ada().services(), *readGroup(ada(), id));
        // The Moderator role lets Bob delete any message, and assigning Member takes that away
        // again, both through the tab's listener.
        settings.assignRole(bob().uid(), "Moderator");
        QTRY_VERIFY(chat.canDeleteAnyMessage());
        settings.assignRole(bob().uid(), "Member");
        QTRY_VERIFY(!chat.canDeleteAnyMessage());
    }

    // An editor whose role someone else deleted writes nothing more: the role stays gone.
    void deletedRoleEditor()
    {
        const QString id = groupWith({"bob"});
        QVERIFY(!id.isEmpty());
        const CustomRole guides = role(kGuides, "Guides", {"invite"});
        QVERIFY(update(ada(), id,
            {{FieldPath::fromSegments({"customRoles", kGuides}), guides.encode()},
                {FieldPath::fromSegments({"roles", bob().uid()}), kGuides}}));
        // Two view models of one user on one group; one deletes the role while the other still
        // holds it.
        GroupSettingsViewModel editor(ada().services(), *readGroup(ada(), id));
        GroupSettingsViewModel elsewhere(ada().services(), *readGroup(ada(), id));
        QVERIFY(editor.roleExists(kGuides));
        elsewhere.deleteRole(kGuides);
        QTRY_VERIFY(!editor.roleExists(kGuides));
        // The member whose role it was shows its id until reassigned.
        QCOMPARE(editor.roleLabel(bob().uid()), kGuides);

        // Both update paths are tried with the stale role; neither may bring it back.
        QVariantMap renamed = GroupSettingsViewModel::roleMap(guides);
        renamed["name"] = "Guide";
        editor.updateRoleMap(renamed);
        editor.updateRole(guides);
        QVERIFY(settle(editor));
        QVERIFY(!readGroup(ada(), id)->customRoles.value_or(Stored()).contains(kGuides));
        QVERIFY(!editor.roleExists(kGuides));
    }

    // Leaving removes only the caller's uid; the operator deletes the group. Each ends with
    // the write's real outcome, the reason set when it failed.
    void leaveOrDelete_data()
    {
        // Each row names who calls leaveOrDeleteGroup and what happens first, and whether the
        // write is expected to succeed.
        QTest::addColumn<QString>("actor");
        QTest::addColumn<QString>("before"); // what happens first: "", "deleted", "forged"
        QTest::addColumn<bool>("ok");
        QTest::newRow("a member leaves") << "bob"
                                         << "" << true;
        QTest::newRow("the operator deletes") << "ada"
                                              << "" << true;
        QTest::newRow("leaving a group deleted meanwhile") << "bob"
                                                           << "deleted" << false;
        // Cleo's copy of the group names her its operator: the server says otherwise.
        QTest::newRow("a refused delete") << "cleo"
                                          << "forged" << false;
    }
    void leaveOrDelete()
    {
        QFETCH(QString, actor);
        QFETCH(QString, before);
        QFETCH(bool, ok);
        const QString id = groupWith({"bob", "cleo"});
        QVERIFY(!id.isEmpty());
        // Bob becomes a Moderator so the test can show that leaving keeps his role entry.
        QVERIFY(
            update(ada(), id, {{FieldPath::fromSegments({"roles", bob().uid()}), "Moderator"}}));
        TestApp &app = person(actor);
        GroupChannel group = *readGroup(app, id);
        // The forged copy makes Cleo's view model treat her as operator, so she tries a delete,
        // which the server refuses.
        if (before == "forged")
            group.operatorId = app.uid();
        GroupSettingsViewModel viewModel(app.services(), group);
        // The forged copy is used before the listener's first delivery replaces it.
        if (before != "forged")
            QTRY_COMPARE(viewModel.members()->count(), 3);
        if (before == "deleted") {
            // Ada removes the group before Bob leaves, so his write has nothing to update.
            QVERIFY(quorvina::test::waitWrite([&](QObject *context, auto callback) {
                ada().db().collection("groups").document(id).remove(context, callback);
            }));
        }
        QSignalSpy finished(&viewModel, &GroupSettingsViewModel::leaveOrDeleteFinished);
        viewModel.leaveOrDeleteGroup();
        // Exactly one finished signal, carrying the outcome. An error message is set only when the
        // write failed.
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toBool(), ok);
        QCOMPARE(viewModel.errorMessage().isEmpty(), ok);

        const auto stored = quorvina::test::readDocument(ada(), "groups/" + id);
        QVERIFY(stored);
        // The document is gone either way. The view model keeps the id of the last group it was
        // given.
        if (before == "deleted" || (ok && actor == "ada")) {
            QVERIFY(!stored->exists());
            // The last group delivered stays.
            QCOMPARE(viewModel.groupId(), id);
            return;
        }
        const auto left = GroupChannel::decode(*stored);
        QVERIFY(left);
        // Members stay in joining order; only a successful leaver's uid is removed.
        const QStringList all {ada().uid(), bob().uid(), cleo().uid()};
        QStringList expected = all;
        if (ok)
            expected.removeAll(app.uid());
        QCOMPARE(left->members, expected);
        // A leaver's role entry stays.
        QCOMPARE(left->roles.value_or(Roles()).value(bob().uid()), QStringLiteral("Moderator"));
        QCOMPARE(left->operatorId, ada().uid());
    }

    // The stored icon: JPEG quality 20 at full size, scaled down only when its picture string
    // would be longer than 512 KiB; from a picture in memory or a picked file.
    void iconUpload_data()
    {
        // The small gradient (96 × 64) fits under the limit at full size; the 2400 × 1600 noise
        // does not.
        QTest::addColumn<QImage>("image");
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<bool>("scaled");
        const QImage small = gradient(96, 64);
        const QImage large = noise(2400, 1600);
        QTest::newRow("small, at full size") << small << false << false;
        QTest::newRow("small file, at full size") << small << true << false;
        QTest::newRow("large, scaled until it fits") << large << false << true;
        QTest::newRow("large file, scaled until it fits") << large << true << true;
    }
    void iconUpload()
    {
        QFETCH(QImage, image);
        QFETCH(bool, fromFile);
        QFETCH(bool, scaled);
        const QString id = groupWith({});
        QVERIFY(!id.isEmpty());
        GroupSettingsViewModel viewModel(ada().services(), *readGroup(ada(), id));
        const QString fullSize = fullSizeIcon(image);
        // Checks the row's premise: the full-size string is too long exactly when the row expects
        // scaling.
        QCOMPARE(fullSize.size() > quorvina::groups::kMaxGroupIconChars, scaled);
        if (fromFile) {
            // The picked file is a PNG; the view model is expected to store it as JPEG like a
            // picture in memory.
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(image.save(&buffer, "PNG"));
            const QString path = saveFile(QStringLiteral("icon.png"), png);
            QVERIFY(!path.isEmpty());
            viewModel.uploadIconFromFile(QUrl::fromLocalFile(path));
        } else {
            viewModel.uploadIcon(image);
        }
        // The spinner is set before uploadIcon or uploadIconFromFile returns.
        QVERIFY(viewModel.isUploadingIcon());
        // Scaling a large picture down step by step can be slow, hence the 60-second limit.
        QTRY_VERIFY_WITH_TIMEOUT(!viewModel.isUploadingIcon(), 60000);
        const QString stored = readGroup(ada(), id)->groupIcon.value_or(QString());
        QVERIFY(stored.startsWith(kJpegPrefix));
        QTRY_COMPARE(viewModel.groupIcon(), stored);
        const QImage decoded = quorvina::decodeDataUrl(stored);
        QVERIFY(!decoded.isNull());
        // At full size the stored string must equal fullSizeIcon's, and decode to the original
        // size.
        if (!scaled) {
            QCOMPARE(stored, fullSize);
            QCOMPARE(decoded.size(), image.size());
            return;
        }
        // Scaled pictures must fit the limit and keep their shape: 2400 / 1600 gives 1.5, checked
        // within 0.01.
        QVERIFY(stored.size() <= quorvina::groups::kMaxGroupIconChars);
        QVERIFY(decoded.width() < image.width());
        QVERIFY(qAbs(double(decoded.width()) / decoded.height() - 1.5) < 0.01);
    }

    // Nothing to store: the spinner clears and the group keeps its icon.
    void iconNotWritten_data()
    {
        // "no id" removes the group's id from the local copy; any other value is written as a
        // file's content, except "missing", which picks a path that doesn't exist.
        QTest::addColumn<QString>("source"); // "no id", or the file's content
        QTest::newRow("a group without an id") << "no id";
        QTest::newRow("a file that is no picture") << "not a picture";
        QTest::newRow("an empty file") << "";
        QTest::newRow("a missing file") << "missing";
    }
    void iconNotWritten()
    {
        QFETCH(QString, source);
        const QString id = groupWith({});
        QVERIFY(!id.isEmpty());
        GroupChannel group = *readGroup(ada(), id);
        // A known icon is set on the server and in the local copy, so the final check can show it
        // survived.
        group.groupIcon = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
        QVERIFY(update(ada(), id, {{FieldPath::fromSegments({"groupIcon"}), *group.groupIcon}}));
        if (source == "no id")
            group.id.reset();
        GroupSettingsViewModel viewModel(ada().services(), group);
        if (source == "no id") {
            viewModel.uploadIcon(gradient(32, 32));
        } else {
            const QString path = source == "missing"
                ? files_.filePath("nothing-here.png")
                : saveFile(QStringLiteral("picked.png"), source.toUtf8());
            QVERIFY(!path.isEmpty());
            viewModel.uploadIconFromFile(QUrl::fromLocalFile(path));
        }
        // The spinner starts even when nothing will be stored, and must clear again.
        QVERIFY(viewModel.isUploadingIcon());
        QTRY_VERIFY(!viewModel.isUploadingIcon());
        // settle renames the group by the view model's id, so the case with no id skips it.
        if (source != "no id")
            QVERIFY(settle(viewModel));
        QCOMPARE(readGroup(ada(), id)->groupIcon, group.groupIcon);
    }

    // A released view model gets no late delivery or member read; its icon and its leave,
    // work the user expects to finish, still end.
    void released()
    {
        const QString id = groupWith({"bob", "cleo"});
        QVERIFY(!id.isEmpty());
        // The operator's: only roles allowed to may replace the icon.
        auto *viewModel = new GroupSettingsViewModel(ada().services(), *readGroup(ada(), id));
        // A QPointer shows the member model is destroyed along with its view model.
        QPointer<UserListModel> members = viewModel->members();
        QTRY_COMPARE(viewModel->members()->count(), 3);
        // The upload starts, then its view model is deleted at once; the icon is still expected to
        // land.
        viewModel->uploadIcon(noise(400, 300));
        delete viewModel;
        QVERIFY(members.isNull());
        // Cleo starts leaving and her view model is deleted straight away; her removal is still
        // expected to land.
        auto *leaving = new GroupSettingsViewModel(cleo().services(), *readGroup(cleo(), id));
        leaving->leaveOrDeleteGroup();
        delete leaving;
        // A change that reaches the server after both view models are gone.
        QVERIFY(update(ada(), id, {{FieldPath::fromSegments({"name"}), "Later"}}));
        // Cleo's leave removed only her uid.
        QTRY_COMPARE(readGroup(ada(), id)->members, (QStringList {ada().uid(), bob().uid()}));
        QTRY_VERIFY(readGroup(ada(), id)->groupIcon.value_or("").startsWith("data:image/jpeg"));
    }
};

QUORVINA_TEST_MAIN(TestGroupSettings)
#include "tst_groupsettings.moc"
