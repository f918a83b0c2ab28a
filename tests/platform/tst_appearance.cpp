/*
 * Tests the Colors attached scheme: whether items and plain objects resolve dark or light from the
 * nearest background's scheme or from the desktop palette, and how they react to palette changes
 * and reparenting. It also checks that application and Typography fonts fall back to emoji and CJK
 * families, and that a rendered sample shows coloured emoji and distinct ideographs.
 * createColorsProbe builds a small QML tree with a background of a given scheme and exposes its
 * front item, a sibling and a loose QtObject, which child() reads out. initTestCase captures the
 * starting palette and cleanup() restores it, so setDesktopPalette in one test does not carry into
 * the next.
 */
#include "QuickHelpers.h"
#include "QuorvinaTest.h"
#include "Screenshot.h"

#include "app/Application.h"
#include "platform/Colors.h"
#include "platform/Fonts.h"

#include <memory>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRawFont>
#include <QSignalSpy>
#include <QTextLayout>

using quorvina::Colors;
using quorvina::test::setDesktopPalette;

namespace {

// A background of `scheme` with an item in front of it, as screens nest them, and a plain
// object beside them.
std::unique_ptr<QObject> createColorsProbe(QQmlEngine &engine, int scheme)
{
    quorvina::configureEngine(engine);
    QQmlComponent component(&engine);
    // QMetaEnum turns the int back into its key, so for example Colors::Dark becomes
    // "Colors.scheme: Colors.Dark" in the QML source.
    component.setData("import QtQuick\nimport Quorvina\n"
                      "Item { Colors.scheme: Colors."
            + QByteArray(QMetaEnum::fromType<Colors::Scheme>().valueToKey(scheme))
            + "\n"
              "  property alias front: front\n"
              "  property alias other: other\n"
              "  Item { id: front; property bool dark: Colors.dark;"
              "    property color blue: Colors.blue; property color label: Colors.label;"
              "    property color windowText: palette.windowText }\n"
              "  Item { id: other; property bool dark: Colors.dark }\n"
              "  property QtObject loose: QtObject { property bool dark: Colors.dark }\n"
              "}",
        QUrl("qrc:/probe/Colors.qml"));
    std::unique_ptr<QObject> probe(component.create());
    // A failed build returns null after printing the QML errors; every caller checks for null with
    // QVERIFY.
    if (!probe)
        qWarning("%s", qPrintable(component.errorString()));
    return probe;
}

QObject *child(QObject *probe, const char *name)
{
    // Reads an alias property holding an object; anything else gives null.
    return probe->property(name).value<QObject *>();
}

bool colourful(QRgb pixel)
{
    // A pixel counts as colourful when its strongest and weakest channels differ by more than 80:
    // pure red (255, 0, 0) differs by 255 and counts, while any grey differs by 0 and cannot.
    return std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)})
        - std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)})
        > 80;
}

} // namespace

class AppearanceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        defaultPalette = QGuiApplication::palette();
        // The tests assume they start from a light desktop, so the "light desktop" rows would
        // prove nothing otherwise.
        QVERIFY(!Colors::isDark(defaultPalette));
    }

    void cleanup() { QGuiApplication::setPalette(defaultPalette); }

    // What an item in front of a background gets: the background's scheme where it has one,
    // else the desktop's.
    void itemsFollowTheBackgroundBehind_data()
    {
        QTest::addColumn<bool>("darkDesktop");
        QTest::addColumn<int>("scheme");
        QTest::addColumn<bool>("dark");

        // Inherited and Desktop both follow the desktop, while Light and Dark override it either
        // way.
        QTest::newRow("light desktop") << false << int(Colors::Inherited) << false;
        QTest::newRow("dark desktop") << true << int(Colors::Inherited) << true;
        QTest::newRow("dark background on a light desktop") << false << int(Colors::Dark) << true;
        QTest::newRow("light background on a dark desktop") << true << int(Colors::Light) << false;
        QTest::newRow("light background on a light desktop")
            << false << int(Colors::Light) << false;
        QTest::newRow("dark background on a dark desktop") << true << int(Colors::Dark) << true;
        QTest::newRow("the desktop's, light") << false << int(Colors::Desktop) << false;
        QTest::newRow("the desktop's, dark") << true << int(Colors::Desktop) << true;
    }

    void itemsFollowTheBackgroundBehind()
    {
        QFETCH(bool, darkDesktop);
        QFETCH(int, scheme);
        QFETCH(bool, dark);

        setDesktopPalette(darkDesktop);
        QQmlEngine engine;
        const auto probe = createColorsProbe(engine, scheme);
        QVERIFY(probe);
        QObject *front = child(probe.get(), "front");
        QCOMPARE(front->property("dark").toBool(), dark);
        QCOMPARE(child(probe.get(), "other")->property("dark").toBool(), dark);
        QCOMPARE(front->property("blue").value<QColor>(), QColor(dark ? "#0a84ff" : "#007aff"));
        QCOMPARE(front->property("label").value<QColor>(), QColor(dark ? "#ffffff" : "#000000"));
        // Controls draw with the palette the background hands down.
        if (scheme != Colors::Inherited)
            QCOMPARE(front->property("windowText").value<QColor>(),
                front->property("label").value<QColor>());
        // An object that is not an item goes with the item that holds it.
        QCOMPARE(child(probe.get(), "loose")->property("dark").toBool(), dark);
    }

    // A desktop switching theme reaches what follows it, and only that.
    void desktopChangeReachesInheritedItems()
    {
        QQmlEngine engine;
        const auto inherited = createColorsProbe(engine, Colors::Inherited);
        const auto fixed = createColorsProbe(engine, Colors::Light);
        const auto desktop = createColorsProbe(engine, Colors::Desktop);
        QVERIFY(inherited && fixed && desktop);
        // In a window, as screens are: the window hands the desktop's palette down.
        QQuickWindow window;
        // Only these two probes go into the window; the Desktop probe stays outside to show that
        // it follows the desktop on its own.
        qobject_cast<QQuickItem *>(inherited.get())->setParentItem(window.contentItem());
        qobject_cast<QQuickItem *>(fixed.get())->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QObject *front = child(inherited.get(), "front");
        // Spies on the attached Colors object of the front item, which is what emits changed().
        QSignalSpy frontChanged(qmlAttachedPropertiesObject<Colors>(front), SIGNAL(changed()));
        QVERIFY(!front->property("dark").toBool());
        setDesktopPalette(true);
        // The window takes the new palette on its next turn of the event loop.
        QTRY_COMPARE(frontChanged.count(), 1);
        QVERIFY(front->property("dark").toBool());
        QVERIFY(child(inherited.get(), "loose")->property("dark").toBool());
        QVERIFY(!child(fixed.get(), "front")->property("dark").toBool());
        // A background that is the desktop's hands the new one down, to controls as well.
        QObject *desktopFront = child(desktop.get(), "front");
        QVERIFY(desktopFront->property("dark").toBool());
        QCOMPARE(desktopFront->property("windowText").value<QColor>(), QColor(Qt::white));
        // Setting the same dark palette a second time must not signal again, so the count stays at
        // 1.
        setDesktopPalette(true);
        QCoreApplication::processEvents();
        QCOMPARE(frontChanged.count(), 1);
    }

    // An item moved in front of another background takes that one's colours.
    void reparentedItemTakesTheNewBackground()
    {
        QQmlEngine engine;
        const auto light = createColorsProbe(engine, Colors::Light);
        const auto dark = createColorsProbe(engine, Colors::Dark);
        QVERIFY(light && dark);
        auto *front = qobject_cast<QQuickItem *>(child(light.get(), "front"));
        QVERIFY(!front->property("dark").toBool());
        // Reparenting alone updates the scheme, with no turn of the event loop.
        front->setParentItem(qobject_cast<QQuickItem *>(dark.get()));
        QVERIFY(front->property("dark").toBool());
        // And back to the desktop's when the background gives up its own.
        qmlAttachedPropertiesObject<Colors>(dark.get())
            ->setProperty("scheme", int(Colors::Inherited));
        QVERIFY(!front->property("dark").toBool());
    }

    void applicationFontFindsEmojiAndCjk_data()
    {
        QTest::addColumn<QString>("fontSource");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("family");

        // The expected family for Latin text is the application font's first family, or empty if
        // it names none.
        const QString primary = QGuiApplication::font().families().value(0);
        // Three font sources times four texts make twelve rows.
        for (const char *source : {"application", "Typography.body", "Typography.headline"}) {
            QTest::addRow("%s, robot", source) << source << "🤖"
                                               << "Noto Color Emoji";
            QTest::addRow("%s, check mark", source) << source << "✅"
                                                    << "Noto Color Emoji";
            QTest::addRow("%s, Traditional Chinese", source) << source << "繁體中文摘要"
                                                             << "Noto Sans CJK TC";
            QTest::addRow("%s, Latin", source) << source << "Quorvina 4.1" << primary;
        }
    }

    // The family each character is drawn with, as the text engine resolves it.
    void applicationFontFindsEmojiAndCjk()
    {
        QFETCH(QString, fontSource);
        QFETCH(QString, text);
        QFETCH(QString, family);

        QFont font = QGuiApplication::font();
        QQmlEngine engine;
        // For the Typography sources, the font is taken from a QML Text that uses it, so the test
        // covers the fonts QML actually hands out.
        if (fontSource != "application") {
            quorvina::configureEngine(engine);
            QQmlComponent component(&engine);
            component.setData(
                "import QtQuick\nimport Quorvina\nText { font: " + fontSource.toUtf8() + " }",
                QUrl("qrc:/probe/Font.qml"));
            std::unique_ptr<QObject> text(component.create());
            QVERIFY2(text, qPrintable(component.errorString()));
            font = text->property("font").value<QFont>();
        }

        // A single laid-out line is split into glyph runs per font, so every run must use the
        // expected family, and glyph index 0 would be the missing-glyph box.
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        QVERIFY(!runs.isEmpty());
        for (const QGlyphRun &run : runs) {
            QCOMPARE(run.rawFont().familyName(), family);
            for (quint32 glyph : run.glyphIndexes())
                QVERIFY2(glyph != 0, "drawn as the missing-glyph box");
        }
    }

    void emojiAndCjkRender()
    {
        QQmlEngine engine;
        const auto shot = quorvina::test::renderComponent(
            engine, "AppearanceTest", "TextSample", QSize(420, 860), "text-sample");
        QVERIFY2(shot.error.isEmpty(), qPrintable(shot.error));
        const QImage &image = shot.image;

        // Rows 0 and 1: each emoji in colour, not a monochrome box.
        for (int row : {0, 1}) {
            int coloured = 0;
            // Each emoji row is 64 pixels tall; only its first 80 columns are counted, and more
            // than 50 colourful pixels are required.
            for (int y = row * 64; y < row * 64 + 64; ++y)
                for (int x = 0; x < 80; ++x)
                    coloured += colourful(image.pixel(x, y));
            QVERIFY2(coloured > 50,
                qPrintable(
                    QStringLiteral("emoji row %1: %2 coloured pixels").arg(row).arg(coloured)));
        }

        // Row 2: six ideographs of one em each. Missing glyphs would be six equal boxes.
        QList<QImage> cells;
        for (int i = 0; i < 6; ++i) {
            // Cell i starts at x = 10 + 48·i on the row at y = 128, so cell 5 starts at x = 250;
            // each cell is 48 by 64 pixels.
            const QImage cell = image.copy(10 + i * 48, 128, 48, 64);
            int ink = 0;
            for (int y = 0; y < cell.height(); ++y)
                for (int x = 0; x < cell.width(); ++x)
                    ink += qGray(cell.pixel(x, y)) < 128;
            QVERIFY2(
                ink > 100, qPrintable(QStringLiteral("ideograph %1 drew %2 px").arg(i).arg(ink)));
            cells.append(cell);
        }
        // Compares all 15 pairs, since six identical fallback boxes would have the same pixels.
        for (int i = 0; i < cells.size(); ++i)
            for (int j = i + 1; j < cells.size(); ++j)
                QVERIFY2(cells[i] != cells[j],
                    qPrintable(QStringLiteral("ideographs %1 and %2 look alike").arg(i).arg(j)));
    }

private:
    // The palette found at start-up, restored after each test.
    QPalette defaultPalette;
};

QUORVINA_TEST_MAIN(AppearanceTest)
#include "tst_appearance.moc"
