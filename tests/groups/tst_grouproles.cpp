// Role resolution and the role list of a group, as pure functions of the group document.

#include "QuorvinaTest.h"

#include "groups/GroupRoles.h"

#include <QRegularExpression>

using quorvina::cloud::FieldPath;
using quorvina::cloud::FieldUpdates;
using quorvina::cloud::FieldValue;
using quorvina::cloud::Value;
using quorvina::groups::allRoles;
using quorvina::groups::builtInRole;
using quorvina::groups::roleFor;
using quorvina::model::CustomRole;
using quorvina::model::GroupChannel;

using Roles = QMap<QString, QString>;
using Stored = QMap<QString, CustomRole>;

// Registers the types used as data columns, so that addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(CustomRole)
Q_DECLARE_METATYPE(std::optional<Roles>)
Q_DECLARE_METATYPE(std::optional<Stored>)
Q_DECLARE_METATYPE(std::optional<FieldUpdates>)

namespace {

// A role with its id as name unless told; `flags` lists the permissions it has.
CustomRole role(const QString &id, const QStringList &flags, const QString &name = {})
{
    CustomRole r;
    r.id = id;
    // An empty name falls back to the id. creation() therefore sets the name again for its
    // empty-name row.
    r.name = name.isEmpty() ? id : name;
    // The helper's fixed colour #123456 differs from the built-ins' #808080. This lets roleList
    // tell a stored copy from a built-in.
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

// Group "g" has operator "op" and members "op" and "m". nullopt stands for a missing map, which
// some rows treat differently from an empty one.
GroupChannel group(std::optional<Roles> roles, std::optional<Stored> custom)
{
    GroupChannel g;
    g.id = QStringLiteral("g");
    g.name = QStringLiteral("Hikers");
    g.operatorId = QStringLiteral("op");
    g.members = {"op", "m"};
    g.roles = std::move(roles);
    g.customRoles = std::move(custom);
    return g;
}

// The roles' ids, in list order.
QStringList ids(const QList<CustomRole> &roles)
{
    QStringList list;
    for (const CustomRole &r : roles)
        list << r.id;
    return list;
}

// A stored custom role's id, written in upper case. roleExists checks that its lower-case form is
// not found.
const QString kCustom = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

// A single field update. Path segments are kept apart, so a dot inside one segment stays part of
// that key.
std::optional<FieldUpdates> one(const QStringList &segments, const Value &value)
{
    return FieldUpdates {{FieldPath::fromSegments(segments), value}};
}

// Field paths and values as text, for readable failures; markers print as themselves.
QString describe(const std::optional<FieldUpdates> &updates)
{
    if (!updates)
        return QStringLiteral("(nothing)");
    QStringList parts;
    for (const auto &[path, value] : *updates)
        parts << path.segments().join(u'|') + QStringLiteral(" = ")
                + quorvina::cloud::toDebugString(value);
    return parts.join(u'\n');
}

} // namespace

class TestGroupRoles : public QObject {
    Q_OBJECT

private slots:
    void builtIns_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<CustomRole>("expected");
        QTest::newRow("Operator") << "Operator"
                                  << role("Operator",
                                         {"kick", "manage", "delete", "edit", "mute", "invite",
                                             "pin"});
        QTest::newRow("Moderator")
            << "Moderator" << role("Moderator", {"kick", "delete", "mute", "invite"});
        QTest::newRow("Member") << "Member" << role("Member", {"invite"});
        // An unknown id and a wrongly cased built-in id both get the Member role, which only has
        // invite.
        QTest::newRow("an unknown id") << "Admin" << role("Member", {"invite"});
        QTest::newRow("case counts") << "moderator" << role("Member", {"invite"});
    }
    void builtIns()
    {
        QFETCH(QString, id);
        QFETCH(CustomRole, expected);
        // The colour is set to #808080 here because the role() helper uses #123456.
        expected.colorHex = QStringLiteral("#808080");
        QCOMPARE(builtInRole(id), expected);
    }

    void resolution_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<std::optional<Roles>>("roles");
        QTest::addColumn<std::optional<Stored>>("custom");
        QTest::addColumn<CustomRole>("expected");
        const CustomRole op = builtInRole("Operator");
        const CustomRole mod = builtInRole("Moderator");
        const CustomRole member = builtInRole("Member");
        const CustomRole editedMod = role("Moderator", {"pin"});
        const CustomRole editedMember = role("Member", {"delete"});
        const CustomRole custom = role(kCustom, {"delete", "invite"}, "Guides");
        const Stored all {{"Moderator", editedMod}, {"Member", editedMember}, {kCustom, custom}};
        // The three rows for "op" resolve to Operator whatever the maps hold: absent maps, a
        // stored "Member" entry, or a custom role id.
        QTest::newRow("operator, no maps")
            << "op" << std::optional<Roles>() << std::optional<Stored>() << op;
        QTest::newRow("operator stored as Member")
            << "op" << std::optional<Roles>(Roles {{"op", "Member"}}) << std::optional<Stored>(all)
            << op;
        QTest::newRow("operator with a custom role")
            << "op" << std::optional<Roles>(Roles {{"op", kCustom}}) << std::optional<Stored>(all)
            << op;
        QTest::newRow("no roles map")
            << "m" << std::optional<Roles>() << std::optional<Stored>() << member;
        QTest::newRow("no entry") << "m" << std::optional<Roles>(Roles {{"op", "Operator"}})
                                  << std::optional<Stored>() << member;
        QTest::newRow("entry Member") << "m" << std::optional<Roles>(Roles {{"m", "Member"}})
                                      << std::optional<Stored>() << member;
        QTest::newRow("Moderator, no copy")
            << "m" << std::optional<Roles>(Roles {{"m", "Moderator"}})
            << std::optional<Stored>(Stored {}) << mod;
        QTest::newRow("Moderator, edited copy")
            << "m" << std::optional<Roles>(Roles {{"m", "Moderator"}}) << std::optional<Stored>(all)
            << editedMod;
        // With no entry, a member gets the stored Member copy with its permissions, not the
        // built-in one.
        QTest::newRow("no entry, edited Member")
            << "m" << std::optional<Roles>() << std::optional<Stored>(all) << editedMember;
        QTest::newRow("custom role") << "m" << std::optional<Roles>(Roles {{"m", kCustom}})
                                     << std::optional<Stored>(all) << custom;
        // The entry names a custom role that is no longer stored, so the member falls back to the
        // Member role.
        QTest::newRow("a deleted custom role")
            << "m" << std::optional<Roles>(Roles {{"m", kCustom}})
            << std::optional<Stored>(Stored {{"Moderator", editedMod}}) << member;
        QTest::newRow("an id naming no role") << "m" << std::optional<Roles>(Roles {{"m", "Admin"}})
                                              << std::optional<Stored>() << member;
        // "Operator" stored for a uid other than operatorId still resolves to Member.
        QTest::newRow("Operator stored for a non-operator")
            << "m" << std::optional<Roles>(Roles {{"m", "Operator"}}) << std::optional<Stored>()
            << member;
        QTest::newRow("ids compared exactly")
            << "m" << std::optional<Roles>(Roles {{"m", "moderator"}}) << std::optional<Stored>()
            << member;
        QTest::newRow("uids compared exactly")
            << "OP" << std::optional<Roles>() << std::optional<Stored>() << member;
    }
    void resolution()
    {
        QFETCH(QString, uid);
        QFETCH(std::optional<Roles>, roles);
        QFETCH(std::optional<Stored>, custom);
        QFETCH(CustomRole, expected);
        // The whole CustomRole is compared: id, name, colour and every permission.
        QCOMPARE(roleFor(group(roles, custom), uid), expected);
    }

    void roleList_data()
    {
        QTest::addColumn<std::optional<Stored>>("custom");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("colours");
        // Operator is never listed. Moderator and Member come first, and stored copies replace
        // them, which the #123456 colours show.
        QTest::newRow("no stored roles")
            << std::optional<Stored>() << QStringList {"Moderator", "Member"}
            << QStringList {"#808080", "#808080"};
        QTest::newRow("edited built-ins replace them")
            << std::optional<Stored>(
                   Stored {{"Member", role("Member", {})}, {"Moderator", role("Moderator", {})}})
            << QStringList {"Moderator", "Member"} << QStringList {"#123456", "#123456"};
        // "A" sorts before "Moderator" and "Member", yet they come first; upper case before
        // lower case; "É" (U+00C9) after "z" by code point, whether composed or not.
        QTest::newRow("built-ins first, then by code point")
            << std::optional<Stored>(Stored {{"1", role("1", {}, "beta")},
                   {"2", role("2", {}, "Zeta")}, {"3", role("3", {}, "Alpha")},
                   {"4", role("4", {}, QStringLiteral("E\u0301cole"))},
                   {"5", role("5", {}, "alpha")},
                   {"6", role("6", {}, QStringLiteral("\u00C9t\u00E9"))}})
            << QStringList {"Moderator", "Member", "Alpha", "Zeta", "alpha", "beta",
                   QStringLiteral("E\u0301cole"), QStringLiteral("\u00C9t\u00E9")}
            << QStringList {"#808080", "#808080"};
        // Two roles with the same name are both listed, in stored-key order.
        QTest::newRow("equal names both listed")
            << std::optional<Stored>(
                   Stored {{"1", role("1", {}, "Guides")}, {"2", role("2", {}, "Guides")}})
            << QStringList {"Moderator", "Member", "Guides", "Guides"}
            << QStringList {"#808080", "#808080"};
        // Above U+FFFF: UTF-16 order would put U+1F600 before U+FF21.
        QTest::newRow("code points above the BMP")
            << std::optional<Stored>(Stored {{"1", role("1", {}, QStringLiteral("\U0001F600"))},
                   {"2", role("2", {}, QStringLiteral("\uFF21"))}})
            << QStringList {"Moderator", "Member", QStringLiteral("\uFF21"),
                   QStringLiteral("\U0001F600")}
            << QStringList {"#808080", "#808080"};
    }
    void roleList()
    {
        QFETCH(std::optional<Stored>, custom);
        QFETCH(QStringList, names);
        QFETCH(QStringList, colours);
        // The roles map plays no part in the list, so it is passed as nullopt.
        const QList<CustomRole> roles = allRoles(group(std::nullopt, custom));
        QStringList listed;
        for (const CustomRole &r : roles)
            listed << r.name;
        QCOMPARE(listed, names);
        // Only the two built-in slots are compared for colour; every colours column holds exactly
        // two entries.
        QCOMPARE(roles[0].colorHex, colours[0]);
        QCOMPARE(roles[1].colorHex, colours[1]);
        QCOMPARE(ids(roles).mid(0, 2), (QStringList {"Moderator", "Member"}));
        QVERIFY(!ids(roles).contains("Operator"));
    }

    // The label of a member's row: the stored role's name, else the stored id itself.
    void labels_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<std::optional<Roles>>("roles");
        QTest::addColumn<std::optional<Stored>>("custom");
        QTest::addColumn<QString>("label");
        const Stored stored {
            {kCustom, role(kCustom, {}, "Guides")}, {"Moderator", role("Moderator", {}, "Mods")}};
        // The "no entry" and "empty roles map" rows both label the member "Member": a missing map
        // and an empty one give the same result.
        QTest::newRow("no entry") << "m" << std::optional<Roles>() << std::optional<Stored>()
                                  << "Member";
        QTest::newRow("empty roles map")
            << "m" << std::optional<Roles>(Roles {}) << std::optional<Stored>(stored) << "Member";
        QTest::newRow("operator, whatever is stored")
            << "op" << std::optional<Roles>(Roles {{"op", kCustom}})
            << std::optional<Stored>(stored) << "Operator";
        // A Moderator entry shows the stored copy's name ("Mods") when there is one, else
        // "Moderator".
        QTest::newRow("Moderator without a copy")
            << "m" << std::optional<Roles>(Roles {{"m", "Moderator"}}) << std::optional<Stored>()
            << "Moderator";
        QTest::newRow("Moderator with a copy")
            << "m" << std::optional<Roles>(Roles {{"m", "Moderator"}})
            << std::optional<Stored>(stored) << "Mods";
        QTest::newRow("custom role") << "m" << std::optional<Roles>(Roles {{"m", kCustom}})
                                     << std::optional<Stored>(stored) << "Guides";
        // Without stored custom roles, the label is the raw stored id.
        QTest::newRow("deleted custom role shows its id")
            << "m" << std::optional<Roles>(Roles {{"m", kCustom}}) << std::optional<Stored>()
            << kCustom;
        QTest::newRow("Operator stored for a member")
            << "m" << std::optional<Roles>(Roles {{"m", "Operator"}}) << std::optional<Stored>()
            << "Operator";
    }
    void labels()
    {
        QFETCH(QString, uid);
        QFETCH(std::optional<Roles>, roles);
        QFETCH(std::optional<Stored>, custom);
        QFETCH(QString, label);
        QCOMPARE(quorvina::groups::roleLabel(group(roles, custom), uid), label);
    }

    // Each role operation's one field update, or nothing. Roles of the group: a stored custom
    // role and a stored role whose id has a dot.
    void operations_data()
    {
        // Each row names the operation and its arguments; `nothing` means no update is produced.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("first"); // the uid, or the role's id
        QTest::addColumn<QString>("second"); // the role id assigned
        QTest::addColumn<std::optional<FieldUpdates>>("expected");
        const CustomRole custom = role(kCustom, {"kick"}, "Guides");
        const CustomRole dotted = role("team.leads", {"kick"}, "Leads");
        const std::optional<FieldUpdates> nothing;
        // An update writes the whole encoded role, new name and permissions included, replacing
        // the stored "Old name" copy.
        QTest::newRow("update stores the whole role")
            << "update" << kCustom << "" << one({"customRoles", kCustom}, custom.encode());
        // Moderator has no stored copy yet, so the update creates one under customRoles.Moderator.
        QTest::newRow("update a built-in stores a copy")
            << "update"
            << "Moderator"
            << "" << one({"customRoles", "Moderator"}, role("Moderator", {"kick"}).encode());
        // An id that is neither stored nor built in, and the Operator, produce no update.
        QTest::newRow("update a role that is gone") << "update"
                                                    << "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"
                                                    << "" << nothing;
        QTest::newRow("update the Operator") << "update"
                                             << "Operator"
                                             << "" << nothing;
        // The dotted id is one segment, not a nested path.
        QTest::newRow("update a dotted id: one key")
            << "update"
            << "team.leads"
            << "" << one({"customRoles", "team.leads"}, dotted.encode());
        QTest::newRow("delete a custom role")
            << "delete" << kCustom << ""
            << one({"customRoles", kCustom}, FieldValue::deleteField());
        QTest::newRow("delete a dotted id: one key")
            << "delete"
            << "team.leads"
            << "" << one({"customRoles", "team.leads"}, FieldValue::deleteField());
        // The Moderator and Member built-ins cannot be deleted, and an id with a slash produces
        // nothing.
        QTest::newRow("delete Moderator") << "delete"
                                          << "Moderator"
                                          << "" << nothing;
        QTest::newRow("delete Member") << "delete"
                                       << "Member"
                                       << "" << nothing;
        QTest::newRow("delete an unusable id") << "delete"
                                               << "a/b"
                                               << "" << nothing;
        // Assigning Member deletes the roles entry, as setRole in the chat tests does.
        QTest::newRow("assign Member deletes the entry")
            << "assign"
            << "uid1"
            << "Member" << one({"roles", "uid1"}, FieldValue::deleteField());
        QTest::newRow("assign Moderator") << "assign"
                                          << "uid1"
                                          << "Moderator" << one({"roles", "uid1"}, "Moderator");
        QTest::newRow("assign a custom role")
            << "assign"
            << "uid1" << kCustom << one({"roles", "uid1"}, kCustom);
        QTest::newRow("assign to a dotted uid: one key")
            << "assign"
            << "a.b"
            << "Moderator" << one({"roles", "a.b"}, "Moderator");
        // No update when assigning Operator, or when either id is empty, contains a slash, is
        // "..", or contains a control character.
        QTest::newRow("assign the Operator") << "assign"
                                             << "uid1"
                                             << "Operator" << nothing;
        QTest::newRow("assign to an empty uid") << "assign"
                                                << ""
                                                << "Moderator" << nothing;
        QTest::newRow("assign to a uid with a slash") << "assign"
                                                      << "a/b"
                                                      << "Moderator" << nothing;
        QTest::newRow("assign a role id with a slash") << "assign"
                                                       << "uid1"
                                                       << "a/b" << nothing;
        QTest::newRow("assign the role id \"..\"") << "assign"
                                                   << "uid1"
                                                   << ".." << nothing;
        QTest::newRow("assign a role id with a control character")
            << "assign"
            << "uid1" << QStringLiteral("a\nb") << nothing;
    }
    void operations()
    {
        QFETCH(QString, operation);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(std::optional<FieldUpdates>, expected);
        // Member "m" holds the custom role. Two roles are stored, one of them under a dotted id,
        // with names that differ from those the updates write.
        const GroupChannel g = group(Roles {{"m", kCustom}},
            Stored {{kCustom, role(kCustom, {}, "Old name")},
                {"team.leads", role("team.leads", {}, "Old leads")}});
        std::optional<FieldUpdates> update;
        if (operation == "update") {
            // The name is chosen to match the expected rows: the stored custom id becomes
            // "Guides", "team.leads" becomes "Leads", and any other id is used as its own name.
            // Every updated role has only kick.
            const QString name = first == kCustom ? "Guides"
                : first == "team.leads"           ? "Leads"
                                                  : first;
            update = quorvina::groups::updateRoleUpdate(g, role(first, {"kick"}, name));
        } else if (operation == "delete") {
            update = quorvina::groups::deleteRoleUpdate(first);
        } else {
            update = quorvina::groups::assignRoleUpdate(first, second);
        }
        // The text comparison comes first so that a mismatch prints readable paths. The direct
        // comparison then covers anything the text might not show.
        QCOMPARE(describe(update), describe(expected));
        QVERIFY(update == expected);
    }

    // A new role: a new upper-case UUID each time, the name untouched, grey, no permissions.
    void creation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("a name") << "Guides";
        // Names are stored untouched, including whitespace-only and empty names.
        QTest::newRow("spaces kept") << "  ";
        QTest::newRow("empty") << "";
    }
    void creation()
    {
        QFETCH(QString, name);
        const CustomRole first = CustomRole::create(name);
        const CustomRole second = CustomRole::create(name);
        // Two calls with the same name must still give different ids.
        QVERIFY(first.id != second.id);
        // Upper-case hexadecimal groups of 8, 4, 4, 4 and 12 digits.
        const QRegularExpression uuid(
            "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
        QVERIFY2(uuid.match(first.id).hasMatch(), qPrintable(first.id));
        // Built with no permissions and grey. The name is assigned again because role() replaces
        // an empty name with the id.
        CustomRole expected = role(first.id, {}, name);
        expected.name = name;
        expected.colorHex = QStringLiteral("#808080");
        QCOMPARE(first, expected);
        // Creating a role writes the whole encoded role under customRoles.<id>.
        QCOMPARE(describe(quorvina::groups::createRoleUpdate(first)),
            describe(one({"customRoles", first.id}, expected.encode())));
    }

    void roleExists_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("exists");
        // The Moderator and Member built-ins exist without a stored copy; Operator does not exist;
        // case must match exactly.
        QTest::newRow("Moderator, not stored") << "Moderator" << true;
        QTest::newRow("Member, not stored") << "Member" << true;
        QTest::newRow("a stored custom role") << kCustom << true;
        QTest::newRow("a deleted custom role") << "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0" << false;
        QTest::newRow("Operator") << "Operator" << false;
        QTest::newRow("case counts") << kCustom.toLower() << false;
    }
    void roleExists()
    {
        QFETCH(QString, id);
        QFETCH(bool, exists);
        // Only the one custom role is stored in this group.
        QCOMPARE(quorvina::groups::roleExists(
                     group(std::nullopt, Stored {{kCustom, role(kCustom, {})}}), id),
            exists);
    }

    // Members and roles share the order: code points of the canonical form, stable.
    void nameOrder_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("sorted");
        // Code point order: "A" (0x41) and "C" (0x43) come before "a" (0x61), so the input bob,
        // Cleo, ada, Ada is sorted as Ada, Cleo, ada, bob.
        QTest::newRow("capitals first") << QStringList {"bob", "Cleo", "ada", "Ada"}
                                        << QStringList {"Ada", "Cleo", "ada", "bob"};
        // "F" (0x46) comes first, so names are compared in composed form, where "E" plus U+0301
        // becomes U+00C9. The two forms of É are then equal, and the sort keeps their input order.
        QTest::newRow("composed and decomposed are equal, order kept")
            << QStringList {QStringLiteral("\u00C9"), "F", QStringLiteral("E\u0301")}
            << QStringList {"F", QStringLiteral("\u00C9"), QStringLiteral("E\u0301")};
        // In UTF-16, U+1F600 starts with surrogate 0xD83D, which is below 0xFF21. By code point,
        // U+FF21 comes first.
        QTest::newRow("above the BMP by code point")
            << QStringList {QStringLiteral("\U0001F600"), QStringLiteral("\uFF21")}
            << QStringList {QStringLiteral("\uFF21"), QStringLiteral("\U0001F600")};
    }
    void nameOrder()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, sorted);
        QList<QString> items = names;
        // sortByName takes a key function; here each name is its own key.
        quorvina::groups::sortByName(items, [](const QString &name) { return name; });
        QCOMPARE(QStringList(items), sorted);
    }
};

QUORVINA_TEST_MAIN(TestGroupRoles)
#include "tst_grouproles.moc"
