// The settings screen's two information sheets, each shown in a sheet as the settings screen
// shows it: the feature overview with its update history, and the API-key guide.

#include "QuickHelpers.h"
#include "QuorvinaTest.h"
#include "Screenshot.h"
#include "TextContrast.h"

#include "app/Application.h"
#include "platform/Colors.h"
#include "platform/settings/DeviceSettings.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <memory>

using quorvina::test::findItem;

namespace {

// The platform's orange and green on the card's grey (the 4.0.0 heading and the latest line,
// 1.97:1 in the light theme) are the faintest texts meant to be read.
constexpr double kMinimumContrast = 1.9;

// The fixed entries of the update history, by their place in it.
const QStringList kFixedEntries {
    "• v4.1.0: Added Full Friend Search, Swipe-to-Delete & Message Deletion.",
    "• v2.5.0: Added AI Auto-Long summary mode.",
    "• v2.0.0: Group admin system (mute, kick, approvals).",
    "• v1.7.0: Supported CoreImage native QR Code and Deep Link group joins.",
    "• v1.0.0: Quorvina officially launched!",
};
// Where each entry of kFixedEntries sits in the expanded history, index for index. For example,
// the second fixed entry, "v2.5.0", must be row 3, which is kVersions[3] = "2.5.0", and "v1.0.0"
// must be the last of the ten rows.
const int kFixedRows[] = {0, 3, 5, 6, 9};
// Every history row's version, newest first. Row i must start with "• v" + kVersions[i] + ": ",
// and the list's length of ten is the row count the expanded history must show.
const QStringList kVersions {
    "4.1.0", "3.5.0", "3.0.0", "2.5.0", "2.1.0", "2.0.0", "1.7.0", "1.5.0", "1.2.0", "1.0.0"};

// A window with a sheet that shows one of the two views, closing when the view asks.
struct Sheets {
    // Members are destroyed in reverse order, so root goes first, then the window it was shown in,
    // and the engine that created it goes last.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;

    // Returns an empty string on success, otherwise the QML error or whatever showInWindow
    // reports. That is why every test compares the result with QString().
    QString open(QSize size = {420, 800})
    {
        quorvina::configureEngine(engine);
        QQmlComponent component(&engine);
        // Each view's dismissed signal counts itself in root.dismissals before closing the sheet.
        // The tests read that count to tell a close requested by the view from any other way the
        // sheet went away.
        component.setData("import QtQuick\nimport Quorvina\n"
                          "Item {\n"
                          "    id: root\n"
                          "    property int dismissals: 0\n"
                          "    function showWhatsNew() { sheet.show(whatsNew, {}) }\n"
                          "    function showApiHelp() { sheet.show(apiHelp, {}) }\n"
                          "    NavigationSheet { id: sheet; objectName: 'sheet' }\n"
                          "    Component { id: whatsNew; WhatsNewView {\n"
                          "        onDismissed: { root.dismissals += 1; sheet.close() } } }\n"
                          "    Component { id: apiHelp; ApiHelpView {\n"
                          "        onDismissed: { root.dismissals += 1; sheet.close() } } }\n"
                          "}\n",
            QUrl("qrc:/sheets.qml"));
        // The created object is owned by root. If creation fails, or the result is not a
        // QQuickItem, root stays null and the component's error text is returned.
        root.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!root)
            return component.errorString();
        // Only after the root item is in a shown window can the show functions below find the
        // sheet and measure it against the window's height.
        return quorvina::test::showInWindow(window, root.get(), size);
    }
    QQuickItem *item(const QString &name) const { return findItem(window.contentItem(), name); }
    // Found by the objectName 'sheet' set in the QML above, so it always refers to the single
    // NavigationSheet.
    QObject *sheet() const { return root->findChild<QObject *>("sheet"); }
    // Shows a view and waits until the sheet stands still.
    bool show(const char *function)
    {
        // invokeMethod returns false when root has no such function, so a misspelled name fails
        // the QVERIFY instead of waiting.
        if (!QMetaObject::invokeMethod(root.get(), function))
            return false;
        // Waits up to 5000 ms until the sheet reports opened and its bottom edge sits on the
        // window's bottom. With an 800-high window and a 760-high sheet, y must reach exactly 40,
        // which means the slide-in has finished before anything is read or shot.
        return QTest::qWaitFor(
            [this] {
                return sheet()->property("opened").toBool()
                    && sheet()->property("y").toReal()
                    == window.height() - sheet()->property("height").toReal();
            },
            5000);
    }
    // Closed means not visible, so this turns true only once the sheet has fully gone, not when
    // closing starts.
    bool closed() const { return !sheet()->property("visible").toBool(); }
    // Breadth-first walk over the visual item tree from the content item. Matches are collected in
    // visiting order, which is what lets the tests index them as first, second and third.
    // isVisible is the effective visibility, so items inside a hidden parent, such as the
    // collapsed history, are left out.
    QList<QQuickItem *> visibleItems(const QString &name) const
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
    void tap(QQuickItem *target) { quorvina::test::tap(window, target); }
    QString text(const QString &name) const { return item(name)->property("text").toString(); }
    // Returns an empty string only when the screenshot was saved, some text was measured, and none
    // falls below kMinimumContrast. Otherwise it returns a description of what went wrong.
    QString shoot(const QString &name)
    {
        // Gives the scene 100 ms to render the last property change before the frame is grabbed.
        QTest::qWait(100);
        const QImage frame = window.grabWindow();
        if (quorvina::test::saveScreenshot(frame, name).isEmpty())
            return QStringLiteral("not saved");
        const auto texts = quorvina::test::textContrasts(&window, frame);
        if (texts.isEmpty())
            return QStringLiteral("no text on screen");
        return quorvina::test::lowContrasts(texts, kMinimumContrast);
    }
    // Whether `target` lies wholly inside the window.
    bool onScreen(QQuickItem *target) const
    {
        // Maps the item's own bounds into window coordinates. Only the vertical extent is checked,
        // since the short-window test is about scrolling.
        const QRectF box = target->mapRectToScene(target->boundingRect());
        return box.top() >= 0 && box.bottom() <= window.height();
    }
};

} // namespace

class InfoSheetsTest : public QObject {
    Q_OBJECT

private slots:
    // A fixed US English locale keeps the compared English strings stable. The "system" theme
    // makes the views' colours follow the desktop palette that each test sets, which is why each
    // test expects Colors::set(dark).
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        quorvina::DeviceSettings::instance()->setAppTheme("system");
    }

    // Collapsed: the title, the card with the latest line in green, the 4.0.0 heading in
    // orange, three features with known symbols, "Expand"; no history. Expanded: all ten
    // entries at once, newest first, the first bold and equal to the green line; "Hide" takes
    // the whole list away. Both changes animate. Light and dark.
    void overview_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // Runs once per row of overview_data, dark set by that row.
    void overview()
    {
        QFETCH(bool, dark);
        // Set before the Sheets object exists, so the views are created under the intended
        // palette.
        quorvina::test::setDesktopPalette(dark);
        Sheets s;
        QCOMPARE(s.open(), QString());
        QVERIFY(s.show("showWhatsNew"));
        // The colour set the views should use for this theme; each colour check below compares
        // against it.
        const auto colours = quorvina::Colors::set(dark);
        QCOMPARE(s.text("whatsNewTitle"), QStringLiteral("What's New"));
        QCOMPARE(s.text("latestLine"), kFixedEntries[0]);
        QCOMPARE(s.item("latestLine")->property("color").value<QColor>(), colours.green);
        QVERIFY(s.text("releaseHeading").startsWith("v4.0.0 "));
        QCOMPARE(s.item("releaseHeading")->property("color").value<QColor>(), colours.orange);
        QCOMPARE(s.text("historyHeader"), QStringLiteral("Update History"));
        QCOMPARE(s.item("historyHeader")->property("color").value<QColor>(), colours.blue);
        QCOMPARE(s.item("overviewCard")->property("color").value<QColor>(), colours.systemGray6);

        // Only the three feature icons are visible, in layout order. A false fallback means the
        // named symbol was found rather than replaced.
        const QList<QQuickItem *> icons = s.visibleItems("featureIcon");
        QCOMPARE(icons.size(), 3);
        const QStringList symbols {"person.crop.rectangle.fill", "sparkles", "paintpalette.fill"};
        for (int i = 0; i < icons.size(); ++i) {
            QCOMPARE(icons[i]->property("name").toString(), symbols[i]);
            QVERIFY2(!icons[i]->property("fallback").toBool(), qPrintable(symbols[i]));
            QCOMPARE(icons[i]->property("color").value<QColor>(), colours.blue);
        }
        const QList<QQuickItem *> descs = s.visibleItems("featureDesc");
        QCOMPARE(descs.size(), 3);
        QCOMPARE(descs[0]->property("text").toString(),
            QStringLiteral("Custom About Me, dynamic banners, and badges."));
        QCOMPARE(descs[2]->property("text").toString(),
            QStringLiteral("Set your own app theme gradients globally."));
        QCOMPARE(s.visibleItems("featureTitle")[1]->property("text").toString(),
            QStringLiteral("Avatar Decoration"));
        QCOMPARE(s.visibleItems("featureTitle")[2]->property("text").toString(),
            QStringLiteral("Custom Gradients"));

        QCOMPARE(s.text("historyToggle"), QStringLiteral("Expand"));
        QVERIFY(s.visibleItems("historyEntry").isEmpty());
        const QString theme = dark ? "dark" : "light";
        QCOMPARE(s.shoot("whats-new-collapsed-" + theme), QString());

        // Kept before the toggle is tapped, so its openness can be read while the expand animation
        // runs.
        QQuickItem *history = s.item("updateHistory");
        s.tap(s.item("historyToggle"));
        QCOMPARE(s.text("historyToggle"), QStringLiteral("Hide"));
        // On its way in, not there at once.
        QVERIFY(history->property("openness").toReal() < 1);
        // QTRY_COMPARE retries until openness reaches exactly 1.0, meaning the expand animation is
        // over before the rows are counted.
        QTRY_COMPARE(history->property("openness").toReal(), 1.0);
        const QList<QQuickItem *> entries = s.visibleItems("historyEntry");
        QCOMPARE(entries.size(), 10);
        for (int i = 0; i < entries.size(); ++i) {
            const QString entry = entries[i]->property("text").toString();
            QVERIFY2(entry.startsWith("• v" + kVersions[i] + ": "), qPrintable(entry));
            // Only the newest row, i == 0, is bold; every other row must be regular weight.
            QCOMPARE(entries[i]->property("font").value<QFont>().bold(), i == 0);
            QCOMPARE(entries[i]->property("color").value<QColor>(), colours.gray);
        }
        for (int i = 0; i < kFixedEntries.size(); ++i)
            QCOMPARE(entries[kFixedRows[i]]->property("text").toString(), kFixedEntries[i]);
        QCOMPARE(s.text("latestLine"), entries[0]->property("text").toString());
        // Scrolled to the top for the first expanded shot. The second shot then scrolls to
        // contentHeight minus the view's height, which shows the oldest rows.
        s.item("whatsNewScroll")->setProperty("contentY", 0);
        QCOMPARE(s.shoot("whats-new-expanded-" + theme), QString());
        QQuickItem *scroll = s.item("whatsNewScroll");
        scroll->setProperty(
            "contentY", scroll->property("contentHeight").toReal() - scroll->height());
        QCOMPARE(s.shoot("whats-new-expanded-end-" + theme), QString());
        // Back at the top so the toggle is on screen again for the tap that collapses the history.
        scroll->setProperty("contentY", 0);

        s.tap(s.item("historyToggle"));
        QCOMPARE(s.text("historyToggle"), QStringLiteral("Expand"));
        // Collapsing animates too: right after the tap, openness is still above 0. Only later does
        // the history become invisible, dropping its rows from visibleItems.
        QVERIFY(history->property("openness").toReal() > 0);
        QTRY_VERIFY(!history->isVisible());
        QVERIFY(s.visibleItems("historyEntry").isEmpty());
    }

    // "OK" closes the sheet; opened again after closing with the history shown, the overview
    // starts with it hidden and the button reading "Expand".
    void reopenedOverviewIsCollapsed()
    {
        quorvina::test::setDesktopPalette(false);
        Sheets s;
        QCOMPARE(s.open(), QString());
        QVERIFY(s.show("showWhatsNew"));
        s.tap(s.item("historyToggle"));
        QTRY_COMPARE(s.item("updateHistory")->property("openness").toReal(), 1.0);
        // OK must end in a single dismissal; a second signal would make the count 2.
        s.tap(s.item("whatsNewOk"));
        QTRY_VERIFY(s.closed());
        QCOMPARE(s.root->property("dismissals").toInt(), 1);

        QVERIFY(s.show("showWhatsNew"));
        // The second show of the same sheet must start collapsed even though the history was
        // expanded when it closed.
        QCOMPARE(s.item("whatsNewView")->property("showAllUpdates").toBool(), false);
        QCOMPARE(s.text("historyToggle"), QStringLiteral("Expand"));
        QVERIFY(!s.item("updateHistory")->isVisible());
        QVERIFY(s.visibleItems("historyEntry").isEmpty());
    }

    // On a short window only the card scrolls: the title and "OK" stay where they are.
    void shortWindowScrollsOnlyTheCard()
    {
        quorvina::test::setDesktopPalette(false);
        Sheets s;
        // A 460-high window, short enough that the expanded card overflows its scroll area.
        QCOMPARE(s.open({420, 460}), QString());
        QVERIFY(s.show("showWhatsNew"));
        // The toggle lies below the fold here.
        s.item("whatsNewView")->setProperty("showAllUpdates", true);
        QTRY_COMPARE(s.item("updateHistory")->property("openness").toReal(), 1.0);
        QQuickItem *scroll = s.item("whatsNewScroll");
        // Without overflow, scrolling would move nothing and the position checks below would pass
        // trivially.
        QVERIFY(scroll->property("contentHeight").toReal() > scroll->height());
        QQuickItem *title = s.item("whatsNewTitle");
        QQuickItem *ok = s.item("whatsNewOk");
        // Scene positions before scrolling; after the scroll they must be identical, showing that
        // only the card's content moved.
        const QPointF titleAt = title->mapToScene({0, 0});
        const QPointF okAt = ok->mapToScene({0, 0});
        scroll->setProperty(
            "contentY", scroll->property("contentHeight").toReal() - scroll->height());
        // 50 ms for the scroll to reach the scene before positions are read again.
        QTest::qWait(50);
        QCOMPARE(title->mapToScene({0, 0}), titleAt);
        QCOMPARE(ok->mapToScene({0, 0}), okAt);
        QVERIFY(s.onScreen(title));
        QVERIFY(s.onScreen(ok));
        QCOMPARE(s.shoot("whats-new-short"), QString());
    }

    // The guide: its title and "Done" (the only control of its bar), the header and the three
    // services with their hints, Apple's in green. "Done" closes the sheet. Light and dark.
    void apiGuide_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void apiGuide()
    {
        QFETCH(bool, dark);
        quorvina::test::setDesktopPalette(dark);
        Sheets s;
        QCOMPARE(s.open(), QString());
        QVERIFY(s.show("showApiHelp"));
        const auto colours = quorvina::Colors::set(dark);
        QCOMPARE(s.text("navigationTitle"), QStringLiteral("API Guide"));
        QCOMPARE(s.text("apiHelpDone"), QStringLiteral("Done"));
        // Neither a close nor a back control may be visible, so Done is the bar's only control.
        QVERIFY(s.visibleItems("navigationClose").isEmpty());
        QVERIFY(s.visibleItems("navigationBack").isEmpty());
        QCOMPARE(s.text("sectionHeader"), QStringLiteral("HOW TO GET AN API KEY?"));

        const QList<QQuickItem *> names = s.visibleItems("serviceName");
        const QList<QQuickItem *> hints = s.visibleItems("serviceHint");
        QCOMPARE(names.size(), 3);
        QCOMPARE(hints.size(), 3);
        // Expected in visiting order, which is the order the three services are laid out.
        const QStringList expectedNames {"🍎 Apple Intelligence", "🤖 Google Gemini", "💬 OpenAI"};
        const QStringList expectedHints {"Requires supported device, no API Key needed.",
            "Create in Google AI Studio.", "Create in OpenAI Platform."};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(names[i]->property("text").toString(), expectedNames[i]);
            QCOMPARE(hints[i]->property("text").toString(), expectedHints[i]);
            QCOMPARE(
                hints[i]->property("color").value<QColor>(), i == 0 ? colours.green : colours.gray);
        }
        QCOMPARE(s.shoot(QStringLiteral("api-guide-") + (dark ? "dark" : "light")), QString());

        // Done must close the sheet through the view's dismissed signal, counted exactly once.
        s.tap(s.item("apiHelpDone"));
        QTRY_VERIFY(s.closed());
        QCOMPARE(s.root->property("dismissals").toInt(), 1);
    }
};

QUORVINA_TEST_MAIN(InfoSheetsTest)
#include "tst_infosheets.moc"
