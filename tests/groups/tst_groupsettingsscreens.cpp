// The group settings screen, the role list and the role editor, and the Groups tab's code
// scanner, in the application of whoever is looking, against a real quorvina-server on loopback.
// Ada made the group "Trip" (its operator); Bob is its moderator, Cleo a member, and Dan holds
// whichever role a test gives him. Each screen is reached as a user reaches it: the Groups tab,
// a group's row, the chat's settings link.

#include "AppFixture.h"
#include "QuickHelpers.h"
#include "QuorvinaTest.h"
#include "Screenshot.h"
#include "TextContrast.h"

#include "app/Application.h"
#include "groups/GroupsListController.h"
#include "model/CustomRole.h"
#include "model/GroupChannel.h"
#include "platform/camera/CameraQRScanner.h"
#include "platform/camera/QRFrameDecoder.h"
#include "platform/cloud/Value.h"
#include "platform/Colors.h"
#include "platform/settings/DeviceSettings.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QPainter>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <qrencode.h>

#include <algorithm>
#include <memory>
#include <optional>

using quorvina::AppServices;
using quorvina::DeviceSettings;
using quorvina::camera::CameraQRScanner;
using quorvina::camera::CodeFormats;
using quorvina::cloud::DocumentSnapshot;
using quorvina::cloud::FieldValue;
using quorvina::cloud::Result;
using quorvina::cloud::Value;
using quorvina::cloud::ValueList;
using quorvina::cloud::ValueMap;
using quorvina::groups::GroupsListController;
using quorvina::model::CustomRole;
using quorvina::model::GroupChannel;
using quorvina::test::findItem;
using quorvina::test::TestApp;
using quorvina::test::waitWrite;

namespace {

// The platform's orange of the operator's label on a light card (1.97:1) is the faintest text
// meant to be read here.
constexpr double kMinimumContrast = 1.9;

// The status text the Groups tab's controller is expected to hold once the code handed back by the
// scanner sheet has been joined; scannerReadsBarcodes compares it after the join alert opens.
const QString kJoined = QStringLiteral("✅ Successfully joined the group!");
// Dan's username looks like markup and sorts after the capitals.
const QString kDanName = QStringLiteral("dan <b>the</b> man");

// A barcode of `text` as ZXing's writer makes it, on white with a quiet zone, `scale` pixels a
// module.
QImage barcode(ZXing::BarcodeFormat format, const QString &text, int width, int height)
{
    // The writer is asked for the given width and height, but the image below takes the matrix's
    // own size, one pixel per matrix cell, so the result need not match the request exactly.
    ZXing::MultiFormatWriter writer(format);
    writer.setMargin(10);
    // The writer takes a wide string, so the QString goes through std::wstring first.
    const ZXing::BitMatrix matrix = writer.encode(text.toStdWString(), width, height);
    // RGB32 with pure black and pure white cells gives the decoders full contrast and no alpha to
    // handle.
    QImage image(matrix.width(), matrix.height(), QImage::Format_RGB32);
    for (int y = 0; y < matrix.height(); ++y)
        for (int x = 0; x < matrix.width(); ++x)
            image.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

// A QR code of raw bytes (libqrencode's 8-bit mode), `module` pixels a module.
QImage binaryQRCode(const QByteArray &data, int module = 6)
{
    // Version 0 lets libqrencode pick the smallest symbol that holds the bytes at error correction
    // level M; the data goes in 8-bit mode, so bytes that are not text are kept as they are.
    QRcode *code = QRcode_encodeData(int(data.size()),
        reinterpret_cast<const unsigned char *>(data.constData()), 0, QR_ECLEVEL_M);
    // libqrencode returns null when the data cannot be encoded, for instance when it is too long
    // for any version; callers then get a null image.
    if (!code)
        return {};
    // Four modules of white on every side, the quiet zone QR readers look for around the symbol.
    const int quiet = 4;
    // Side in pixels: for a 21-module symbol at the default 6 pixels a module, (21 + 2 * 4) * 6 =
    // 174.
    const int side = (code->width + 2 * quiet) * module;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                painter.fillRect(
                    (x + quiet) * module, (y + quiet) * module, module, module, Qt::black);
    // The QRcode is freed here, once all of its cells have been read; the painter only draws into
    // the image and never keeps the code.
    QRcode_free(code);
    return image;
}

// `code` in the middle of a white camera picture.
QImage inPicture(const QImage &code, QSize size = {640, 480})
{
    // A plain white background around the code, as a camera frame of a code on paper would be.
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // The code is centred: a 300-pixel-wide image in the default 640 by 480 picture lands at x =
    // 170. A code larger than the picture gets negative offsets and is clipped.
    QPainter(&picture).drawImage(
        QPoint((size.width() - code.width()) / 2, (size.height() - code.height()) / 2), code);
    return picture;
}

// A 32 by 32 PNG of a single colour as a base64 data URL, the form in which a group's icon is
// written to the groupIcon field.
QString pngDataUrl(QColor colour)
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The PNG is written into the byte array through the buffer, so no file is involved.
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The four people, their group "Trip" and its custom roles.
struct People {
    // The loopback server every app signs in to; start() launches it before anything else.
    quorvina::auth::test::TestServer server;
    // Each person's app is owned here and lives across all test functions; cleanupTestCase
    // releases them.
    std::unique_ptr<TestApp> ada;
    std::unique_ptr<TestApp> bob;
    std::unique_ptr<TestApp> cleo;
    std::unique_ptr<TestApp> dan;
    // Trip's document id, filled by start(); empty until then or when the group could not be made.
    QString trip;
    // Trip's custom roles by name: Planner manages roles, Designer edits the group's info,
    // Greeter invites, Nobody may do nothing.
    QHash<QString, CustomRole> roles;

    // Any name other than "bob", "cleo" or "dan" gives Ada's app, so "ada" needs no case of its
    // own.
    TestApp &app(const QString &name)
    {
        return name == "bob" ? *bob : name == "cleo" ? *cleo : name == "dan" ? *dan : *ada;
    }

    // Builds the shared world in order: server, four signed-in apps, a user document for each,
    // Trip with three joiners, four custom roles, and Bob as Moderator. Returns the first
    // failure's message, or an empty string when every step worked.
    QString start()
    {
        if (QString error = server.start(); !error.isEmpty())
            return error;
        // signedInApps returns one app for each name in the order given, so indices 0 to 3 are
        // Ada, Bob, Cleo and Dan.
        auto apps = quorvina::test::signedInApps(server, {"Ada", "Bob", "Cleo", "Dan"});
        if (apps.size() != 4)
            return QStringLiteral("not everyone signed in");
        ada = std::move(apps[0]);
        bob = std::move(apps[1]);
        cleo = std::move(apps[2]);
        dan = std::move(apps[3]);
        // Each person writes their own users document with uid and username; Dan's username is the
        // markup-like kDanName, so the screens can be checked for plain text.
        for (auto [who, name] :
            {std::pair("ada", QStringLiteral("Ada")), std::pair("bob", QStringLiteral("Bob")),
                std::pair("cleo", QStringLiteral("Cleo")), std::pair("dan", kDanName)}) {
            TestApp &person = app(who);
            // waitWrite returns false when the write fails or does not finish, which stops start()
            // with that person's name.
            if (!waitWrite([&](QObject *c, auto done) {
                    person.db()
                        .document("users/" + person.uid())
                        .set({{"uid", person.uid()}, {"username", name}}, c, done);
                }))
                return QStringLiteral("no user document for ") + who;
        }
        // Bob, Cleo and Dan each add themselves to Trip's members after Ada creates it.
        trip = group("Trip", {bob.get(), cleo.get(), dan.get()});
        if (trip.isEmpty())
            return QStringLiteral("no group");
        // Each role gets at most one flag, so a test can give Dan exactly one permission by
        // choosing one role name.
        for (const QString &name : {"Planner", "Designer", "Greeter", "Nobody"}) {
            CustomRole role = CustomRole::create(name);
            role.canManageRoles = name == "Planner";
            role.canEditGroupInfo = name == "Designer";
            role.canInviteUsers = name == "Greeter";
            // Each role is written under its own id inside customRoles, so storing one never
            // overwrites another.
            if (!storeRole(trip, role))
                return QStringLiteral("no role ") + name;
            roles.insert(name, role);
        }
        // Bob's entry holds the built-in id "Moderator", not a custom role's id.
        return setRole(trip, "bob", "Moderator") ? QString() : QStringLiteral("no moderator");
    }

    // A group Ada makes through a Groups tab controller of her own, with `joiners` joining it.
    QString group(const QString &name, const QList<TestApp *> &joiners = {})
    {
        // A controller over Ada's services; fetchGroups is called before createGroup so the new
        // group can show up in controller.groups(), which the loop below polls.
        GroupsListController controller(ada->services());
        controller.fetchGroups();
        if (!controller.createGroup(name))
            return {};
        QString id;
        (void)QTest::qWaitFor(
            [&] {
                for (const GroupChannel &group : controller.groups()->groups()) {
                    if (group.name == name)
                        id = group.id.value_or(QString());
                }
                return !id.isEmpty();
            },
            10000);
        // Each joiner writes from their own app, adding only their uid through arrayUnion, so a
        // repeated join leaves the members array unchanged; any failed join makes the whole call
        // return an empty id.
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
    // Ada's update of one group's fields, keyed by dotted paths of safe ids.
    bool update(const QString &groupId, const ValueMap &fields)
    {
        // Every update goes through Ada's app, as the group's operator.
        return waitWrite([&](QObject *c, auto done) {
            ada->db().document("groups/" + groupId).update(fields, c, done);
        });
    }
    bool storeRole(const QString &groupId, const CustomRole &role)
    {
        // The dotted key "customRoles.<id>" replaces only that one entry of the map, leaving other
        // roles and fields as they are.
        return update(groupId, {{"customRoles." + role.id, Value(role.encode())}});
    }
    // Stores `roleId` for `who`; "" removes the entry.
    bool setRole(const QString &groupId, const QString &who, const QString &roleId)
    {
        // An empty roleId deletes the member's key, which the screens show as Member; any other
        // value is stored as given, built-in id or custom id alike.
        const Value value = roleId.isEmpty() ? FieldValue::deleteField() : Value(roleId);
        return update(groupId, {{"roles." + app(who).uid(), value}});
    }
    std::optional<DocumentSnapshot> read(const QString &groupId)
    {
        // The result arrives through a callback tied to `context`; the wait gives it 10 seconds.
        std::optional<Result<DocumentSnapshot>> result;
        QObject context;
        ada->db().document("groups/" + groupId).get(&context, [&](const auto &r) { result = r; });
        // A timeout or an error result both give nullopt, so callers cannot tell them apart.
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000) || !result->ok())
            return std::nullopt;
        // The outer star opens the optional, the inner one takes the snapshot out of the Result.
        return **result;
    }
    ValueMap storedRoles(const QString &groupId)
    {
        const auto snapshot = read(groupId);
        // An unreadable document or a missing customRoles field both give an empty map, so "no
        // roles stored" and "could not read" look alike here.
        return snapshot ? snapshot->value("customRoles").toMap().value_or(ValueMap()) : ValueMap();
    }
    QStringList members(const QString &groupId)
    {
        QStringList found;
        if (const auto snapshot = read(groupId)) {
            // Members are uids; a non-string entry becomes an empty string rather than being
            // skipped.
            for (const Value &v : snapshot->value("members").toArray().value_or(ValueList()))
                found << v.toString().value_or(QString());
        }
        return found;
    }
};

// The Groups tab of the current application in a window, from which the settings are opened.
struct Screen {
    // Members are destroyed in reverse order: the view first, then the window, then the engine
    // that created it.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;

    // The Groups tab is built from inline QML; the qrc URL only gives the component a base URL,
    // nothing is loaded from it. Returns an empty string on success, otherwise the component's or
    // the window's error.
    QString open(QSize size = {420, 860})
    {
        quorvina::configureEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import Quorvina\nGroupsListView {}\n", QUrl("qrc:/groups.qml"));
        view.reset(qobject_cast<QQuickItem *>(component.create()));
        // A failed create leaves view null and reports the QML errors.
        if (!view)
            return component.errorString();
        // showInWindow returns an error message, empty when the view was shown.
        return quorvina::test::showInWindow(window, view.get(), size);
    }
    // The tab, the group's chat, then its settings; empty when all went as a user sees it.
    QString openSettings(const QString &groupName, QSize size = {420, 860})
    {
        // Each step waits for the stack to reach its depth and finish its transition: 2 for the
        // chat, 3 for settings.
        if (QString error = open(size); !error.isEmpty())
            return error;
        // The tab's rows lie beyond the window once Ada has many groups: the row's action.
        QString groupId;
        // The view's own controller, so the id is looked up in exactly the list the tab shows.
        auto *controller = view->property("controller").value<GroupsListController *>();
        (void)QTest::qWaitFor(
            [&] {
                for (const GroupChannel &group : controller->groups()->groups()) {
                    if (group.name == groupName)
                        groupId = group.id.value_or(QString());
                }
                return !groupId.isEmpty();
            },
            10000);
        if (groupId.isEmpty())
            return QStringLiteral("not listed: ") + groupName;
        // openChat is invoked with the id rather than tapping the row, because the row may be
        // scrolled out of the window.
        QMetaObject::invokeMethod(view.get(), "openChat", Q_ARG(QString, groupId));
        if (!QTest::qWaitFor([&] { return depth() == 2 && settled(); }))
            return QStringLiteral("no chat");
        // From here on the path is the user's: the chat page's settings link is tapped.
        tap(findItem(top(), "settingsLink"));
        if (!QTest::qWaitFor([&] { return depth() == 3 && settled(); }))
            return QStringLiteral("no settings");
        // A depth of 3 alone could be some other page; the object name proves the settings screen
        // was pushed.
        if (top()->objectName() != QLatin1String("groupSettingsView"))
            return QStringLiteral("pushed ") + top()->objectName();
        return {};
    }
    // Settings, then the role list.
    QString openRoles(const QString &groupName)
    {
        // Role management only appears for a viewer with canManageRoles, so this fails for anyone
        // else with "no role management".
        if (QString error = openSettings(groupName); !error.isEmpty())
            return error;
        if (!QTest::qWaitFor([&] { return shown("manageRolesRow"); }))
            return QStringLiteral("no role management");
        tap(item("manageRolesRow"));
        // The role list is the fourth page on the stack.
        if (!QTest::qWaitFor([&] { return depth() == 4 && settled(); }))
            return QStringLiteral("no role list");
        return top()->objectName() == QLatin1String("roleListView")
            ? QString()
            : QStringLiteral("pushed ") + top()->objectName();
    }
    // Settings, the role list, then the editor of the role named `name`.
    QString openEditor(const QString &groupName, const QString &name)
    {
        // The editor is reached by tapping the row's face, the part that also takes the swipe, and
        // becomes the fifth page.
        if (QString error = openRoles(groupName); !error.isEmpty())
            return error;
        if (!QTest::qWaitFor([&] { return roleRow(name) != nullptr; }))
            return QStringLiteral("no role row ") + name;
        tap(findItem(roleRow(name), "roleRowFace"));
        if (!QTest::qWaitFor([&] { return depth() == 5 && settled(); }))
            return QStringLiteral("no editor");
        return top()->objectName() == QLatin1String("roleEditView")
            ? QString()
            : QStringLiteral("pushed ") + top()->objectName();
    }

    // A visible match, topmost on screen, is preferred; otherwise findItem searches the top page
    // and may return a hidden item.
    QQuickItem *item(const QString &name) const
    {
        const auto found = items(name);
        return found.isEmpty() ? findItem(top(), name) : found.constFirst();
    }
    // True only for visible items reached through visible ancestors, since items() skips hidden
    // subtrees.
    bool shown(const QString &name) const { return !items(name).isEmpty(); }
    // Any QObject child of the top page, not only items, and whether visible or not.
    QObject *object(const char *name) const { return top()->findChild<QObject *>(name); }
    // The visible items named `name` on the top page and in the popups, in the order they
    // stand from top to bottom.
    QList<QQuickItem *> items(const QString &name) const
    {
        QList<QQuickItem *> found;
        // Breadth-first walk from the window's content item, so it covers everything under it, not
        // only the top page.
        QList<QQuickItem *> pending {window.contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem *next = pending.takeFirst();
            // A hidden item is skipped together with all of its children.
            if (!next->isVisible())
                continue;
            if (next->objectName() == name)
                found << next;
            pending << next->childItems();
        }
        // stable_sort keeps the walk's order for items at the same height.
        std::stable_sort(found.begin(), found.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        return found;
    }
    // Matches on the row's name property, not on its object name, which is "groupRow" for every
    // row.
    QQuickItem *row(const QString &name) const
    {
        for (QQuickItem *candidate : items("groupRow")) {
            if (candidate->property("name").toString() == name)
                return candidate;
        }
        return nullptr;
    }
    QQuickItem *memberRow(const QString &username) const
    {
        for (QQuickItem *candidate : items("memberRow")) {
            if (candidate->property("username").toString() == username)
                return candidate;
        }
        return nullptr;
    }
    // Usernames in on-screen order, top to bottom, because items() sorts by scene y.
    QStringList memberNames() const
    {
        QStringList names;
        for (QQuickItem *candidate : items("memberRow"))
            names << candidate->property("username").toString();
        return names;
    }
    QQuickItem *roleRow(const QString &name) const
    {
        for (QQuickItem *candidate : items("roleRow")) {
            if (candidate->property("name").toString() == name)
                return candidate;
        }
        return nullptr;
    }
    QStringList roleNames() const
    {
        QStringList names;
        for (QQuickItem *candidate : items("roleRow"))
            names << candidate->property("name").toString();
        return names;
    }
    void tap(QQuickItem *target) { quorvina::test::tap(window, target); }
    // A drag from the row's trailing edge towards its leading edge, as a swipe.
    void swipe(QQuickItem *target)
    {
        // The press starts 10 pixels inside the trailing edge, halfway down, so it lands on the
        // row and not beside it.
        const QPointF start = target->mapToScene({target->width() - 10, target->height() / 2});
        QTest::mousePress(&window, Qt::LeftButton, {}, start.toPoint());
        // Twenty moves of 10 pixels, 5 milliseconds apart, carry the pointer 200 pixels left, so
        // the control sees a gradual drag and not a jump.
        for (int dx = 10; dx <= 200; dx += 10)
            QTest::mouseMove(&window, (start - QPointF(dx, 0)).toPoint(), 5);
        QTest::mouseRelease(&window, Qt::LeftButton, {}, (start - QPointF(200, 0)).toPoint());
    }
    // Types into the field as an input method would, one edit per call.
    void type(QQuickItem *field, const QString &text)
    {
        // The field must have focus to take input method events.
        field->forceActiveFocus();
        QInputMethodEvent typing;
        // A commit string inserts the whole text at the cursor as one edit, which the editor test
        // counts as one write per call.
        typing.setCommitString(text);
        QCoreApplication::sendEvent(field, &typing);
    }
    // Stack depth: 1 is the tab, 2 the chat, 3 settings, 4 the role list or code page, 5 the
    // editor.
    int depth() const { return view->property("depth").toInt(); }
    QQuickItem *top() const { return view->property("currentItem").value<QQuickItem *>(); }
    // busy is true while the stack animates, so settled() is false during a push or pop.
    bool settled() const { return !view->property("busy").toBool(); }
    QObject *popup(const char *name) const
    {
        // The loop body runs once at most, for the top page; a name not found there is looked up
        // in the whole view.
        for (QQuickItem *page = top(); page; page = nullptr) {
            if (QObject *found = page->findChild<QObject *>(name))
                return found;
        }
        return view->findChild<QObject *>(name);
    }
    // opened reports a popup that has finished opening.
    bool opened(const char *name) const { return popup(name)->property("opened").toBool(); }
    // visible stays true during a closing transition, so closed() holds only once the popup is
    // fully hidden.
    bool closed(const char *name) const { return !popup(name)->property("visible").toBool(); }
    QImage grab(const QString &name)
    {
        // A short wait so pending frames and animations have been rendered before grabbing.
        QTest::qWait(150);
        QImage frame = window.grabWindow();
        // Each grab is also saved as a screenshot under the given name.
        quorvina::test::saveScreenshot(frame, name);
        return frame;
    }
    QString faintTexts(const QImage &frame)
    {
        // Finds each text on screen and its contrast in the grabbed frame.
        const auto texts = quorvina::test::textContrasts(&window, frame);
        // A frame with no text is reported as a failure too, since an empty result must mean that
        // every text was checked and passed.
        if (texts.isEmpty())
            return QStringLiteral("no text on screen");
        // Texts below kMinimumContrast come back as a report; an empty string means none.
        return quorvina::test::lowContrasts(texts, kMinimumContrast);
    }
};

QColor colourOf(QQuickItem *item, const char *property = "color")
{
    // Reads a colour-typed property, "color" unless another name is given, such as a switch's
    // "tint".
    return item->property(property).value<QColor>();
}

} // namespace

// One People is shared by every test function, so each test either uses fresh groups or returns
// Trip to a known state with resetTrip.
class GroupSettingsScreensTest : public QObject {
    Q_OBJECT

    People people;

    // Trip with Dan holding `roleId` ("" for none) and no stored copy of the Moderator.
    bool resetTrip(const QString &danRole = {})
    {
        // Dan's entry is set or, with "", removed, and any stored Moderator copy is deleted so the
        // built-in Moderator applies; if the first write fails the second is not tried.
        return people.setRole(people.trip, "dan", danRole)
            && people.update(people.trip, {{"customRoles.Moderator", FieldValue::deleteField()}});
    }

private slots:
    void initTestCase()
    {
        // A fixed locale so the texts compared below do not depend on the machine the tests run
        // on.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // start() returns an empty string only when every setup step worked.
        QCOMPARE(people.start(), QString());
    }

    void cleanupTestCase()
    {
        // The current services are cleared before the apps that own them are destroyed, so nothing
        // is left pointing at a deleted app.
        AppServices::setCurrent(nullptr);
        people.dan.reset();
        people.cleo.reset();
        people.bob.reset();
        people.ada.reset();
    }

    void init()
    {
        // Each test starts in the system theme; screenshots changes it for its own rows.
        DeviceSettings::instance()->setAppTheme("system");
        // Ada is the viewer unless a test switches to someone else.
        AppServices::setCurrent(&people.ada->services());
    }

    // Each control shows exactly for the roles whose flag it needs: the icon picker with
    // canEditGroupInfo, "QR Code & Link" with canInviteUsers, "Role Management" and the role
    // menus with canManageRoles (never on the operator's row, also on one's own); the last row
    // deletes for the operator and leaves for everyone else.
    void controlsByRole_data()
    {
        QTest::addColumn<QString>("viewer");
        // "" removes Dan's entry, leaving him a Member.
        QTest::addColumn<QString>("danRole"); // a built-in id or a custom role's name
        QTest::addColumn<bool>("icon");
        QTest::addColumn<bool>("invite");
        QTest::addColumn<bool>("manage");
        QTest::addColumn<QString>("action");
        const QString leave = QStringLiteral("Leave Group");
        // Ada sees every control and is the only one offered deletion; as the data reads, Bob and
        // Cleo both get invitation but neither icon editing nor role management.
        QTest::newRow("operator") << "ada"
                                  << "" << true << true << true << "Delete Group";
        QTest::newRow("moderator") << "bob"
                                   << "" << false << true << false << leave;
        QTest::newRow("member") << "cleo"
                                << "" << false << true << false << leave;
        QTest::newRow("custom, canManageRoles") << "dan"
                                                << "Planner" << false << false << true << leave;
        QTest::newRow("custom, canEditGroupInfo") << "dan"
                                                  << "Designer" << true << false << false << leave;
        QTest::newRow("custom, canInviteUsers") << "dan"
                                                << "Greeter" << false << true << false << leave;
        QTest::newRow("custom, no flags") << "dan"
                                          << "Nobody" << false << false << false << leave;
    }

    void controlsByRole()
    {
        QFETCH(QString, viewer);
        QFETCH(QString, danRole);
        QFETCH(bool, icon);
        QFETCH(bool, invite);
        QFETCH(bool, manage);
        QFETCH(QString, action);
        // Custom role names are mapped to their stored ids; anything else, here only "", is stored
        // as given.
        QVERIFY(resetTrip(people.roles.contains(danRole) ? people.roles[danRole].id : danRole));
        // The screen is opened in the viewer's app, so what it shows depends on that person's
        // role.
        AppServices::setCurrent(&people.app(viewer).services());
        Screen s;
        QCOMPARE(s.openSettings("Trip"), QString());
        QCOMPARE(findItem(s.top(), "navigationTitle")->property("text").toString(),
            QStringLiteral("Group Settings"));
        // The markup-like name sorts last, after the capitalised names.
        QTRY_COMPARE(s.memberNames(), (QStringList {"Ada", "Bob", "Cleo", kDanName}));
        // The header counts members: four in Trip.
        QTRY_COMPARE(
            findItem(s.item("membersSection"), "sectionHeader")->property("text").toString(),
            QStringLiteral("MEMBERS (4)"));
        QTRY_COMPARE(s.shown("iconPicker"), icon);
        QCOMPARE(s.shown("qrCodeRow"), invite);
        QCOMPARE(s.shown("roleManagementSection"), manage);
        QCOMPARE(s.shown("manageRolesRow"), manage);
        // Every row is checked: the role menu shows only for a viewer who manages roles, and never
        // on Ada's row, while each name is set as plain text so Dan's markup stays literal.
        for (const QString &name : s.memberNames()) {
            QQuickItem *row = s.memberRow(name);
            auto *menu = findItem(row, "roleMenuButton");
            QCOMPARE(menu->isVisible(), manage && name != "Ada");
            QCOMPARE(
                findItem(row, "memberName")->property("textFormat").toInt(), int(Qt::PlainText));
        }
        QCOMPARE(findItem(s.top(), "leaveOrDeleteButton")->property("text").toString(), action);
        // Dan's entry is cleared again for the tests that follow.
        QVERIFY(resetTrip());
    }

    // A row's label: "Operator" in orange for the operator whatever `roles` stores for them;
    // else the stored role's name, else the stored id itself, in blue.
    void roleLabels_data()
    {
        QTest::addColumn<QString>("who");
        // A raw id that matches no stored role shows as the id itself.
        QTest::addColumn<QString>("stored"); // "" none, a custom role's name, or a raw id
        QTest::addColumn<QString>("moderatorCopy"); // the stored Moderator's name, "" none
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("orange");
        QTest::newRow("no entry") << "dan"
                                  << ""
                                  << ""
                                  << "Member" << false;
        QTest::newRow("Member stored") << "dan"
                                       << "Member"
                                       << ""
                                       << "Member" << false;
        QTest::newRow("Moderator, no copy") << "dan"
                                            << "Moderator"
                                            << ""
                                            << "Moderator" << false;
        // A stored copy under the id "Moderator" renames the built-in role on every row that holds
        // it.
        QTest::newRow("Moderator, stored copy") << "dan"
                                                << "Moderator"
                                                << "Mod Squad"
                                                << "Mod Squad" << false;
        QTest::newRow("custom role") << "dan"
                                     << "Planner"
                                     << ""
                                     << "Planner" << false;
        // This id is stored for Dan but matches no custom role, so the label falls back to the id.
        QTest::newRow("deleted custom role") << "dan"
                                             << "0B5E2D1C-7A3F-4E21-9C8D-00000000DEAD"
                                             << ""
                                             << "0B5E2D1C-7A3F-4E21-9C8D-00000000DEAD" << false;
        // Ada's entry says Moderator, yet the operator's label wins.
        QTest::newRow("operator with another id") << "ada"
                                                  << "Moderator"
                                                  << ""
                                                  << "Operator" << true;
    }

    void roleLabels()
    {
        QFETCH(QString, who);
        QFETCH(QString, stored);
        QFETCH(QString, moderatorCopy);
        QFETCH(QString, label);
        QFETCH(bool, orange);
        QVERIFY(resetTrip());
        // Custom role names are mapped to their ids; "Member", "Moderator" and the raw id are
        // stored as written, and "" removes the entry.
        QVERIFY(people.setRole(
            people.trip, who, people.roles.contains(stored) ? people.roles[stored].id : stored));
        if (!moderatorCopy.isEmpty()) {
            // A copy of the built-in role: a fresh role whose id is replaced by "Moderator", so
            // storeRole writes it under customRoles.Moderator.
            CustomRole copy = CustomRole::create(moderatorCopy);
            copy.id = QStringLiteral("Moderator");
            QVERIFY(people.storeRole(people.trip, copy));
        }
        // Cleo views the screen, so the labels are what a plain member sees.
        AppServices::setCurrent(&people.cleo->services());
        Screen s;
        QCOMPARE(s.openSettings("Trip"), QString());
        const QString name = who == "ada" ? QStringLiteral("Ada") : kDanName;
        QTRY_VERIFY(s.memberRow(name));
        auto *role = findItem(s.memberRow(name), "memberRole");
        QTRY_COMPARE(role->property("text").toString(), label);
        QCOMPARE(role->property("textFormat").toInt(), int(Qt::PlainText));
        // The system theme may resolve to either palette, so both the light and the dark colour
        // are accepted.
        const auto &colours = quorvina::Colors::set(false);
        const auto &darkColours = quorvina::Colors::set(true);
        const QColor shown = colourOf(role);
        if (orange)
            QVERIFY(shown == colours.orange || shown == darkColours.orange);
        else
            QVERIFY(shown == colours.blue || shown == darkColours.blue);
        // Ada's entry is removed again, since resetTrip only touches Dan's.
        if (who == "ada")
            QVERIFY(people.update(
                people.trip, {{"roles." + people.ada->uid(), FieldValue::deleteField()}}));
        QVERIFY(resetTrip());
    }

    // The role menu offers the assignable roles in list order, names as plain text; a choice
    // stores the role, "Member" removes the entry, and the row's label follows the listener.
    void roleMenuAssigns()
    {
        // Ada, the operator, opens the menu on Dan's row; each round starts from the role the
        // previous one left.
        QVERIFY(resetTrip());
        Screen s;
        QCOMPARE(s.openSettings("Trip"), QString());
        QTRY_VERIFY(s.memberRow(kDanName));
        // The rounds go Greeter, then Moderator, then Member, each with the label expected on the
        // row afterwards.
        for (auto [choice, expected] : {std::pair("Greeter", "Greeter"),
                 std::pair("Moderator", "Moderator"), std::pair("Member", "Member")}) {
            s.tap(findItem(s.memberRow(kDanName), "roleMenuButton"));
            QTRY_VERIFY(s.shown("roleMenuEntry"));
            QStringList offered;
            QQuickItem *entry = nullptr;
            for (QQuickItem *candidate : s.items("roleMenuEntry")) {
                offered << candidate->property("text").toString();
                if (candidate->property("text").toString() == choice)
                    entry = candidate;
            }
            // Moderator and Member come first, then the custom roles by name; Operator is never
            // offered.
            QCOMPARE(offered,
                (QStringList {"Moderator", "Member", "Designer", "Greeter", "Nobody", "Planner"}));
            QVERIFY(entry);
            // Invoking triggered emits the entry's signal as choosing it would.
            QVERIFY(QMetaObject::invokeMethod(entry, "triggered"));
            QTRY_COMPARE(findItem(s.memberRow(kDanName), "memberRole")->property("text").toString(),
                QString::fromUtf8(expected));
            const auto snapshot = people.read(people.trip);
            QVERIFY(snapshot);
            const QString key = "roles." + people.dan->uid();
            // Member removes Dan's key; Greeter stores its custom id and Moderator the literal id
            // "Moderator".
            if (QLatin1String(choice) == "Member")
                QVERIFY(!snapshot->contains(key));
            else
                QCOMPARE(snapshot->value(key).toString().value_or(QString()),
                    QLatin1String(choice) == "Greeter" ? people.roles["Greeter"].id
                                                       : QStringLiteral("Moderator"));
            // The menu must be gone before the next round opens it again.
            QTRY_VERIFY(!s.shown("roleMenuEntry"));
        }
    }

    // A row opens that member's profile in a sheet whose "Close" dismisses it; "QR Code & Link"
    // pushes the group's code with its id and "group", and back returns.
    void rowOpensProfileAndCode()
    {
        // Cleo, a member, has the "QR Code & Link" row, as controlsByRole expects.
        AppServices::setCurrent(&people.cleo->services());
        Screen s;
        QCOMPARE(s.openSettings("Trip"), QString());
        QTRY_VERIFY(s.memberRow("Bob"));
        s.tap(findItem(s.memberRow("Bob"), "memberTap"));
        // The profile sheet is a popup on the settings page, not a pushed page, so the stack stays
        // at depth 3.
        QObject *sheet = s.popup("profileSheet");
        QTRY_VERIFY(sheet->property("opened").toBool());
        // The sheet holds its own stack; its current item is the profile page.
        auto *stack = sheet->property("stack").value<QQuickItem *>();
        auto *profile = stack->property("currentItem").value<QQuickItem *>();
        QVERIFY(profile);
        QCOMPARE(profile->property("targetUid").toString(), people.bob->uid());
        auto *close = findItem(profile, "navigationClose");
        QVERIFY(close && close->isVisible());
        s.tap(close);
        QTRY_VERIFY(!sheet->property("visible").toBool());
        // Closing the sheet left the settings screen where it was.
        QCOMPARE(s.depth(), 3);

        // The code page is pushed onto the main stack, to depth 4.
        s.tap(s.item("qrCodeRow"));
        QTRY_COMPARE(s.depth(), 4);
        QTRY_VERIFY(s.settled());
        QCOMPARE(s.top()->objectName(), QStringLiteral("qrCodeView"));
        // The page's uid is Trip's group id and its type is "group".
        QCOMPARE(s.top()->property("uid").toString(), people.trip);
        QCOMPARE(s.top()->property("type").toString(), QStringLiteral("group"));
        s.tap(findItem(s.top(), "navigationBack"));
        QTRY_COMPARE(s.depth(), 3);
    }

    // The icon: a data URL (either prefix, wherever it stands) shows the picture; damaged
    // base64 the stretched symbol; no icon or a web address the gray placeholder.
    void icon_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("shows"); // "picture", "fallback" or "placeholder"
        const QString png = pngDataUrl(Qt::darkCyan);
        // The base64 payload alone, everything after the first comma.
        const QString base64 = png.mid(png.indexOf(',') + 1);
        QTest::newRow("png data URL") << png << "picture";
        // Two prefixes in a row, as the data expects, still show the picture.
        QTest::newRow("both prefixes")
            << "data:image/png;base64,data:image/jpeg;base64," + base64 << "picture";
        // A space after the first eight characters damages the base64, which should show the
        // fallback symbol.
        QTest::newRow("damaged base64")
            << "data:image/png;base64," + base64.left(8) + " " + base64.mid(8) << "fallback";
        QTest::newRow("web address") << "https://example.com/icon.png"
                                     << "placeholder";
        QTest::newRow("none") << ""
                              << "placeholder";
    }

    void icon()
    {
        QFETCH(QString, icon);
        QFETCH(QString, shows);
        // Each data row gets a new group named after its tag, so no row sees another's icon.
        const QString name = QStringLiteral("Icon %1").arg(QTest::currentDataTag());
        const QString id = people.group(name);
        QVERIFY(!id.isEmpty());
        // The "none" row writes no groupIcon field at all.
        if (!icon.isEmpty())
            QVERIFY(people.update(id, {{"groupIcon", Value(icon)}}));
        Screen s;
        QCOMPARE(s.openSettings(name), QString());
        // The gray placeholder and the group icon exclude each other; within the icon, the picture
        // and the fallback symbol, named "placeholder", exclude each other too.
        QTRY_COMPARE(s.shown("iconPlaceholder"), shows == "placeholder");
        QCOMPARE(s.shown("groupIcon"), shows != "placeholder");
        if (shows != "placeholder") {
            QTRY_COMPARE(s.shown("picture"), shows == "picture");
            QCOMPARE(s.shown("placeholder"), shows == "fallback");
        }
        // No loading spinner is left once the icon has settled.
        QVERIFY(!s.shown("iconSpinner"));
    }

    // "Confirm" leaves (or, for the operator, deletes) and pops only the settings screen;
    // "Cancel" changes nothing; a refused write keeps the screen and says why.
    void leaveOrDelete_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("deletedFirst");
        QTest::newRow("member leaves") << "cleo" << true << false;
        QTest::newRow("member cancels") << "cleo" << false << false;
        QTest::newRow("operator deletes") << "ada" << true << false;
        QTest::newRow("operator cancels") << "ada" << false << false;
        // Ada deletes the group while Cleo's alert is open, so Cleo's confirmed leave is refused.
        QTest::newRow("refused: the group is gone") << "cleo" << true << true;
    }

    void leaveOrDelete()
    {
        QFETCH(QString, who);
        QFETCH(bool, confirm);
        QFETCH(bool, deletedFirst);
        const QString name = QStringLiteral("Leave %1").arg(QTest::currentDataTag());
        // A group per row with Cleo joined, so the member rows read Ada and Cleo.
        const QString id = people.group(name, {people.cleo.get()});
        QVERIFY(!id.isEmpty());
        AppServices::setCurrent(&people.app(who).services());
        Screen s;
        QCOMPARE(s.openSettings(name), QString());
        QTRY_COMPARE(s.memberNames(), (QStringList {"Ada", "Cleo"}));
        const QString title = who == "ada" ? "Delete Group" : "Leave Group";
        s.tap(s.item("leaveOrDeleteButton"));
        QTRY_VERIFY(s.opened("leaveGroupAlert"));
        QCOMPARE(s.popup("leaveGroupAlert")->property("title").toString(), title);
        QCOMPARE(s.popup("leaveGroupAlert")->property("message").toString(),
            QStringLiteral("Are you sure? This action cannot be undone."));
        // The deletion happens after the alert opened and before Confirm, so the screen was built
        // from a group that existed.
        if (deletedFirst) {
            QVERIFY(waitWrite([&](QObject *c, auto done) {
                people.ada->db().document("groups/" + id).remove(c, done);
            }));
        }
        // The settings page is kept to prove the refused case leaves that same page on top.
        QQuickItem *settings = s.top();
        QVERIFY(
            QMetaObject::invokeMethod(s.item(confirm ? "leaveConfirm" : "leaveCancel"), "clicked"));
        QTRY_VERIFY(s.closed("leaveGroupAlert"));
        // After Cancel, 200 milliseconds give any stray write time to land before members and
        // depth are checked.
        if (!confirm) {
            QTest::qWait(200);
            QCOMPARE(s.depth(), 3);
            QCOMPARE(people.members(id), (QStringList {people.ada->uid(), people.cleo->uid()}));
            return;
        }
        // A refused write opens an error alert with a non-empty message and pops nothing.
        if (deletedFirst) {
            QTRY_VERIFY(s.opened("leaveErrorAlert"));
            QVERIFY(!s.popup("leaveErrorAlert")->property("message").toString().isEmpty());
            QCOMPARE(s.depth(), 3);
            QCOMPARE(s.top(), settings);
            return;
        }
        // Only the settings screen is popped, back to the chat at depth 2.
        QTRY_COMPARE(s.depth(), 2);
        QTRY_VERIFY(s.settled());
        QCOMPARE(s.top()->objectName(), QStringLiteral("groupChatView"));
        if (who == "ada")
            QTRY_VERIFY(!people.read(id) || !people.read(id)->exists());
        else
            QCOMPARE(people.members(id), QStringList {people.ada->uid()});
    }

    // The list: the Operator as a fixed line, then Moderator and Member with "Default", then
    // the custom roles by name, then "Create New Role".
    void roleListRows_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("names");
        // "Fresh" is a new group with no custom roles, so only the two built-in rows show.
        QTest::newRow("no custom roles") << "Fresh" << QStringList {"Moderator", "Member"};
        QTest::newRow("custom roles")
            << "Trip"
            << QStringList {"Moderator", "Member", "Designer", "Greeter", "Nobody", "Planner"};
    }

    void roleListRows()
    {
        QFETCH(QString, group);
        QFETCH(QStringList, names);
        if (group == "Fresh")
            QVERIFY(!people.group(group).isEmpty());
        else
            QVERIFY(resetTrip());
        Screen s;
        // Ada, the operator, opens the list; she manages roles.
        QCOMPARE(s.openRoles(group), QString());
        QCOMPARE(findItem(s.top(), "navigationTitle")->property("text").toString(),
            QStringLiteral("Roles"));
        // The operator is a fixed text line, not a role row, so it never appears in roleNames().
        QCOMPARE(s.item("operatorLine")->property("text").toString(),
            QStringLiteral("👑 Operator (All Permissions)"));
        QTRY_COMPARE(s.roleNames(), names);
        for (const QString &name : names) {
            // Every row has a badge, but only Moderator's and Member's is visible; findItem finds
            // hidden badges, so the text is checked on all of them.
            auto *badge = findItem(s.roleRow(name), "defaultBadge");
            QCOMPARE(badge->isVisible(), name == "Moderator" || name == "Member");
            QCOMPARE(badge->property("text").toString(), QStringLiteral("Default"));
            QCOMPARE(findItem(s.roleRow(name), "roleName")->property("textFormat").toInt(),
                int(Qt::PlainText));
        }
        // The create button must stand below the last role row.
        QQuickItem *create = s.item("createRoleButton");
        QVERIFY(create);
        QCOMPARE(create->property("text").toString(), QStringLiteral("Create New Role"));
        QVERIFY(
            create->mapToScene({0, 0}).y() > s.roleRow(names.constLast())->mapToScene({0, 0}).y());
    }

    // "Create" with an empty field creates nothing; with text (spaces too) one role with that
    // exact name, no permissions and the gray colour, and the field empties; "Cancel" keeps the
    // text for the next opening.
    void createRole()
    {
        // A new group, so the stored custom roles start empty and the one created below is the
        // only one.
        const QString id = people.group("Creating");
        QVERIFY(!id.isEmpty());
        Screen s;
        QCOMPARE(s.openRoles("Creating"), QString());

        s.tap(s.item("createRoleButton"));
        QTRY_VERIFY(s.opened("newRoleAlert"));
        QCOMPARE(s.popup("newRoleAlert")->property("title").toString(), QStringLiteral("New Role"));
        QCOMPARE(s.item("newRoleField")->property("placeholderText").toString(),
            QStringLiteral("Role Name"));
        // Create on an empty field closes the alert without creating anything.
        QVERIFY(QMetaObject::invokeMethod(s.item("newRoleCreate"), "clicked"));
        QTRY_VERIFY(s.closed("newRoleAlert"));
        // The page's flag for showing the alert is false again after Create.
        QCOMPARE(s.top()->property("showNewRoleAlert").toBool(), false);

        s.tap(s.item("createRoleButton"));
        QTRY_VERIFY(s.opened("newRoleAlert"));
        // "Crew" typed, then Cancel: the alert closes, the text stays in newRoleName, and nothing
        // is stored.
        s.type(s.item("newRoleField"), "Crew");
        QVERIFY(QMetaObject::invokeMethod(s.item("newRoleCancel"), "clicked"));
        QTRY_VERIFY(s.closed("newRoleAlert"));
        QCOMPARE(s.top()->property("newRoleName").toString(), QStringLiteral("Crew"));
        QCOMPARE(people.storedRoles(id).size(), 0);

        s.tap(s.item("createRoleButton"));
        QTRY_VERIFY(s.opened("newRoleAlert"));
        // Reopening shows the kept text; typing two spaces after it makes the name "Crew  ", kept
        // untrimmed.
        QCOMPARE(s.item("newRoleField")->property("text").toString(), QStringLiteral("Crew"));
        s.type(s.item("newRoleField"), "  ");
        QVERIFY(QMetaObject::invokeMethod(s.item("newRoleCreate"), "clicked"));
        QTRY_VERIFY(s.closed("newRoleAlert"));
        // A successful create empties the field for the next opening.
        QCOMPARE(s.top()->property("newRoleName").toString(), QString());
        QTRY_VERIFY(s.roleRow("Crew  "));
        const ValueMap stored = people.storedRoles(id);
        QCOMPARE(stored.size(), 1);
        // The only stored entry is decoded; its key must equal the role's id.
        const auto role = CustomRole::decode(stored.begin()->toMap().value_or(ValueMap()));
        QVERIFY(role);
        QCOMPARE(role->name, QStringLiteral("Crew  "));
        QCOMPARE(role->id, stored.begin().key());
        // The id is 36 characters in upper case, the length of a UUID written with its four
        // hyphens.
        QCOMPARE(role->id, role->id.toUpper());
        QCOMPARE(role->id.size(), 36);
        QCOMPARE(role->colorHex, QStringLiteral("#808080"));
        // A copy with every flag cleared must equal the stored role, so all seven flags were
        // false, and the comparison covers all other fields as well.
        CustomRole none = *role;
        none.canKick = none.canManageRoles = none.canDeleteMessages = none.canEditGroupInfo
            = none.canMuteMembers = none.canInviteUsers = none.canPinMessages = false;
        QCOMPARE(*role, none);
    }

    // Deleting a row by swipe, context menu or Delete key: a custom role goes from the group
    // and the list; Moderator and Member stay and nothing is written.
    void deleteRole_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("role");
        // Three ways times three roles give nine rows, each with a group of its own.
        for (const char *how : {"swipe", "menu", "key"}) {
            QTest::addRow("%s, custom role", how) << how << "Temp";
            QTest::addRow("%s, Member", how) << how << "Member";
            QTest::addRow("%s, Moderator", how) << how << "Moderator";
        }
    }

    void deleteRole()
    {
        QFETCH(QString, how);
        QFETCH(QString, role);
        const QString name = QStringLiteral("Delete %1").arg(QTest::currentDataTag());
        const QString id = people.group(name);
        QVERIFY(!id.isEmpty());
        // Every group gets a custom role "Temp", which is the one that can actually be deleted.
        const CustomRole temp = CustomRole::create("Temp");
        QVERIFY(people.storeRole(id, temp));
        // The document before any deletion, to compare its customRoles afterwards.
        const auto before = people.read(id);
        QVERIFY(before);
        Screen s;
        QCOMPARE(s.openRoles(name), QString());
        QTRY_VERIFY(s.roleRow(role));
        QQuickItem *row = s.roleRow(role);
        QQuickItem *face = findItem(row, "roleRowFace");
        // The swipe opens the row, showing its delete action, which is then tapped.
        if (how == "swipe") {
            s.swipe(face);
            QTRY_VERIFY(row->property("swipeOpen").toBool());
            s.tap(findItem(row, "deleteAction"));
        } else if (how == "menu") {
            // A right click at the face's centre opens the row's context menu, whose Delete entry
            // is triggered and the menu then closed.
            QTest::mouseClick(&s.window, Qt::RightButton, {},
                face->mapToScene(face->boundingRect().center()).toPoint());
            QObject *menu = row->findChild<QObject *>("roleContextMenu");
            QTRY_VERIFY(menu->property("opened").toBool());
            QVERIFY(QMetaObject::invokeMethod(
                row->findChild<QObject *>("roleContextDelete"), "triggered"));
            QVERIFY(QMetaObject::invokeMethod(menu, "close"));
        } else {
            // The face takes focus so the Delete key goes to that row.
            face->forceActiveFocus();
            QTest::keyClick(&s.window, Qt::Key_Delete);
        }
        // Temp leaves both the list and the stored customRoles map.
        if (role == "Temp") {
            QTRY_VERIFY(!s.roleRow("Temp"));
            QVERIFY(!people.storedRoles(id).contains(temp.id));
        } else {
            // A later write of ours reaches the server after anything the delete sent.
            QVERIFY(people.update(id, {{"probe", Value(true)}}));
            const auto after = people.read(id);
            QVERIFY(after);
            // Moderator and Member cannot be deleted: customRoles is unchanged and the list still
            // shows all three rows in order.
            QCOMPARE(after->value("customRoles").toMap().value_or(ValueMap()),
                before->value("customRoles").toMap().value_or(ValueMap()));
            QVERIFY(s.roleRow(role));
            QCOMPARE(s.roleNames(), (QStringList {"Moderator", "Member", "Temp"}));
        }
    }

    // The editor: its name field and the seven switches in order (kick red, mute orange), the
    // footer; every change writes the whole role at once, built-in roles as a stored copy.
    void editorWrites_data()
    {
        QTest::addColumn<QString>("role");
        QTest::newRow("custom role") << "Scribe";
        QTest::newRow("built-in Moderator") << "Moderator";
    }

    void editorWrites()
    {
        QFETCH(QString, role);
        const QString name = QStringLiteral("Edit %1").arg(QTest::currentDataTag());
        const QString id = people.group(name);
        QVERIFY(!id.isEmpty());
        CustomRole expected;
        // Scribe is a stored custom role; the Moderator row starts with no stored copy.
        if (role == "Scribe") {
            expected = CustomRole::create("Scribe");
            QVERIFY(people.storeRole(id, expected));
        } else {
            // The built-in Moderator's values as the editor is expected to start from; its id must
            // be "Moderator", since stored() looks the copy up by expected.id.
            expected = {
                "Moderator", "Moderator", "#808080", true, false, true, false, true, true, false};
        }
        Screen s;
        QCOMPARE(s.openEditor(name, role), QString());
        QCOMPARE(findItem(s.top(), "navigationTitle")->property("text").toString(),
            QStringLiteral("Edit Role"));
        // The name field starts with the role's current name.
        QCOMPARE(s.item("roleNameField")->property("text").toString(), role);
        QCOMPARE(s.item("roleNameField")->property("placeholderText").toString(),
            QStringLiteral("Role Name"));
        QStringList labels;
        // The keys in the order the switches stand on screen; index 0 is invite, 5 is kick and 6
        // is mute.
        const QStringList keys {"canInviteUsers", "canEditGroupInfo", "canManageRoles",
            "canDeleteMessages", "canPinMessages", "canKick", "canMuteMembers"};
        QList<QQuickItem *> switches;
        for (const QString &key : keys) {
            QQuickItem *control = s.item("permission_" + key);
            QVERIFY2(control, qPrintable(key));
            switches << control;
            labels << control->property("text").toString();
        }
        // Each switch stands below the one before it.
        for (int i = 1; i < switches.size(); ++i)
            QVERIFY(switches[i]->mapToScene({0, 0}).y() > switches[i - 1]->mapToScene({0, 0}).y());
        QCOMPARE(labels,
            (QStringList {"Can Invite Users", "Can Edit Group Info", "Can Manage Roles",
                "Can Delete Messages", "Can Pin Messages", "Can Kick Members",
                "Can Mute Members"}));
        const auto &light = quorvina::Colors::set(false);
        const auto &dark = quorvina::Colors::set(true);
        // A tint counts when it is either palette's colour, since the theme is the system's.
        auto tinted = [&](QQuickItem *control, QColor a, QColor b) {
            const QColor tint = colourOf(control, "tint");
            return tint == a || tint == b;
        };
        QVERIFY(tinted(switches[5], light.red, dark.red));
        QVERIFY(tinted(switches[6], light.orange, dark.orange));
        // The invite switch is checked against the green of either palette.
        QVERIFY(tinted(switches[0], light.green, dark.green));
        QCOMPARE(
            findItem(s.item("permissionsSection"), "sectionFooter")->property("text").toString(),
            QStringLiteral("Changes are saved immediately."));
        // Opening wrote nothing.
        QTest::qWait(200);
        // For Moderator, opening the editor must not have stored a copy.
        if (role == "Moderator")
            QVERIFY(!people.storedRoles(id).contains("Moderator"));

        // Decodes the entry under the role's id, empty when nothing is stored there.
        auto stored = [&] {
            const ValueMap roles = people.storedRoles(id);
            return CustomRole::decode(roles.value(expected.id).toMap().value_or(ValueMap()));
        };
        // Each tap flips one switch; the matching flag in expected is flipped too, and the whole
        // stored role must then equal it, so every write carries all fields.
        for (int i = 0; i < keys.size(); ++i) {
            s.tap(switches[i]);
            bool *flag = nullptr;
            const QString &key = keys[i];
            // Points at the field in expected that this key's switch controls.
            flag = key == "canInviteUsers"   ? &expected.canInviteUsers
                : key == "canEditGroupInfo"  ? &expected.canEditGroupInfo
                : key == "canManageRoles"    ? &expected.canManageRoles
                : key == "canDeleteMessages" ? &expected.canDeleteMessages
                : key == "canPinMessages"    ? &expected.canPinMessages
                : key == "canKick"           ? &expected.canKick
                                             : &expected.canMuteMembers;
            *flag = !*flag;
            QTRY_COMPARE(stored(), std::optional<CustomRole>(expected));
        }
        // Each keystroke writes, and an empty name is saved too.
        QQuickItem *field = s.item("roleNameField");
        // "!" then "?" turns "Scribe" into "Scribe!?", one stored write per keystroke.
        for (const QString &typed : {"!", "?"}) {
            s.type(field, typed);
            expected.name += typed;
            QTRY_COMPARE(stored(), std::optional<CustomRole>(expected));
        }
        field->forceActiveFocus();
        // Select all, then Backspace, empties the field; the empty name must be stored too.
        QTest::keyClick(&s.window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&s.window, Qt::Key_Backspace);
        expected.name.clear();
        QTRY_COMPARE(stored(), std::optional<CustomRole>(expected));
    }

    // A role deleted by someone else while its editor is open: the editor says so, locks its
    // controls, and its next change writes nothing (the role is not made again).
    void editorOfDeletedRole()
    {
        // A new group holding only the role "Ghost".
        const QString id = people.group("Ghosts");
        QVERIFY(!id.isEmpty());
        const CustomRole ghost = CustomRole::create("Ghost");
        QVERIFY(people.storeRole(id, ghost));
        Screen s;
        QCOMPARE(s.openEditor("Ghosts", "Ghost"), QString());
        QVERIFY(!s.shown("roleGone"));
        // The deletion comes from Ada's direct write, not from the editor, as if someone else
        // deleted it.
        QVERIFY(people.update(id, {{"customRoles." + ghost.id, FieldValue::deleteField()}}));
        // The editor notices through its listener and shows the notice.
        QTRY_VERIFY(s.shown("roleGone"));
        QVERIFY(!s.item("permission_canKick")->isEnabled());
        QVERIFY(!s.item("roleNameField")->isEnabled());
        // A tap on the disabled switch, then a direct call to change(), so the write path itself
        // is tried past the locked controls.
        s.tap(s.item("permission_canKick"));
        QVERIFY(QMetaObject::invokeMethod(
            s.top(), "change", Q_ARG(QString, "name"), Q_ARG(QVariant, QVariant("Back"))));
        // A later write of ours reaches the server after anything the editor sent, so the check
        // below sees its result.
        QVERIFY(people.update(id, {{"probe", Value(true)}}));
        QVERIFY(!people.storedRoles(id).contains(ghost.id));
        // The list no longer shows it either.
        s.tap(findItem(s.top(), "navigationBack"));
        QTRY_COMPARE(s.depth(), 4);
        QTRY_COMPARE(s.roleNames(), (QStringList {"Moderator", "Member"}));
    }

    // The decoder reads every format for the group scanner and QR codes only for the friends'.
    void codeFormats_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("size");
        // The same group link goes into every format that can hold text.
        const QString link = QStringLiteral("quorvina://invite?type=group&id=Gr0up1dAbc");
        QTest::newRow("QR code") << int(ZXing::BarcodeFormat::QRCode) << link << QSize(300, 300);
        QTest::newRow("Code 128") << int(ZXing::BarcodeFormat::Code128) << link << QSize(560, 120);
        // EAN-13 holds digits only, so it gets a 13-digit number instead of the link.
        QTest::newRow("EAN-13") << int(ZXing::BarcodeFormat::EAN13) << "5901234123457"
                                << QSize(300, 120);
        QTest::newRow("Data Matrix")
            << int(ZXing::BarcodeFormat::DataMatrix) << link << QSize(240, 240);
        QTest::newRow("Aztec") << int(ZXing::BarcodeFormat::Aztec) << link << QSize(240, 240);
        QTest::newRow("PDF417") << int(ZXing::BarcodeFormat::PDF417) << link << QSize(560, 200);
    }

    void codeFormats()
    {
        QFETCH(int, format);
        QFETCH(QString, text);
        QFETCH(QSize, size);
        // Every code is centred in the default 640 by 480 picture.
        const QImage picture
            = inPicture(barcode(ZXing::BarcodeFormat(format), text, size.width(), size.height()));
        // CodeFormats::Any must read every format.
        QCOMPARE(quorvina::camera::firstCodeText(picture, CodeFormats::Any),
            std::optional<QString>(text));
        const bool qr = ZXing::BarcodeFormat(format) == ZXing::BarcodeFormat::QRCode;
        // CodeFormats::QRCode and the camera frame path read a QR code only and give nothing for
        // the other formats.
        QCOMPARE(quorvina::camera::firstCodeText(picture, CodeFormats::QRCode),
            qr ? std::optional<QString>(text) : std::nullopt);
        QCOMPARE(quorvina::camera::firstQRCodeText(CameraQRScanner::frameFromImage(picture)),
            qr ? std::optional<QString>(text) : std::nullopt);
    }

    // The Groups tab's sheet: a binary code is passed over; the first text code, a Code 128 the
    // friends' scanner does not read, is handed back once, the sheet closes with its camera and
    // the tab joins.
    void scannerReadsBarcodes()
    {
        const QString id = people.group("Scanned by barcode");
        QVERIFY(!id.isEmpty());
        QTemporaryDir dir;
        QByteArray bytes;
        // All 256 byte values, so the QR code carries bytes that are not text.
        for (int i = 0; i < 256; ++i)
            bytes.append(char(i));
        const QString binary = dir.filePath("binary.png");
        QVERIFY(inPicture(binaryQRCode(bytes)).save(binary));
        const QString code128 = dir.filePath("code128.png");
        // The Code 128 carries an invite link to this group, in a 700 by 300 picture, wider than
        // the default 640, so the code keeps white on both sides.
        QVERIFY(inPicture(barcode(ZXing::BarcodeFormat::Code128,
                              "quorvina://invite?type=group&id=" + id, 600, 120),
            {700, 300})
                    .save(code128));

        // The friends' scanner sees the same picture and reads nothing.
        {
            QQmlEngine engine;
            quorvina::configureEngine(engine);
            QQmlComponent component(&engine);
            component.setData(
                "import Quorvina\nCameraQRScannerView {}\n", QUrl("qrc:/friendscanner.qml"));
            // frameSource is given at creation, so the scanner works from the saved picture.
            std::unique_ptr<QQuickItem> friends(
                qobject_cast<QQuickItem *>(component.createWithInitialProperties(
                    {{"frameSource", QUrl::fromLocalFile(code128)}})));
            QVERIFY2(friends, qPrintable(component.errorString()));
            auto *scanner = friends->property("scanner").value<CameraQRScanner *>();
            QSignalSpy found(scanner, &CameraQRScanner::didFindCode);
            // The scanner must be running and have no decode in progress before the count is
            // checked.
            QTRY_VERIFY(scanner->scanning());
            QTRY_VERIFY(!scanner->decoding());
            QCOMPARE(found.count(), 0);
        }

        // Dan, who is not a member of this group, scans it.
        AppServices::setCurrent(&people.dan->services());
        Screen s;
        QCOMPARE(s.open(), QString());
        QObject *sheet = s.view->findChild<QObject *>("scannerSheet");
        // Setting the property opens the sheet, as the tab's scanner button would.
        s.view->setProperty("showQRScanner", true);
        QTRY_VERIFY(sheet->property("opened").toBool());
        QTRY_VERIFY(s.item("qrScannerView"));
        QQuickItem *page = s.item("qrScannerView");
        QSignalSpy scanned(page, SIGNAL(scanned(QString)));
        // QPointer becomes null when the scanner is destroyed, which is checked after the sheet
        // closes.
        QPointer<CameraQRScanner> scanner = page->property("scanner").value<CameraQRScanner *>();
        QVERIFY(scanner);
        // The group scanner reads every format, unlike the friends' one.
        QVERIFY(scanner->anyFormat());
        page->setProperty("frameSource", QUrl::fromLocalFile(binary));
        QTRY_VERIFY(scanner->scanning());
        QTRY_VERIFY(!scanner->decoding());
        // An extra 100 milliseconds so a late emission would still be counted.
        QTest::qWait(100);
        QCOMPARE(scanned.count(), 0);
        QVERIFY(sheet->property("opened").toBool());

        page->setProperty("frameSource", QUrl::fromLocalFile(code128));
        // The Code 128 picture is read, the link handed back, and the sheet closes; up to 15
        // seconds are allowed.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->property("visible").toBool(), 15000);
        // Exactly one emission, carrying the whole link.
        QCOMPARE(scanned.count(), 1);
        QCOMPARE(scanned.at(0).at(0).toString(), "quorvina://invite?type=group&id=" + id);
        // The page and its camera went with the sheet.
        QTRY_VERIFY(!scanner);
        // The tab resets its flag, so the sheet can be opened again.
        QTRY_COMPARE(s.view->property("showQRScanner").toBool(), false);
        QTRY_VERIFY(s.opened("joinResultAlert"));
        // The join that followed the scan ended in the controller's success message.
        QCOMPARE(s.view->property("controller").value<GroupsListController *>()->statusMessage(),
            kJoined);
    }

    // Settings as the operator, the moderator and a member, the role list, the editor, the
    // code pushed from settings and the scanner sheet, under each theme, texts readable.
    void screenshots_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("shows");
        // Seven screens under three themes give twenty-one rows.
        for (const char *theme : {"light", "dark", "custom"})
            for (const char *shows : {"settings-operator", "settings-moderator", "settings-member",
                     "roles", "editor", "qrcode", "scanner"})
                QTest::addRow("%s, %s", shows, theme) << theme << shows;
    }

    void screenshots()
    {
        QFETCH(QString, theme);
        QFETCH(QString, shows);
        // The theme is changed for this row only; init puts back "system" before the next test.
        DeviceSettings::instance()->setAppTheme(theme);
        // Dan holds Planner and Trip gets a blue icon, so every screen has the same content.
        QVERIFY(resetTrip(people.roles["Planner"].id));
        QVERIFY(
            people.update(people.trip, {{"groupIcon", Value(pngDataUrl(QColor(90, 130, 220)))}}));
        // Bob for the moderator's view, Cleo for the member's, Ada for everything else.
        const QString viewer = shows == "settings-moderator" ? "bob"
            : shows == "settings-member"                     ? "cleo"
                                                             : "ada";
        AppServices::setCurrent(&people.app(viewer).services());
        Screen s;
        // The scanner row only saves its screenshot and skips the contrast check.
        if (shows == "scanner") {
            QCOMPARE(s.open({420, 860}), QString());
            s.view->setProperty("showQRScanner", true);
            QTRY_VERIFY(s.view->findChild<QObject *>("scannerSheet")->property("opened").toBool());
            QTest::qWait(300);
            s.grab(QStringLiteral("groupsettings-%1-%2").arg(shows, theme));
            return;
        }
        if (shows == "roles") {
            QCOMPARE(s.openRoles("Trip"), QString());
            // Six rows: the two built-in roles and Trip's four custom roles.
            QTRY_COMPARE(s.roleNames().size(), 6);
        } else if (shows == "editor") {
            QCOMPARE(s.openEditor("Trip", "Planner"), QString());
        } else {
            QCOMPARE(s.openSettings("Trip"), QString());
            QTRY_COMPARE(s.memberNames().size(), 4);
            // The wait lasts until Dan's role label has its text, so the picture holds no
            // half-filled rows.
            QTRY_VERIFY(!findItem(s.memberRow(kDanName), "memberRole")
                             ->property("text")
                             .toString()
                             .isEmpty());
            // The code page is pushed from settings as Ada and captured at depth 4.
            if (shows == "qrcode") {
                s.tap(s.item("qrCodeRow"));
                QTRY_COMPARE(s.depth(), 4);
                QTRY_VERIFY(s.settled());
            }
        }
        // Saved as groupsettings-<screen>-<theme>.
        const QImage frame = s.grab(QStringLiteral("groupsettings-%1-%2").arg(shows, theme));
        const QString faint = s.faintTexts(frame);
        // Any text below kMinimumContrast fails the row and lists those texts.
        QVERIFY2(faint.isEmpty(), qPrintable("too faint:\n" + faint));
    }
};

// The moc output is included here because the Q_OBJECT class is declared in this source file.
QUORVINA_TEST_MAIN(GroupSettingsScreensTest)
#include "tst_groupsettingsscreens.moc"
