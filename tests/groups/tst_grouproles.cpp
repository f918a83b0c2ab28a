// Role resolution and the role list of a group, as pure functions of the group document.

#include "QuorvinaTest.h"

#include "groups/GroupRoles.h"

using quorvina::model::CustomRole;
using quorvina::model::GroupChannel;

class TestGroupRoles : public QObject {
    Q_OBJECT

private slots:
    void builtIns()
    {
        QCOMPARE(quorvina::groups::builtInRole("Member").id, QStringLiteral("Member"));
    }
};

QUORVINA_TEST_MAIN(TestGroupRoles)
#include "tst_grouproles.moc"
