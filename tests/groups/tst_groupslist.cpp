// The Groups tab's controller against a real quorvina-server on loopback with three signed-in
// users, Ada, Bob and Cleo, each in an application of their own.

#include "AppFixture.h"
#include "ModelSignals.h"
#include "QuorvinaTest.h"

#include "app/AppState.h"
#include "app/InviteLinks.h"
#include "app/MainScreenInvites.h"
#include "friends/GroupListModel.h"
#include "groups/GroupsListController.h"
#include "model/GroupChannel.h"
#include "platform/cloud/Value.h"

#include <QSignalSpy>

#include <memory>
#include <optional>

using quorvina::AppState;
using quorvina::InviteLinkRouter;
using quorvina::MainScreenInvites;
using quorvina::cloud::DocumentSnapshot;
using quorvina::cloud::FieldValue;
using quorvina::cloud::QuerySnapshot;
using quorvina::cloud::Result;
using quorvina::cloud::Value;
using quorvina::cloud::ValueList;
using quorvina::cloud::ValueMap;
using quorvina::friends::GroupListModel;
using quorvina::groups::GroupsListController;
using quorvina::model::GroupChannel;
using quorvina::test::ModelSignals;
using quorvina::test::TestApp;
using quorvina::test::waitWrite;

namespace {

const QString kJoined = QStringLiteral("✅ Successfully joined the group!");
const QString kFailed = QStringLiteral("❌ Invalid Link or Group does not exist.");

QStringList texts(const ValueList &list)
{
    QStringList found;
    for (const Value &value : list)
        found << value.toString().value_or(QStringLiteral("(not a string)"));
    return found;
}

} // namespace

class TestGroupsList : public QObject {
    Q_OBJECT

private:
    quorvina::auth::test::TestServer server_;
    std::unique_ptr<TestApp> ada_;
    std::unique_ptr<TestApp> bob_;
    std::unique_ptr<TestApp> cleo_;
    std::unique_ptr<TestApp> nobody_; // never signed in

    TestApp &app(const QString &name)
    {
        return name == "bob" ? *bob_ : name == "cleo" ? *cleo_ : *ada_;
    }

    std::optional<DocumentSnapshot> read(const QString &path)
    {
        std::optional<Result<DocumentSnapshot>> result;
        QObject context;
        ada_->db().document(path).get(
            &context, [&result](const Result<DocumentSnapshot> &r) { result = r; });
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, 10000) || !result->ok())
            return std::nullopt;
        return result->value();
    }
    QStringList members(const QString &groupId)
    {
        const auto document = read(QStringLiteral("groups/") + groupId);
        if (!document || !document->exists())
            return {QStringLiteral("(no group)")};
        return texts(document->value("members").toArray().value_or(ValueList()));
    }
    // A group `who` makes through a controller of their own, once it is listed there; its id.
    QString makeGroup(const QString &who, const QString &name)
    {
        GroupsListController controller(app(who).services());
        controller.fetchGroups();
        if (!controller.createGroup(name))
            return {};
        QString id;
        // An empty id tells the caller it never came.
        (void)QTest::qWaitFor(
            [&] {
                for (const GroupChannel &group : controller.groups()->groups()) {
                    if (group.name == name)
                        id = group.id.value_or(QString());
                }
                return !id.isEmpty();
            },
            10000);
        return id;
    }
    bool leave(const QString &who, const QString &groupId)
    {
        return waitWrite([&](QObject *context, auto done) {
            app(who)
                .db()
                .document(QStringLiteral("groups/") + groupId)
                .update({{"members", FieldValue::arrayRemove({app(who).uid()})}}, context, done);
        });
    }
    // Once a listener of `who` opened now has its first event, every event sent before it to
    // their listeners has been handled.
    void settle(const QString &who)
    {
        bool seen = false;
        QObject context;
        auto probe = app(who)
                         .db()
                         .collection("groups")
                         .whereArrayContains("members", app(who).uid())
                         .addSnapshotListener(
                             &context, [&seen](const Result<QuerySnapshot> &) { seen = true; });
        QTRY_VERIFY(seen);
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        const QString error = server_.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto apps = quorvina::test::signedInApps(server_, {"Ada", "Bob", "Cleo"});
        QCOMPARE(int(apps.size()), 3);
        ada_ = std::move(apps[0]);
        bob_ = std::move(apps[1]);
        cleo_ = std::move(apps[2]);
        QVERIFY(ada_->uid() != bob_->uid() && bob_->uid() != cleo_->uid());
        nobody_ = std::make_unique<TestApp>(server_);
        QVERIFY(nobody_->waitRestored());
        QVERIFY(nobody_->uid().isEmpty());
    }

    void cleanupTestCase()
    {
        nobody_.reset();
        cleo_.reset();
        bob_.reset();
        ada_.reset();
    }

    // The stored group is the Part's document: the trimmed name, the creator as operator, only
    // member and only role entry, empty muted and pending lists, nothing else. A name of blanks
    // writes nothing and tells the dialog to keep its text.
    void createGroup_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // empty: nothing is written
        QTest::newRow("spaces only") << "   "
                                     << "";
        QTest::newRow("tabs and wide spaces") << "\t\u3000 \u00a0"
                                              << "";
        QTest::newRow("plain") << "Hikers"
                               << "Hikers";
        QTest::newRow("spaces around") << "  Book club \t"
                                       << "Book club";
        QTest::newRow("line break kept") << " Line\n"
                                         << "Line\n";
        QTest::newRow("markup is a name") << "<b>Bold</b>"
                                          << "<b>Bold</b>";
    }

    void createGroup()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        GroupsListController controller(ada_->services());
        controller.fetchGroups();
        QSignalSpy delivered(&controller, &GroupsListController::groupsDelivered);
        QVERIFY(delivered.wait());
        const int before = controller.groups()->count();

        QCOMPARE(controller.createGroup(typed), !stored.isEmpty());
        // A group made after it, to wait for when the call is to write nothing.
        const QString marker = QStringLiteral("after %1").arg(QTest::currentDataTag());
        QVERIFY(controller.createGroup(marker));
        auto listed = [&](const QString &name) {
            for (const GroupChannel &group : controller.groups()->groups()) {
                if (group.name == name)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY(listed(marker) && (stored.isEmpty() || listed(stored)));
        QCOMPARE(controller.groups()->count(), before + (stored.isEmpty() ? 1 : 2));
        if (stored.isEmpty())
            return;

        std::optional<GroupChannel> made;
        for (const GroupChannel &group : controller.groups()->groups()) {
            if (group.name == stored)
                made = group;
        }
        QVERIFY(made && made->id);
        const auto document = read(QStringLiteral("groups/") + *made->id);
        QVERIFY(document && document->exists());
        QStringList keys = document->fields().keys();
        keys.sort();
        QCOMPARE(keys,
            (QStringList {
                "members", "mutedUsers", "name", "operatorId", "pendingRequests", "roles"}));
        QCOMPARE(document->value("name").toString(), stored);
        QCOMPARE(document->value("operatorId").toString(), ada_->uid());
        QCOMPARE(members(*made->id), QStringList {ada_->uid()});
        QCOMPARE(document->value("roles"), Value(ValueMap {{ada_->uid(), "Operator"}}));
        QCOMPARE(document->value("mutedUsers"), Value(ValueMap {}));
        QCOMPARE(document->value("pendingRequests"), Value(ValueList {}));
        // A backend id: random, not the name.
        QVERIFY(made->id->size() >= 20);
    }

    // Bob joins Ada's group by whatever names it; Ada's list counts him at once. Texts that name
    // no usable id fail without reaching the server; an empty id does nothing at all.
    void joinGroup_data()
    {
        QTest::addColumn<QString>("text"); // {G}: the group's id, {B}: Bob's uid
        QTest::addColumn<QString>("status"); // empty: nothing happens
        // clang-format off
        QTest::newRow("by link") << "quorvina://invite?type=group&id={G}" << kJoined;
        QTest::newRow("by id") << "{G}" << kJoined;
        QTest::newRow("by id with spaces around") << " \t{G}  " << kJoined;
        QTest::newRow("by link with spaces around") << "  quorvina://invite?type=group&id={G}\t" << kJoined;
        QTest::newRow("id first of two") << "quorvina://invite?id={G}&id=other" << kJoined;
        QTest::newRow("friend link naming the group") << "quorvina://invite?type=friend&id={G}" << kJoined;
        QTest::newRow("friend link") << "quorvina://invite?type=friend&id={B}" << kFailed;
        QTest::newRow("id= without a query") << "id={G}" << kFailed;
        QTest::newRow("unknown id") << "no-such-group" << kFailed;
        QTest::newRow("slash") << "groups/{G}" << kFailed;
        QTest::newRow("decoded slash in link") << "quorvina://invite?type=group&id=a%2F{G}" << kFailed;
        QTest::newRow("dot dot") << ".." << kFailed;
        QTest::newRow("dot in link") << "quorvina://invite?type=group&id=." << kFailed;
        QTest::newRow("control character") << "{G}\u0001" << kFailed;
        QTest::newRow("decoded control character") << "quorvina://invite?id={G}%07" << kFailed;
        QTest::newRow("over 1,500 bytes") << QString(1501, QChar('g')) << kFailed;
        QTest::newRow("line break is no blank") << "{G}\n" << kFailed;
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blanks") << " \t " << "";
        QTest::newRow("empty id in link") << "quorvina://invite?type=group&id=" << "";
        // clang-format on
    }

    void joinGroup()
    {
        QFETCH(QString, text);
        QFETCH(QString, status);
        const QString id = makeGroup("ada", QStringLiteral("Join %1").arg(QTest::currentDataTag()));
        QVERIFY(!id.isEmpty());
        GroupsListController mine(ada_->services());
        mine.fetchGroups();
        QTRY_VERIFY(mine.groupById(id));
        GroupsListController bobs(bob_->services());
        bobs.fetchGroups();
        QSignalSpy changed(&bobs, &GroupsListController::statusMessageChanged);

        bobs.joinGroup(QString(text).replace("{G}", id).replace("{B}", bob_->uid()));
        if (status.isEmpty()) {
            // Nothing was sent: a join sent after it is the first to answer.
            bobs.joinGroup(id);
            QTRY_COMPARE(bobs.statusMessage(), kJoined);
            QCOMPARE(changed.count(), 1);
            return;
        }
        QTRY_COMPARE(bobs.statusMessage(), status);
        QCOMPARE(changed.count(), 1);
        if (status == kJoined) {
            QCOMPARE(members(id), (QStringList {ada_->uid(), bob_->uid()}));
            QTRY_VERIFY(bobs.groupById(id));
            QTRY_COMPARE(mine.groupById(id)->members.size(), 2);
        } else {
            QCOMPARE(members(id), QStringList {ada_->uid()});
            QVERIFY(!bobs.groupById(id));
        }
    }

    // Joining again changes nothing on the server and still says it worked; the dialog's
    // "OK" empties the message.
    void joinTwice()
    {
        const QString id = makeGroup("ada", "Twice");
        QVERIFY(!id.isEmpty());
        GroupsListController bobs(bob_->services());
        for (int i = 0; i < 2; ++i) {
            bobs.joinGroup(id);
            QTRY_COMPARE(bobs.statusMessage(), kJoined);
            QCOMPARE(members(id), (QStringList {ada_->uid(), bob_->uid()}));
            bobs.setStatusMessage({});
        }
    }

    // Ada's list follows the membership query alone: groups appear as she joins, counts change
    // as others join and leave, and a group goes when she leaves; each as the rows it changes.
    void liveListAndCounts()
    {
        const QString id = makeGroup("bob", "Bob's live group");
        QVERIFY(!id.isEmpty());
        GroupsListController mine(ada_->services());
        mine.fetchGroups();
        QSignalSpy delivered(&mine, &GroupsListController::groupsDelivered);
        QVERIFY(delivered.wait());
        QVERIFY(!mine.groupById(id));
        GroupListModel *model = mine.groups();
        ModelSignals seen;
        seen.watch(model);
        auto rowOf = [&]() -> int {
            for (int row = 0; row < model->count(); ++row) {
                if (model->data(model->index(row), GroupListModel::IdRole).toString() == id)
                    return row;
            }
            return -1;
        };
        auto countOf = [&]() -> int {
            const int row = rowOf();
            return row < 0
                ? 0
                : model->data(model->index(row), GroupListModel::MemberCountRole).toInt();
        };

        mine.joinGroup(id);
        QTRY_COMPARE(countOf(), 2);
        const QString row = QString::number(rowOf());
        QCOMPARE(model->data(model->index(rowOf()), GroupListModel::NameRole).toString(),
            QStringLiteral("Bob's live group"));
        GroupsListController(cleo_->services()).joinGroup(id);
        QTRY_COMPARE(countOf(), 3);
        QVERIFY(leave("cleo", id));
        QTRY_COMPARE(countOf(), 2);
        QVERIFY(leave("bob", id));
        QTRY_COMPARE(countOf(), 1);
        QVERIFY(leave("ada", id));
        QTRY_VERIFY(!mine.groupById(id));
        QCOMPARE(seen.seen,
            (QStringList {"insert " + row + "-" + row, "change " + row, "change " + row,
                "change " + row, "remove " + row + "-" + row}));
    }

    // However often the tab appears, it keeps the one listener it opened first.
    void oneListener()
    {
        GroupsListController mine(ada_->services());
        QSignalSpy listening(&mine, &GroupsListController::listeningChanged);
        QSignalSpy delivered(&mine, &GroupsListController::groupsDelivered);
        for (int i = 0; i < 10; ++i)
            mine.fetchGroups();
        QVERIFY(mine.listening());
        QCOMPARE(listening.count(), 1);
        QTRY_COMPARE(delivered.count(), 1);
        for (int i = 0; i < 10; ++i)
            mine.fetchGroups();
        QVERIFY(mine.createGroup("One listener"));
        QTRY_VERIFY(delivered.count() >= 2);
        settle("ada");
        QCOMPARE(delivered.count(), 2);
        QCOMPARE(listening.count(), 1);
    }

    // Signed out, the tab reads and writes nothing.
    void nobodySignedIn()
    {
        const QString id = makeGroup("ada", "Not for nobody");
        QVERIFY(!id.isEmpty());
        GroupsListController controller(nobody_->services());
        QCOMPARE(controller.currentUid(), QString());
        controller.fetchGroups();
        QVERIFY(!controller.listening());
        QCOMPARE(controller.createGroup("Nobody's"), false);
        controller.joinGroup(id);
        QCOMPARE(controller.statusMessage(), QString());
        QCOMPARE(members(id), QStringList {ada_->uid()});
    }

    // The tab's writes belong to the application: they land when the tab has gone at once.
    void writesOutliveTheTab()
    {
        const QString id = makeGroup("ada", "Outlived");
        QVERIFY(!id.isEmpty());
        {
            GroupsListController bobs(bob_->services());
            QVERIFY(bobs.createGroup("Made by a tab that went"));
            bobs.joinGroup(id);
        }
        GroupsListController bobs(bob_->services());
        bobs.fetchGroups();
        QTRY_VERIFY(bobs.groupById(id));
        QTRY_VERIFY([&] {
            for (const GroupChannel &group : bobs.groups()->groups()) {
                if (group.name == "Made by a tab that went")
                    return true;
            }
            return false;
        }());
    }

    // A group invite opened on the main screen still asks, then joins, and the tab lists it.
    void mainScreenInviteJoins()
    {
        const QString id = makeGroup("ada", "Invited <i>friends</i>");
        QVERIFY(!id.isEmpty());
        AppState state(nullptr);
        InviteLinkRouter router(&bob_->services(), state);
        MainScreenInvites mainScreen(bob_->services(), &router);
        GroupsListController bobs(bob_->services());
        bobs.fetchGroups();
        QSignalSpy handled(&router, &InviteLinkRouter::handled);
        router.open(QStringLiteral("quorvina://invite?type=group&id=") + id);
        QTRY_COMPARE(handled.count(), 1);
        QVERIFY(mainScreen.showJoinAlert());
        QCOMPARE(mainScreen.joinGroupName(), QStringLiteral("Invited <i>friends</i>"));
        mainScreen.setShowJoinAlert(false);
        mainScreen.joinGroup(mainScreen.joinGroupId());
        QTRY_VERIFY(bobs.groupById(id));
        QCOMPARE(members(id), (QStringList {ada_->uid(), bob_->uid()}));
        QVERIFY(!state.showInviteAlert());
    }
};

QUORVINA_TEST_MAIN(TestGroupsList)
#include "tst_groupslist.moc"
