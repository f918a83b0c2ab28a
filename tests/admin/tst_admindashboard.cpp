// The user-management dashboard against a real quorvina-server on loopback that treats
// admin@example.com as an administrator: Admin's dashboard lists and changes the other users'
// documents, Plain's (a user like any other) is refused by the server. Runs in Europe/Berlin,
// so a ban's day can cross a daylight-saving change.

#include "AppFixture.h"
#include "QuickHelpers.h"
#include "QuorvinaTest.h"
#include "Screenshot.h"
#include "TextContrast.h"

#include "admin/AdminDashboardController.h"
#include "app/Application.h"
#include "platform/cloud/Value.h"
#include "platform/Colors.h"
#include "platform/settings/DeviceSettings.h"

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

using quorvina::AppServices;
using quorvina::admin::AdminDashboardController;
using quorvina::admin::AdminUser;
using quorvina::admin::AdminUserListModel;
using quorvina::cloud::FieldValue;
using quorvina::cloud::Timestamp;
using quorvina::cloud::Value;
using quorvina::cloud::ValueMap;
using quorvina::test::findItem;
using quorvina::test::TestApp;
using quorvina::test::waitWrite;

namespace {

const QString kResetBio = QStringLiteral(
    "This profile was reset by an administrator for violating community guidelines.");

// Orange on its own faint tint (the "Ban 1D" button, 2.0:1 on white) is the faintest text
// meant to be read.
constexpr double kMinimumContrast = 1.8;

QDateTime local(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

// One read of `controller` started and finished (replacing the list or not).
bool fetched(AdminDashboardController &controller)
{
    QSignalSpy finished(&controller, &AdminDashboardController::fetchFinished);
    controller.fetchUsers();
    return finished.wait(10000);
}

// Runs `action` and waits for the re-read that its write's completion starts.
bool afterWrite(AdminDashboardController &controller, const std::function<void()> &action)
{
    QSignalSpy finished(&controller, &AdminDashboardController::fetchFinished);
    action();
    return finished.wait(10000);
}

QStringList usernames(const QList<AdminUser> &users)
{
    QStringList names;
    for (const AdminUser &user : users)
        names << user.username;
    names.sort();
    return names;
}

} // namespace

class AdminDashboardTest : public QObject {
    Q_OBJECT

    quorvina::auth::test::TestServer server_;
    std::vector<std::unique_ptr<TestApp>> people_;
    TestApp &admin() { return *people_[0]; }
    TestApp &plain() { return *people_[1]; }
    TestApp &cleo() { return *people_[2]; }
    TestApp &dan() { return *people_[3]; }

    // Each person's document as its owner writes it; Dan's has no username.
    ValueMap seed(TestApp &who)
    {
        if (&who == &dan())
            return {{"uid", who.uid()}, {"email", "dan@example.com"}};
        if (&who == &cleo())
            return {{"uid", who.uid()}, {"username", "Cleo Sailor"}, {"email", "cleo@example.com"},
                {"pronouns", "she/her"}, {"bio", "Out at sea"},
                {"avatar", "data:image/jpeg;base64,AAAA"},
                {"bannerURL", "https://example.com/banner.jpg"}, {"customStatus", "Sailing"},
                {"userDecoration", "crown"}, {"friends", quorvina::cloud::ValueList {"x"}}};
        if (&who == &plain())
            return {{"uid", who.uid()}, {"username", "Plain Pat"}, {"email", "plain@example.com"}};
        return {{"uid", who.uid()}, {"username", "Admin"}, {"email", "admin@example.com"}};
    }
    ValueMap read(TestApp &who)
    {
        const auto snapshot = quorvina::test::readDocument(admin(), "users/" + who.uid());
        return snapshot && snapshot->exists() ? snapshot->fields() : ValueMap {{"(none)", true}};
    }
    std::optional<Timestamp> storedBan(TestApp &who)
    {
        return read(who).value("bannedUntil").toTimestamp();
    }
    // Admin's ban on `who` ending at `end`, written as the dashboard would.
    bool ban(TestApp &who, const QDateTime &end)
    {
        return waitWrite([&](QObject *context, auto done) {
            admin()
                .db()
                .document("users/" + who.uid())
                .set({{"bannedUntil", Timestamp::fromDateTime(end)}}, true, context, done);
        });
    }
    // The document without its ban, to compare what else a write left.
    static ValueMap withoutBan(ValueMap fields)
    {
        fields.remove("bannedUntil");
        return fields;
    }

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY2(
            local(2026, 1, 15, 12, 0).offsetFromUtc() != local(2026, 7, 15, 12, 0).offsetFromUtc(),
            "run with TZ set to a zone with daylight-saving time (Europe/Berlin)");
        quorvina::auth::test::TestServer::Options options;
        options.administrators = {"admin@example.com"};
        QCOMPARE(server_.start(options), QString());
        people_ = quorvina::test::signedInApps(server_, {"Admin", "Plain", "Cleo", "Dan"});
        QCOMPARE(people_.size(), size_t(4));
    }
    void cleanupTestCase()
    {
        AppServices::setCurrent(nullptr);
        people_.clear();
    }
    // Every test starts from the seeded documents, no ban on anyone.
    void init()
    {
        for (const auto &person : people_) {
            TestApp &who = *person;
            // Only an administrator lifts a ban; the update fails harmlessly on a first run.
            QObject context;
            bool done = false;
            admin()
                .db()
                .document("users/" + who.uid())
                .update(ValueMap {{"bannedUntil", FieldValue::deleteField()}}, &context,
                    [&](const auto &) { done = true; });
            QVERIFY(QTest::qWaitFor([&] { return done; }, 10000));
            QVERIFY(waitWrite([&](QObject *c, auto callback) {
                who.db().document("users/" + who.uid()).set(seed(who), c, callback);
            }));
        }
    }

    // An administrator's read lists every document, in the order read, each as a row: the
    // address and the ban come along, a document without a username shows "Unknown".
    void administratorListsEveryUser()
    {
        const QDateTime end = QDateTime::currentDateTime().addDays(3);
        QVERIFY(ban(cleo(), end));
        AdminDashboardController controller(admin().services());
        QVERIFY(fetched(controller));
        QCOMPARE(usernames(controller.allUsers()),
            QStringList({"Admin", "Cleo Sailor", "Plain Pat", "Unknown"}));
        QCOMPARE(controller.filteredUsers()->count(), 4);
        for (const AdminUser &user : controller.allUsers()) {
            if (user.id == cleo().uid()) {
                QCOMPARE(user.email, std::optional<QString>("cleo@example.com"));
                QVERIFY(user.bannedUntil.has_value());
                QCOMPARE(user.bannedUntil->toMSecsSinceEpoch(), end.toMSecsSinceEpoch());
            } else {
                QVERIFY2(!user.bannedUntil, qPrintable(user.username));
            }
            if (user.id == dan().uid())
                QCOMPARE(user.email, std::optional<QString>("dan@example.com"));
        }
    }

    // The server refuses the whole list to anyone else: the read fails, the list stays empty,
    // nothing is said; the ban and the reset are refused as well and change nothing.
    void plainUserIsRefused()
    {
        AdminDashboardController controller(plain().services());
        QVERIFY(fetched(controller));
        QVERIFY(controller.allUsers().isEmpty());
        QCOMPARE(controller.filteredUsers()->count(), 0);
        QCOMPARE(controller.message(), QString());

        const ValueMap before = read(cleo());
        QVERIFY(afterWrite(controller, [&] { controller.banUser(cleo().uid(), 7); }));
        QVERIFY(afterWrite(controller, [&] { controller.resetProfile(cleo().uid()); }));
        QCOMPARE(read(cleo()), before);
        QVERIFY(controller.allUsers().isEmpty());
    }

    // Each ban writes only `bannedUntil`, now plus that many calendar days, replacing any
    // earlier end; the re-read shows the row banned exactly while the end lies after now.
    void banWritesTheEndDate_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<qint64>("days");
        QTest::addColumn<int>("earlierBan"); // days of a ban already recorded, 0 for none
        QTest::newRow("Ban 1D") << "button" << qint64(1) << 0;
        QTest::newRow("Ban 7D") << "button" << qint64(7) << 0;
        QTest::newRow("Ban 7D shortens a longer ban") << "button" << qint64(7) << 30;
        QTest::newRow("custom 30") << "30" << qint64(30) << 0;
        QTest::newRow("custom +5") << "+5" << qint64(5) << 0;
        QTest::newRow("custom 0 is over at once") << "0" << qint64(0) << 3;
        QTest::newRow("custom -2 lies in the past") << "-2" << qint64(-2) << 0;
        QTest::newRow("a century") << "36500" << qint64(36500) << 0;
        QTest::newRow("a century back") << "-36500" << qint64(-36500) << 0;
    }
    void banWritesTheEndDate()
    {
        QFETCH(QString, how);
        QFETCH(qint64, days);
        QFETCH(int, earlierBan);
        const QDateTime now = local(2026, 12, 16, 14, 25);
        if (earlierBan)
            QVERIFY(ban(cleo(), QDateTime::currentDateTime().addDays(earlierBan)));
        const ValueMap before = withoutBan(read(cleo()));

        AdminDashboardController controller(admin().services());
        controller.setClock([now] { return now; });
        QVERIFY(fetched(controller));
        if (how == "button") {
            QVERIFY(afterWrite(controller, [&] { controller.banUser(cleo().uid(), days); }));
        } else {
            controller.openCustomBan(cleo().uid());
            QVERIFY(controller.showCustomBanAlert());
            controller.setCustomBanDays(how);
            QVERIFY(afterWrite(controller, [&] { controller.confirmCustomBan(); }));
            QCOMPARE(controller.customBanDays(), QString());
            QVERIFY(!controller.showCustomBanAlert());
        }
        QCOMPARE(controller.message(), QString());

        const QDateTime end = now.addDays(days);
        const ValueMap after = read(cleo());
        QCOMPARE(after.value("bannedUntil").toTimestamp(),
            std::optional<Timestamp>(Timestamp::fromDateTime(end)));
        QCOMPARE(withoutBan(after), before);

        const AdminUserListModel &rows = *controller.filteredUsers();
        const int row = [&] {
            for (int i = 0; i < rows.count(); ++i) {
                if (rows.users()[i].id == cleo().uid())
                    return i;
            }
            return -1;
        }();
        QVERIFY(row >= 0);
        const QModelIndex at = rows.index(row);
        QCOMPARE(rows.data(at, AdminUserListModel::BannedRole).toBool(), days > 0);
        QCOMPARE(rows.data(at, AdminUserListModel::StatusTextRole).toString(),
            days > 0 ? QStringLiteral("Banned until %1")
                           .arg(QLocale().toString(end.date(), QStringLiteral("MMM d, yyyy")))
                     : QStringLiteral("Active"));
    }

    // A day is a day of the local calendar: across the change to summer time "Ban 1D" ends at
    // the same time of day, 23 hours later; across the change back, 25.
    void banKeepsTheTimeOfDayAcrossDaylightSaving_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<qint64>("hours");
        QTest::newRow("spring forward") << local(2026, 3, 28, 22, 15) << qint64(23);
        QTest::newRow("fall back") << local(2026, 10, 24, 9, 40) << qint64(25);
    }
    void banKeepsTheTimeOfDayAcrossDaylightSaving()
    {
        QFETCH(QDateTime, now);
        QFETCH(qint64, hours);
        AdminDashboardController controller(admin().services());
        controller.setClock([now] { return now; });
        QVERIFY(afterWrite(controller, [&] { controller.banUser(plain().uid(), 1); }));
        const auto stored = storedBan(plain());
        QVERIFY(stored);
        const QDateTime end = stored->toDateTime().toLocalTime();
        QCOMPARE(end.time(), now.time());
        QCOMPARE(end.date(), now.date().addDays(1));
        QCOMPARE(now.secsTo(end), hours * 3600);
    }

    // Beyond a century either way a ban is refused with a message and nothing is written,
    // whether it comes from a button's call or from the dialog; no arithmetic overflows.
    void dayCountBounds_data()
    {
        QTest::addColumn<qint64>("days");
        QTest::newRow("36501") << qint64(36501);
        QTest::newRow("-36501") << qint64(-36501);
        QTest::newRow("largest") << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min();
    }
    void dayCountBounds()
    {
        QFETCH(qint64, days);
        for (const bool dialog : {false, true}) {
            AdminDashboardController controller(admin().services());
            if (dialog) {
                controller.openCustomBan(cleo().uid());
                controller.setCustomBanDays(QString::number(days));
                controller.confirmCustomBan();
                QCOMPARE(controller.customBanDays(), QString());
            } else {
                controller.banUser(cleo().uid(), days);
            }
            QVERIFY2(!controller.message().isEmpty(), dialog ? "dialog" : "call");
            // No write was started: the next read is the controller's only one.
            QVERIFY(fetched(controller));
            QVERIFY(!storedBan(cleo()));
        }
    }

    // What the dialog's field holds decides: no number writes nothing and says nothing; the
    // field is empty afterwards and when the dialog opens next, "Cancel" included.
    void dialogWritesNothingWithoutANumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("letters") << "ten" << false;
        QTest::newRow("decimal point") << "1.5" << false;
        QTest::newRow("leading space") << " 5" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("past 64 bits") << "9223372036854775808" << false;
        QTest::newRow("Cancel with a number") << "30" << true;
    }
    void dialogWritesNothingWithoutANumber()
    {
        QFETCH(QString, text);
        QFETCH(bool, cancel);
        AdminDashboardController controller(admin().services());
        controller.openCustomBan(cleo().uid());
        QCOMPARE(controller.selectedUserId(), cleo().uid());
        controller.setCustomBanDays(text);
        if (cancel)
            controller.cancelCustomBan();
        else
            controller.confirmCustomBan();
        QCOMPARE(controller.customBanDays(), QString());
        QVERIFY(!controller.showCustomBanAlert());
        QCOMPARE(controller.message(), QString());
        QCOMPARE(controller.selectedUserId(), cleo().uid());
        QVERIFY(fetched(controller));
        QVERIFY(!storedBan(cleo()));

        // A dialog closed by Escape leaves its text behind; opening again starts empty.
        controller.setCustomBanDays("12");
        controller.setShowCustomBanAlert(false);
        controller.openCustomBan(plain().uid());
        QCOMPARE(controller.customBanDays(), QString());
        QCOMPARE(controller.selectedUserId(), plain().uid());
    }

    // "Unban" deletes the field and nothing else.
    void unbanDeletesTheField()
    {
        QVERIFY(ban(cleo(), QDateTime::currentDateTime().addDays(5)));
        const ValueMap before = withoutBan(read(cleo()));
        AdminDashboardController controller(admin().services());
        QVERIFY(afterWrite(controller, [&] { controller.unbanUser(cleo().uid()); }));
        const ValueMap after = read(cleo());
        QVERIFY(!after.contains("bannedUntil"));
        QCOMPARE(after, before);
        QCOMPARE(controller.allUsers().size(), 4);
    }

    // "Reset Profile" sets the five fields to their fixed values; the username, the pronouns,
    // the ban and everything else stay.
    void resetSetsTheFiveFields()
    {
        const QDateTime end = QDateTime::currentDateTime().addDays(5);
        QVERIFY(ban(cleo(), end));
        ValueMap expected = read(cleo());
        expected.insert("bio", kResetBio);
        expected.insert("avatar", "");
        expected.insert("bannerURL", "");
        expected.insert("customStatus", "");
        expected.insert("userDecoration", "none");
        AdminDashboardController controller(admin().services());
        QVERIFY(afterWrite(controller, [&] { controller.resetProfile(cleo().uid()); }));
        const ValueMap after = read(cleo());
        QCOMPARE(after, expected);
        QCOMPARE(after.value("username"), Value("Cleo Sailor"));
        QCOMPARE(after.value("pronouns"), Value("she/her"));
        QCOMPARE(after.value("bannedUntil").toTimestamp(),
            std::optional<Timestamp>(Timestamp::fromDateTime(end)));

        // A document with none of the five fields gets all of them.
        QVERIFY(afterWrite(controller, [&] { controller.resetProfile(dan().uid()); }));
        const ValueMap danAfter = read(dan());
        QCOMPARE(danAfter.value("bio"), Value(kResetBio));
        QCOMPARE(danAfter.value("userDecoration"), Value("none"));
        QVERIFY(!danAfter.contains("username"));
    }

    // Reads overlap when writes follow one another. One started before a later one never
    // replaces the list the later one brought, whichever finishes first.
    void olderReadNeverReplacesNewerList()
    {
        AdminDashboardController controller(admin().services());
        QList<std::pair<quint64, std::function<void()>>> held;
        controller.setResultHold([&](quint64 read, std::function<void()> apply) {
            held.append({read, apply});
        });
        controller.fetchUsers(); // sees Cleo unbanned
        QTRY_COMPARE(held.size(), 1);
        QVERIFY(ban(cleo(), QDateTime::currentDateTime().addDays(2)));
        controller.fetchUsers(); // sees her banned
        QTRY_COMPARE(held.size(), 2);
        QVERIFY(held[0].first < held[1].first);

        const auto cleoBanned = [&] {
            for (const AdminUser &user : controller.allUsers()) {
                if (user.id == cleo().uid())
                    return user.isBanned(QDateTime::currentDateTime());
            }
            return false;
        };
        QSignalSpy replaced(&controller, &AdminDashboardController::allUsersChanged);
        held[1].second();
        QVERIFY(cleoBanned());
        held[0].second();
        QVERIFY(cleoBanned());
        QCOMPARE(replaced.size(), 1);

        // In order, each replaces the one before.
        held.clear();
        controller.fetchUsers();
        controller.fetchUsers();
        QTRY_COMPARE(held.size(), 2);
        // The two may have come back in either order.
        std::sort(held.begin(), held.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
        held[0].second();
        held[1].second();
        QCOMPARE(replaced.size(), 3);
    }

    // A controller released before its write completes: the write still lands, the late
    // completion and its read find nobody to tell.
    void releasedControllerDropsLateResults()
    {
        auto controller = std::make_unique<AdminDashboardController>(admin().services());
        controller->banUser(plain().uid(), 2);
        controller->fetchUsers();
        controller.reset();
        QTRY_VERIFY_WITH_TIMEOUT(storedBan(plain()).has_value(), 10000);
    }

    // The search over the rows read: the username, else the uid, without letter case; spaces
    // count; the address never; no text shows everyone.
    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        const QStringList everyone {"Admin", "Cleo Sailor", "Plain Pat", "Unknown"};
        QTest::newRow("empty") << "" << everyone;
        QTest::newRow("part of a name") << "sail" << QStringList {"Cleo Sailor"};
        QTest::newRow("other letter case") << "PLAIN" << QStringList {"Plain Pat"};
        QTest::newRow("a space counts") << "o s" << QStringList {"Cleo Sailor"};
        QTest::newRow("a lone space") << " " << QStringList {"Cleo Sailor", "Plain Pat"};
        QTest::newRow("leading space kept") << " admin" << QStringList {};
        QTest::newRow("Unknown in lower case") << "unknown" << QStringList {"Unknown"};
        QTest::newRow("an address") << "cleo@example.com" << QStringList {};
        QTest::newRow("the address's domain") << "example" << QStringList {};
        QTest::newRow("nobody") << "zzz-nobody" << QStringList {};
    }
    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        AdminDashboardController controller(admin().services());
        QVERIFY(fetched(controller));
        // The rows come and go as single changes that a view can follow.
        QAbstractItemModelTester tester(
            controller.filteredUsers(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        controller.setSearchText(text);
        QCOMPARE(usernames(controller.filteredUsers()->users()), found);
        QCOMPARE(controller.userCount(), 4);
        controller.setSearchText(QString());
        QCOMPARE(controller.filteredUsers()->count(), 4);
    }

    // Part of a uid, in another letter case, finds its user.
    void searchByUid()
    {
        AdminDashboardController controller(admin().services());
        QVERIFY(fetched(controller));
        const QString uid = cleo().uid();
        controller.setSearchText(uid.mid(2, 8).toUpper() == uid.mid(2, 8)
                ? uid.mid(2, 8).toLower()
                : uid.mid(2, 8).toUpper());
        QVERIFY(usernames(controller.filteredUsers()->users()).contains("Cleo Sailor"));
    }

    // The screen in Admin's application, pushed onto a navigation stack as the settings
    // screen does: a read at every appearance, rows with their badges and buttons, the
    // dialog; light and dark.
    void screen_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screen()
    {
        QFETCH(bool, dark);
        quorvina::test::setDesktopPalette(dark);
        quorvina::DeviceSettings::instance()->setAppTheme("system");
        AppServices::setCurrent(&admin().services());
        QVERIFY(ban(cleo(), QDateTime::currentDateTime().addDays(7)));
        QVERIFY(ban(plain(), QDateTime::currentDateTime().addDays(-7)));

        QQmlEngine engine;
        quorvina::configureEngine(engine);
        QQuickWindow window;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Quorvina\n"
                          "NavigationStack {\n"
                          "    id: stack\n"
                          "    initialItem: Item {}\n"
                          "    property Component dashboard: AdminDashboardView {}\n"
                          "    property Component other: Item {}\n"
                          "    function showDashboard() { stack.push(dashboard) }\n"
                          "    function showOther() { stack.push(other) }\n"
                          "    function back() { stack.pop() }\n"
                          "}\n",
            QUrl("qrc:/dashboard.qml"));
        std::unique_ptr<QQuickItem> stack(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(stack, qPrintable(component.errorString()));
        QCOMPARE(quorvina::test::showInWindow(window, stack.get(), QSize(420, 760)), QString());

        QVERIFY(QMetaObject::invokeMethod(stack.get(), "showDashboard"));
        QQuickItem *view = nullptr;
        QTRY_VERIFY((view = findItem(window.contentItem(), "adminDashboard")) != nullptr);
        auto *controller = view->property("controller").value<AdminDashboardController *>();
        QVERIFY(controller);
        QTRY_COMPARE(controller->filteredUsers()->count(), 4);
        QTRY_VERIFY(!stack->property("busy").toBool());
        const auto item = [&](const QString &name) { return findItem(window.contentItem(), name); };
        QCOMPARE(item("navigationTitle")->property("text").toString(),
            QStringLiteral("Developer Dashboard"));
        QCOMPARE(item("searchField")->property("placeholderText").toString(),
            QStringLiteral("Search username or UID"));
        QCOMPARE(item("sectionHeader")->property("text").toString(),
            QStringLiteral("Registered Users (4)"));

        // Each row by its username: the badge, the uid line, "Unban" only while banned.
        const auto row = [&](const QString &username) -> QQuickItem * {
            QList<QQuickItem *> pending {window.contentItem()};
            while (!pending.isEmpty()) {
                QQuickItem *next = pending.takeFirst();
                if (next->objectName() == "userRow"
                    && next->property("username").toString() == username)
                    return next;
                pending << next->childItems();
            }
            return nullptr;
        };
        // The rows' delegates come with the list's next layout.
        QTRY_VERIFY(row("Cleo Sailor") && row("Plain Pat") && row("Unknown"));
        QQuickItem *cleoRow = row("Cleo Sailor");
        QQuickItem *plainRow = row("Plain Pat");
        // A button of a row as it stands now: a re-read may give a row a new delegate.
        const auto button = [&](const QString &username, const QString &name) -> QQuickItem * {
            QQuickItem *at = row(username);
            return at ? findItem(at, name) : nullptr;
        };
        QVERIFY(findItem(cleoRow, "statusText")
                    ->property("text")
                    .toString()
                    .startsWith("Banned until "));
        QCOMPARE(findItem(cleoRow, "statusText")->property("color").value<QColor>(),
            quorvina::Colors::set(dark).red);
        QCOMPARE(findItem(plainRow, "statusText")->property("text").toString(),
            QStringLiteral("Active"));
        QCOMPARE(findItem(plainRow, "statusText")->property("color").value<QColor>(),
            quorvina::Colors::set(dark).green);
        QCOMPARE(findItem(cleoRow, "uidText")->property("text").toString(),
            QStringLiteral("UID: ") + cleo().uid());
        QVERIFY(findItem(cleoRow, "unbanButton")->isVisible());
        QVERIFY(!findItem(plainRow, "unbanButton")->isVisible());
        QCOMPARE(findItem(plainRow, "ban1DButton")->property("text").toString(),
            QStringLiteral("Ban 1D"));

        const QString theme = dark ? "dark" : "light";
        // Under an open dialog only the dialog's texts are meant to be read.
        const auto shoot = [&](const QString &name, const QRectF &within = {}) {
            QTest::qWait(250);
            const QImage frame = window.grabWindow();
            QVERIFY(!quorvina::test::saveScreenshot(frame, name).isEmpty());
            auto texts = quorvina::test::textContrasts(&window, frame);
            if (!within.isNull())
                texts.removeIf([&](const auto &text) { return !within.contains(text.box); });
            QVERIFY(!texts.isEmpty());
            const QString faint = quorvina::test::lowContrasts(texts, kMinimumContrast);
            QVERIFY2(faint.isEmpty(), qPrintable(faint));
        };
        shoot("admin-dashboard-" + theme);

        // The search narrows the rows and the header's count.
        QQuickItem *search = item("searchField");
        search->forceActiveFocus();
        QInputMethodEvent typing;
        typing.setCommitString("cleo");
        QCoreApplication::sendEvent(search, &typing);
        QTRY_COMPARE(item("sectionHeader")->property("text").toString(),
            QStringLiteral("Registered Users (1)"));
        controller->setSearchText(QString());
        QTRY_COMPARE(controller->filteredUsers()->count(), 4);

        // "Custom Ban" on Plain, 30 typed, "Confirm Ban": written, and "Unban" appears.
        const auto tap = [&](QQuickItem *target) { quorvina::test::tap(window, target); };
        // The rows the search took away come back as new delegates.
        QTRY_VERIFY(button("Plain Pat", "customBanButton"));
        QCOMPARE(item("searchField")->property("text").toString(), QString());
        tap(button("Plain Pat", "customBanButton"));
        QObject *dialog = view->findChild<QObject *>("customBanAlert");
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTRY_COMPARE(dialog->property("opacity").toReal(), 1.0);
        QCOMPARE(controller->selectedUserId(), plain().uid());
        QQuickItem *days = item("customBanDaysField");
        QCOMPARE(
            days->property("placeholderText").toString(), QStringLiteral("Enter days (e.g. 30)"));
        QVERIFY(days->property("inputMethodHints").toInt() & Qt::ImhDigitsOnly);
        days->forceActiveFocus();
        QInputMethodEvent thirty;
        thirty.setCommitString("30");
        QCoreApplication::sendEvent(days, &thirty);
        QCOMPARE(controller->customBanDays(), QStringLiteral("30"));
        shoot("admin-custom-ban-" + theme,
            QRectF(dialog->property("x").toReal(), dialog->property("y").toReal(),
                dialog->property("width").toReal(), dialog->property("height").toReal()));
        QSignalSpy reread(controller, &AdminDashboardController::fetchFinished);
        tap(item("customBanConfirm"));
        QVERIFY(reread.wait(10000));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        const auto stored = storedBan(plain());
        QVERIFY(stored);
        QVERIFY(stored->toDateTime() > QDateTime::currentDateTime().addDays(29));
        QTRY_VERIFY(
            button("Plain Pat", "unbanButton") && button("Plain Pat", "unbanButton")->isVisible());
        QCOMPARE(days->property("text").toString(), QString());

        // "Unban" on Cleo: the button goes with the ban.
        tap(button("Cleo Sailor", "unbanButton"));
        QTRY_VERIFY(button("Cleo Sailor", "unbanButton")
            && !button("Cleo Sailor", "unbanButton")->isVisible());
        QVERIFY(!storedBan(cleo()));

        // A day count beyond a century is refused on screen; "OK" clears the message.
        controller->banUser(cleo().uid(), 36501);
        QObject *refusal = view->findChild<QObject *>("banMessageAlert");
        QTRY_VERIFY(refusal->property("opened").toBool());
        QCOMPARE(refusal->property("message").toString(), controller->message());
        QVERIFY(!controller->message().isEmpty());
        QTRY_COMPARE(refusal->property("opacity").toReal(), 1.0);
        tap(item("banMessageOk"));
        QTRY_COMPARE(controller->message(), QString());
        QTRY_VERIFY(!refusal->property("visible").toBool());
        QVERIFY(!storedBan(cleo()));

        // "Ban 7D" on the row without a username: seven days from now, stored at once.
        const QDateTime before = QDateTime::currentDateTime();
        QSignalSpy banned(controller, &AdminDashboardController::fetchFinished);
        tap(button("Unknown", "ban7DButton"));
        QVERIFY(banned.wait(10000));
        const auto week = storedBan(dan());
        QVERIFY(week);
        QVERIFY(week->toDateTime() >= before.addDays(7).addSecs(-1));
        QVERIFY(week->toDateTime() <= QDateTime::currentDateTime().addDays(7));
        QTRY_VERIFY(
            button("Unknown", "unbanButton") && button("Unknown", "unbanButton")->isVisible());

        // Coming back into view after another page reads again.
        QSignalSpy reads(controller, &AdminDashboardController::fetchFinished);
        QVERIFY(QMetaObject::invokeMethod(stack.get(), "showOther"));
        QTRY_VERIFY(!stack->property("busy").toBool());
        QVERIFY(QMetaObject::invokeMethod(stack.get(), "back"));
        QVERIFY(reads.wait(10000));
    }

    // A failed read after a good one keeps the list it showed. Last: the server
    // goes away for it.
    void failedReadKeepsTheList()
    {
        AdminDashboardController controller(admin().services());
        QVERIFY(fetched(controller));
        QCOMPARE(controller.allUsers().size(), 4);
        server_.stop();
        const bool finished = fetched(controller);
        QCOMPARE(server_.restart(), QString());
        QVERIFY(finished);
        QCOMPARE(controller.allUsers().size(), 4);
    }
};

QUORVINA_TEST_MAIN(AdminDashboardTest)
#include "tst_admindashboard.moc"
