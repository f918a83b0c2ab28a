// Role resolution and the role list of a group, as pure functions of the group document.

#include "QuorvinaTest.h"

#include "groups/GroupRoles.h"

using quorvina::groups::allRoles;
using quorvina::groups::builtInRole;
using quorvina::groups::roleFor;
using quorvina::model::CustomRole;
using quorvina::model::GroupChannel;

using Roles = QMap<QString, QString>;
using Stored = QMap<QString, CustomRole>;

Q_DECLARE_METATYPE(CustomRole)
Q_DECLARE_METATYPE(std::optional<Roles>)
Q_DECLARE_METATYPE(std::optional<Stored>)

namespace {

// A role with its id as name unless told; `flags` lists the permissions it has.
CustomRole role(const QString &id, const QStringList &flags, const QString &name = {})
{
    CustomRole r;
    r.id = id;
    r.name = name.isEmpty() ? id : name;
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

QStringList ids(const QList<CustomRole> &roles)
{
    QStringList list;
    for (const CustomRole &r : roles)
        list << r.id;
    return list;
}

const QString kCustom = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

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
        QTest::newRow("an unknown id") << "Admin" << role("Member", {"invite"});
        QTest::newRow("case counts") << "moderator" << role("Member", {"invite"});
    }
    void builtIns()
    {
        QFETCH(QString, id);
        QFETCH(CustomRole, expected);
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
        QTest::newRow("no entry, edited Member")
            << "m" << std::optional<Roles>() << std::optional<Stored>(all) << editedMember;
        QTest::newRow("custom role") << "m" << std::optional<Roles>(Roles {{"m", kCustom}})
                                     << std::optional<Stored>(all) << custom;
        QTest::newRow("a deleted custom role")
            << "m" << std::optional<Roles>(Roles {{"m", kCustom}})
            << std::optional<Stored>(Stored {{"Moderator", editedMod}}) << member;
        QTest::newRow("an id naming no role") << "m" << std::optional<Roles>(Roles {{"m", "Admin"}})
                                              << std::optional<Stored>() << member;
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
        QCOMPARE(roleFor(group(roles, custom), uid), expected);
    }

    void roleList_data()
    {
        QTest::addColumn<std::optional<Stored>>("custom");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("colours");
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
        const QList<CustomRole> roles = allRoles(group(std::nullopt, custom));
        QStringList listed;
        for (const CustomRole &r : roles)
            listed << r.name;
        QCOMPARE(listed, names);
        QCOMPARE(roles[0].colorHex, colours[0]);
        QCOMPARE(roles[1].colorHex, colours[1]);
        QCOMPARE(ids(roles).mid(0, 2), (QStringList {"Moderator", "Member"}));
        QVERIFY(!ids(roles).contains("Operator"));
    }
};

QUORVINA_TEST_MAIN(TestGroupRoles)
#include "tst_grouproles.moc"
