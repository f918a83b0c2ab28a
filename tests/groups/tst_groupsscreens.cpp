// The Groups tab in Ada's application against a real quorvina-server on loopback; Bob and Cleo
// are real signed-in users of the same server, each in an application of their own.

#include "AppFixture.h"
#include "QuickHelpers.h"
#include "QuorvinaTest.h"
#include "Screenshot.h"
#include "TextContrast.h"

#include "app/Application.h"
#include "friends/QRCode.h"
#include "groups/GroupsListController.h"
#include "model/GroupChannel.h"
#include "platform/cloud/Value.h"
#include "platform/Colors.h"
#include "platform/settings/DeviceSettings.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <optional>

using quorvina::AppServices;
using quorvina::DeviceSettings;
using quorvina::cloud::DocumentSnapshot;
using quorvina::cloud::FieldValue;
using quorvina::cloud::Result;
using quorvina::cloud::Value;
using quorvina::cloud::ValueList;
using quorvina::groups::GroupsListController;
using quorvina::model::GroupChannel;
using quorvina::test::findItem;
using quorvina::test::TestApp;
using quorvina::test::waitWrite;

namespace {

// Gray on the system background (the member counts, 3.3:1 on white) is the faintest text
// meant to be read here; white on green stays above 2.
constexpr double kMinimumContrast = 2.0;

const QString kJoined = QStringLiteral("✅ Successfully joined the group!");
const QString kFailed = QStringLiteral("❌ Invalid Link or Group does not exist.");

// Ada, whose application shows the screens, Bob and Cleo, and Dora, who belongs to no group.
struct People {
    quorvina::auth::test::TestServer server;
    std::unique_ptr<TestApp> ada;
    std::unique_ptr<TestApp> bob;
    std::unique_ptr<TestApp> cleo;
    std::unique_ptr<TestApp> dora;

    QString start()
    {
        if (QString error = server.start(); !error.isEmpty())
            return error;
        auto apps = quorvina::test::signedInApps(server, {"Ada", "Bob", "Cleo", "Dora"});
        if (apps.size() != 4)
            return QStringLiteral("not everyone signed in");
        ada = std::move(apps[0]);
        bob = std::move(apps[1]);
        cleo = std::move(apps[2]);
        dora = std::move(apps[3]);
        AppServices::setCurrent(&ada->services());
        return {};
    }

    // A group `who` makes through a controller of their own, with `joiners` joining it; its id.
    QString group(TestApp &who, const QString &name, const QList<TestApp *> &joiners = {})
    {
        GroupsListController controller(who.services());
        controller.fetchGroups();
        if (!controller.createGroup(name))
            return {};
        QString id;
        // An empty id tells the caller it never came.
        (void)QTest::qWaitFor(
            [&] {
                for (const GroupChannel &group : controller.groups()->groups()) {
                    if (group.name == name.trimmed())
                        id = group.id.value_or(QString());
                }
                return !id.isEmpty();
            },
            10000);
        for (TestApp *joiner : joiners) {
            if (!waitWrite([&](QObject *c, auto done) {
                    joiner->db()
                        .document("groups/" + id)
                        .update({{"members", FieldValue::arrayUnion({joiner->uid()})}}, c, done);
                }))
                return {};
        }
        return id;
    }
    QStringList members(const QString &id)
    {
        std::optional<Result<DocumentSnapshot>> result;
        QObject context;
        ada->db().document("groups/" + id).get(&context, [&](const auto &r) { result = r; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000) || !result->ok())
            return {QStringLiteral("(no answer)")};
        QStringList found;
        for (const Value &v : (*result)->value("members").toArray().value_or(ValueList()))
            found << v.toString().value_or(QString());
        return found;
    }
};

// The Groups tab of the current application, in a window as the application's.
struct Screen {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;

    QString open(QSize size = {420, 800})
    {
        quorvina::configureEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import Quorvina\nGroupsListView {}\n", QUrl("qrc:/groups.qml"));
        view.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!view)
            return component.errorString();
        return quorvina::test::showInWindow(window, view.get(), size);
    }

    QQuickItem *item(const QString &name) const { return findItem(window.contentItem(), name); }
    QObject *object(const char *name) const { return view->findChild<QObject *>(name); }
    QList<QQuickItem *> items(const QString &name) const
    {
        QList<QQuickItem *> found;
        QList<QQuickItem *> pending {window.contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem *next = pending.takeFirst();
            if (next->objectName() == name && next->isVisible())
                found << next;
            pending << next->childItems();
        }
        return found;
    }
    // The shown group row whose name is `name`.
    QQuickItem *row(const QString &name) const
    {
        for (QQuickItem *candidate : items("groupRow")) {
            if (candidate->property("name").toString() == name)
                return candidate;
        }
        return nullptr;
    }
    void tap(QQuickItem *target) { quorvina::test::tap(window, target); }
    // Types into the focused field as an input method would.
    void type(QQuickItem *field, const QString &text)
    {
        field->forceActiveFocus();
        QInputMethodEvent typing;
        typing.setCommitString(text);
        QCoreApplication::sendEvent(field, &typing);
    }
    GroupsListController *controller() const
    {
        return view->property("controller").value<GroupsListController *>();
    }
    int depth() const { return view->property("depth").toInt(); }
    QQuickItem *top() const { return view->property("currentItem").value<QQuickItem *>(); }
    bool settled() const { return !view->property("busy").toBool(); }
    bool opened(const char *name) const { return object(name)->property("opened").toBool(); }
    // Closed and gone, its exit transition over.
    bool closed(const char *name) const { return !object(name)->property("visible").toBool(); }
    // Whether the popup has finished its enter transition.
    bool shownFully(const char *name) const
    {
        return opened(name) && object(name)->property("opacity").toReal() == 1.0;
    }
    // Opens the "+" menu and picks an entry.
    void choose(const char *entry)
    {
        tap(item("groupsMenuButton"));
        QObject *menu = object("groupsMenu");
        QTRY_VERIFY(menu->property("opened").toBool());
        QVERIFY(QMetaObject::invokeMethod(item(entry), "triggered"));
        QVERIFY(QMetaObject::invokeMethod(menu, "close"));
    }
    QImage grab(const QString &name)
    {
        QTest::qWait(100);
        QImage frame = window.grabWindow();
        quorvina::test::saveScreenshot(frame, name);
        return frame;
    }
    // Once a listener of `app` opened now has its first event, the events sent before it to
    // that application's listeners have been handled.
    static void settle(TestApp &app)
    {
        bool seen = false;
        QObject context;
        auto probe = app.db()
                         .collection("groups")
                         .whereArrayContains("members", app.uid())
                         .addSnapshotListener(&context, [&seen](const auto &) { seen = true; });
        QTRY_VERIFY(seen);
        QCoreApplication::processEvents();
    }
    QString faintTexts(const QImage &frame)
    {
        const auto texts = quorvina::test::textContrasts(&window, frame);
        if (texts.isEmpty())
            return QStringLiteral("no text on screen");
        return quorvina::test::lowContrasts(texts, kMinimumContrast);
    }
};

} // namespace

class GroupsScreensTest : public QObject {
    Q_OBJECT

    People people;

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(people.start(), QString());
        // Ada's groups: one of each size, a name that looks like markup and a long one.
        QVERIFY(!people.group(*people.ada, "Hiking Club").isEmpty());
        QVERIFY(!people.group(*people.bob, "Book <b>club</b>", {people.ada.get()}).isEmpty());
        QVERIFY(!people
                     .group(*people.cleo, "Family 👨‍👩‍👧 家族",
                         {people.ada.get(), people.bob.get()})
                     .isEmpty());
        QVERIFY(
            !people
                 .group(*people.ada, "A group with a rather long name that does not fit on one row",
                     {people.cleo.get()})
                 .isEmpty());
    }

    void cleanupTestCase()
    {
        AppServices::setCurrent(nullptr);
        people.dora.reset();
        people.cleo.reset();
        people.bob.reset();
        people.ada.reset();
    }

    void init()
    {
        DeviceSettings::instance()->setAppTheme("system");
        AppServices::setCurrent(&people.ada->services());
    }

    // Without groups: the symbol and the two-line text in the middle; with them, a row per group
    // with its plain name and "%1 Members" for every count, one included.
    void listAndEmptyState_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("empty");
        for (const char *theme : {"light", "dark", "custom"}) {
            QTest::addRow("empty, %s", theme) << theme << true;
            QTest::addRow("groups, %s", theme) << theme << false;
        }
    }

    void listAndEmptyState()
    {
        QFETCH(QString, theme);
        QFETCH(bool, empty);
        DeviceSettings::instance()->setAppTheme(theme);
        if (empty)
            AppServices::setCurrent(&people.dora->services());
        Screen s;
        QCOMPARE(s.open(), QString());
        QCOMPARE(findItem(s.view.get(), "navigationTitle")->property("text").toString(),
            QStringLiteral("Groups"));
        if (empty) {
            Screen::settle(*people.dora);
            QVERIFY(s.item("groupsEmpty")->isVisible());
            QVERIFY(!s.item("groupsList")->isVisible());
            QCOMPARE(s.item("groupsEmptyText")->property("text").toString(),
                QStringLiteral("You have no groups yet.\nTap the + icon to create or scan a QR "
                               "code to join!"));
        } else {
            QTRY_COMPARE(s.items("groupRow").size(), 4);
            QVERIFY(!s.item("groupsEmpty")->isVisible());
            for (auto [name, count] :
                {std::pair("Hiking Club", "1 Members"), std::pair("Book <b>club</b>", "2 Members"),
                    std::pair("Family 👨‍👩‍👧 家族", "3 Members")}) {
                QQuickItem *row = s.row(name);
                QVERIFY2(row, name);
                auto *label = findItem(row, "groupName");
                QCOMPARE(label->property("text").toString(), QString::fromUtf8(name));
                QCOMPARE(label->property("textFormat").toInt(), int(Qt::PlainText));
                QCOMPARE(findItem(row, "groupMemberCount")->property("text").toString(),
                    QString::fromUtf8(count));
            }
        }
        const QImage frame
            = s.grab(QStringLiteral("groups-%1-%2").arg(empty ? "empty" : "list", theme));
        const QString faint = s.faintTexts(frame);
        QVERIFY2(faint.isEmpty(), qPrintable("too faint:\n" + faint));
    }

    // "Create": blanks close the dialog, write nothing and stay for the next opening; a name
    // with spaces around it is listed without them and the field is emptied; "Cancel" empties it.
    void createDialog()
    {
        Screen s;
        QCOMPARE(s.open(), QString());
        QTRY_VERIFY(s.row("Hiking Club"));
        const int before = s.controller()->groups()->count();

        s.choose("createGroupItem");
        QTRY_VERIFY(s.opened("createGroupAlert"));
        QCOMPARE(s.item("groupNameField")->property("placeholderText").toString(),
            QStringLiteral("Group Name"));
        s.type(s.item("groupNameField"), "   ");
        QVERIFY(QMetaObject::invokeMethod(s.item("createConfirm"), "clicked"));
        QTRY_VERIFY(s.closed("createGroupAlert"));
        QCOMPARE(s.view->property("showCreateGroup").toBool(), false);
        QCOMPARE(s.view->property("newGroupName").toString(), QStringLiteral("   "));

        s.choose("createGroupItem");
        QTRY_VERIFY(s.opened("createGroupAlert"));
        QCOMPARE(s.item("groupNameField")->property("text").toString(), QStringLiteral("   "));
        QVERIFY(QMetaObject::invokeMethod(s.item("createCancel"), "clicked"));
        QTRY_VERIFY(s.closed("createGroupAlert"));
        QCOMPARE(s.view->property("newGroupName").toString(), QString());

        s.choose("createGroupItem");
        QTRY_VERIFY(s.opened("createGroupAlert"));
        s.type(s.item("groupNameField"), "  Picnic  ");
        QVERIFY(QMetaObject::invokeMethod(s.item("createConfirm"), "clicked"));
        QTRY_VERIFY(s.row("Picnic"));
        QCOMPARE(s.controller()->groups()->count(), before + 1);
        QCOMPARE(s.view->property("newGroupName").toString(), QString());
        QCOMPARE(findItem(s.row("Picnic"), "groupMemberCount")->property("text").toString(),
            QStringLiteral("1 Members"));
    }

    // "Join" hands the text over and empties the field at once; the result dialog opens with the
    // outcome and "OK" closes it and clears the message. "Cancel" joins nothing.
    void joinDialog_data()
    {
        QTest::addColumn<QString>("text"); // {G}: Bob's new group
        QTest::addColumn<QString>("result");
        QTest::newRow("link with spaces") << "  quorvina://invite?type=group&id={G} " << kJoined;
        QTest::newRow("unknown id") << "nothing-here" << kFailed;
    }

    void joinDialog()
    {
        QFETCH(QString, text);
        QFETCH(QString, result);
        const QString id
            = people.group(*people.bob, QStringLiteral("Joinable %1").arg(QTest::currentDataTag()));
        QVERIFY(!id.isEmpty());
        Screen s;
        QCOMPARE(s.open(), QString());

        s.choose("joinLinkItem");
        QTRY_VERIFY(s.opened("joinGroupAlert"));
        s.type(s.item("joinLinkField"), QString(text).replace("{G}", id));
        QVERIFY(QMetaObject::invokeMethod(s.item("joinCancel"), "clicked"));
        QTRY_VERIFY(s.closed("joinGroupAlert"));
        QCOMPARE(s.view->property("joinLinkText").toString(), QString());

        s.choose("joinLinkItem");
        QTRY_VERIFY(s.opened("joinGroupAlert"));
        QCOMPARE(s.item("joinLinkField")->property("text").toString(), QString());
        s.type(s.item("joinLinkField"), QString(text).replace("{G}", id));
        QVERIFY(QMetaObject::invokeMethod(s.item("joinConfirm"), "clicked"));
        QCOMPARE(s.view->property("joinLinkText").toString(), QString());
        QTRY_VERIFY(s.opened("joinResultAlert"));
        QCOMPARE(s.item("joinResultMessage")->property("markdown").toString(), result);
        QCOMPARE(s.controller()->statusMessage(), result);
        if (result == kJoined) {
            QTRY_VERIFY(s.row(QStringLiteral("Joinable %1").arg(QTest::currentDataTag())));
            QCOMPARE(people.members(id), (QStringList {people.bob->uid(), people.ada->uid()}));
        } else {
            QCOMPARE(people.members(id), QStringList {people.bob->uid()});
        }
        QVERIFY(QMetaObject::invokeMethod(s.item("joinResultOk"), "clicked"));
        QTRY_VERIFY(s.closed("joinResultAlert"));
        QCOMPARE(s.controller()->statusMessage(), QString());
    }

    // The scanner sheet opens from the menu; a read code closes it and joins; closing it
    // without a read joins nothing.
    void scannerJoins()
    {
        const QString id = people.group(*people.cleo, "Scanned");
        QVERIFY(!id.isEmpty());
        QTemporaryDir dir;
        const QString file = dir.filePath("code.png");
        QImage scene(640, 480, QImage::Format_RGB32);
        scene.fill(Qt::white);
        {
            QPainter painter(&scene);
            painter.drawImage(QRect(170, 90, 300, 300),
                quorvina::friends::generateQRCode("quorvina://invite?type=group&id=" + id));
        }
        QVERIFY(scene.save(file));

        Screen s;
        QCOMPARE(s.open(), QString());
        QObject *sheet = s.object("scannerSheet");
        s.choose("scanCodeItem");
        QTRY_VERIFY(sheet->property("opened").toBool());
        QTRY_VERIFY(s.item("qrScannerView"));
        QVERIFY(findItem(s.item("qrScannerView"), "navigationClose")->isVisible());
        // Closed without a read: nothing.
        QVERIFY(QMetaObject::invokeMethod(sheet, "close"));
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QCOMPARE(s.view->property("showQRScanner").toBool(), false);
        QCOMPARE(s.controller()->statusMessage(), QString());

        s.choose("scanCodeItem");
        QTRY_VERIFY(sheet->property("opened").toBool());
        QTRY_VERIFY(s.item("qrScannerView"));
        s.item("qrScannerView")->setProperty("frameSource", QUrl::fromLocalFile(file));
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->property("visible").toBool(), 15000);
        QTRY_VERIFY(s.opened("joinResultAlert"));
        QCOMPARE(s.controller()->statusMessage(), kJoined);
        QCOMPARE(s.view->property("scannedCode").toString(), QString());
        QTRY_VERIFY(s.row("Scanned"));
    }

    // A row pushes that group's chat with the group's name; back pops it; the tab keeps its one
    // listener however often it comes back or is shown again.
    void rowOpensChat()
    {
        Screen s;
        QCOMPARE(s.open(), QString());
        QTRY_VERIFY(s.row("Book <b>club</b>"));
        QSignalSpy listening(s.controller(), &GroupsListController::listeningChanged);
        for (int i = 0; i < 5; ++i) {
            s.tap(s.row("Book <b>club</b>"));
            QTRY_COMPARE(s.depth(), 2);
            QTRY_VERIFY(s.settled());
            QCOMPARE(s.top()->objectName(), QStringLiteral("groupChatView"));
            auto *title = findItem(s.top(), "chatTitle");
            QCOMPARE(title->property("text").toString(), QStringLiteral("Book <b>club</b>"));
            QCOMPARE(title->property("textFormat").toInt(), int(Qt::PlainText));
            s.tap(findItem(s.top(), "navigationBack"));
            QTRY_COMPARE(s.depth(), 1);
            QTRY_VERIFY(s.settled());
            s.view->setVisible(false);
            s.view->setVisible(true);
        }
        QCOMPARE(listening.count(), 0);
        QVERIFY(s.controller()->listening());
    }

    // The create and join dialogs and the result dialog under each theme, their texts readable.
    void dialogScreenshots_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("dialog");
        for (const char *theme : {"light", "dark", "custom"})
            for (const char *dialog : {"create", "join", "result"})
                QTest::addRow("%s, %s", dialog, theme) << theme << dialog;
    }

    void dialogScreenshots()
    {
        QFETCH(QString, theme);
        QFETCH(QString, dialog);
        DeviceSettings::instance()->setAppTheme(theme);
        Screen s;
        QCOMPARE(s.open(), QString());
        QTRY_VERIFY(s.row("Hiking Club"));
        const char *alert = dialog == "create" ? "createGroupAlert"
            : dialog == "join"                 ? "joinGroupAlert"
                                               : "joinResultAlert";
        if (dialog == "create") {
            s.choose("createGroupItem");
        } else if (dialog == "join") {
            s.choose("joinLinkItem");
            QTRY_VERIFY(s.opened(alert));
            s.type(s.item("joinLinkField"), "quorvina://invite?type=group&id=abc");
        } else {
            s.controller()->joinGroup("no-such-group");
        }
        QTRY_VERIFY(s.shownFully(alert));
        s.grab(QStringLiteral("groups-%1-%2").arg(dialog, theme));
        // The dialog's own texts against its panel; the rows it covers are not meant to be read.
        s.item("groupsHome")->setVisible(false);
        const QImage frame = s.grab(QStringLiteral("groups-%1-%2-alone").arg(dialog, theme));
        const QString faint = s.faintTexts(frame);
        QVERIFY2(faint.isEmpty(), qPrintable("too faint:\n" + faint));
    }
};

QUORVINA_TEST_MAIN(GroupsScreensTest)
#include "tst_groupsscreens.moc"
