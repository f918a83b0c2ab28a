/*
 * Checks the app's theme settings from parsing through to pixels on screen. Table tests pin down
 * colorFromHex, which turns a stored gradient string into a colour, and themeBackground, which
 * maps the stored theme name to a background kind. modifierDraws renders the AppThemeModifier QML
 * type for each setting and reads its corners and centre back from the image. settingsAreBoundLive
 * shows the modifier in a window and changes DeviceSettings while it is up. DeviceSettings is
 * reached through one instance, so init puts the theme back to "system" and the gradient back to
 * FF7E5F and FEB47B before every test function.
 */
#include "QuorvinaTest.h"
#include "Screenshot.h"

#include "app/Application.h"
#include "platform/settings/DeviceSettings.h"
#include "ui/AppTheme.h"
#include "ui/ColorHex.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

using quorvina::colorFromHex;
using quorvina::DeviceSettings;
using quorvina::ThemeBackground;

// Lets QFETCH and the data tables carry ThemeBackground values.
Q_DECLARE_METATYPE(quorvina::ThemeBackground)

namespace {

// The themed background as drawn, sampled well inside each corner and at the centre.
struct Samples {
    QColor topLeading, centre, bottomTrailing;
};

Samples sample(const QImage &image)
{
    // Each point is 4 pixels in from the edges: a 300 by 200 frame gives (4, 4), (150, 100) and
    // (295, 195).
    return {image.pixelColor(4, 4), image.pixelColor(image.width() / 2, image.height() / 2),
        image.pixelColor(image.width() - 5, image.height() - 5)};
}

bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    // Each of red, green and blue may differ by up to tolerance; alpha is not compared.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// `color` at `alpha` over white, as the window behind the modifier shows it.
QColor overWhite(const QColor &color, qreal alpha)
{
    // Each channel is blended and rounded to the nearest integer: coral's green 126 at 0.2 gives
    // 126 × 0.2 + 255 × 0.8 = 229.2, so 229.
    const auto mix = [alpha](int c) { return int(std::lround(c * alpha + 255 * (1 - alpha))); };
    return QColor(mix(color.red()), mix(color.green()), mix(color.blue()));
}

} // namespace

class AppThemeTest : public QObject {
    Q_OBJECT

private slots:
    // Every test function reads and writes the same DeviceSettings instance, so each one starts
    // from this theme and gradient.
    void init()
    {
        DeviceSettings *settings = DeviceSettings::instance();
        settings->setAppTheme("system");
        settings->setCustomGradStart("FF7E5F");
        settings->setCustomGradEnd("FEB47B");
    }

    void colorFromHexTable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("expected");

        const QColor white(255, 255, 255);
        const QColor coral(0xFF, 0x7E, 0x5F);
        QTest::newRow("FF7E5F") << "FF7E5F" << coral;
        QTest::newRow("#FF7E5F") << "#FF7E5F" << coral;
        QTest::newRow("spaces around") << " ff7e5f " << coral;
        QTest::newRow("lower case") << "ff7e5f" << coral;
        QTest::newRow("tab, hash and newline around") << "\t#FF7E5F\n" << coral;
        QTest::newRow("default end FEB47B") << "FEB47B" << QColor(0xFE, 0xB4, 0x7B);
        QTest::newRow("three digits: no short form") << "FFF" << white;
        // The rows pin the parse. Surrounding spaces, a leading hash and other non-alphanumeric
        // characters at the ends are dropped. What is left must be six characters, or the colour
        // is white. Then only the leading hexadecimal digits count, so a string with none gives
        // black.
        QTest::newRow("six letters, none hexadecimal") << "GGGGGG" << QColor(0, 0, 0);
        // 0xFF7E5 = red 0x0F, green 0xF7, blue 0xE5.
        QTest::newRow("five digits and a letter") << "FF7E5Z" << QColor(0x0F, 0xF7, 0xE5);
        // Six characters counting the 0x; 0x1234 gives green 0x12 and blue 0x34.
        QTest::newRow("0x and four digits") << "0x1234" << QColor(0, 0x12, 0x34);
        QTest::newRow("0X in capitals") << "0XABCD" << QColor(0, 0xAB, 0xCD);
        // Eight characters fail the six-character rule, so the result is white rather than a
        // colour with alpha.
        QTest::newRow("eight digits with alpha") << "FF7E5F80" << white;
        QTest::newRow("empty") << "" << white;
        QTest::newRow("only a hash") << "#" << white;
        // Six characters, but reading stops at the space: only FF is read, which lands in blue.
        QTest::newRow("a space inside stays") << "FF 7E5" << QColor(0, 0, 0xFF);
        QTest::newRow("hash inside stays, seven characters") << "FF#7E5F" << white;
        // Reads 12 and stops at the dash, so the value 0x12 lands in blue.
        QTest::newRow("leading digits then a dash") << "12-456" << QColor(0, 0, 0x12);
        QTest::newRow("non-Latin letters are trimmed only at the ends")
            << QStringLiteral("«FF7E5F»") << coral;
        QTest::newRow("a combining mark joins its digit: six characters")
            << QStringLiteral("FF7E5F\u0301") << coral;
        QTest::newRow("a letter of another script counts as a character")
            << QStringLiteral("FF7E5\u00C9") << QColor(0x0F, 0xF7, 0xE5);
        QTest::newRow("emoji is not alphanumeric and is trimmed")
            << QStringLiteral("🎨FF7E5F🎨") << coral;
        QTest::newRow("fullwidth digits are no hexadecimal digits")
            << QStringLiteral("ＦＦ７Ｅ５Ｆ") << QColor(0, 0, 0);
    }

    void colorFromHexTable()
    {
        QFETCH(QString, text);
        QFETCH(QColor, expected);

        const QColor color = colorFromHex(text);
        QCOMPARE(color.rgba(), expected.rgba());
        // QColor equality also compares the colour model, so this asserts a plain RGB colour.
        QCOMPARE(color, expected);
        // Every result is opaque, including the eight-digit input.
        QCOMPARE(color.alpha(), 255);
    }

    void themeTable_data()
    {
        QTest::addColumn<QString>("appTheme");
        QTest::addColumn<ThemeBackground>("expected");

        QTest::newRow("dark") << "dark" << ThemeBackground::Dark;
        QTest::newRow("light") << "light" << ThemeBackground::Light;
        QTest::newRow("custom") << "custom" << ThemeBackground::Custom;
        QTest::newRow("system") << "system" << ThemeBackground::System;
        // Matching is exact and case-sensitive: any name other than the four lower-case ones,
        // including an empty or padded one, gives System.
        QTest::newRow("Dark") << "Dark" << ThemeBackground::System;
        QTest::newRow("LIGHT") << "LIGHT" << ThemeBackground::System;
        QTest::newRow("Custom") << "Custom" << ThemeBackground::System;
        QTest::newRow("empty") << "" << ThemeBackground::System;
        QTest::newRow("dark with a space") << "dark " << ThemeBackground::System;
        QTest::newRow("unknown") << "sepia" << ThemeBackground::System;
    }

    void themeTable()
    {
        QFETCH(QString, appTheme);
        QFETCH(ThemeBackground, expected);
        QCOMPARE(quorvina::themeBackground(appTheme), expected);
    }

    // What the modifier draws for each setting, read back from the rendered frame.
    void modifierDraws_data()
    {
        QTest::addColumn<QString>("appTheme");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");

        QTest::newRow("dark") << "dark"
                              << "FF7E5F"
                              << "FEB47B";
        QTest::newRow("light") << "light"
                               << "FF7E5F"
                               << "FEB47B";
        QTest::newRow("system") << "system"
                                << "FF7E5F"
                                << "FEB47B";
        // A capitalised name still renders, drawn as the system background.
        QTest::newRow("Dark is the system background") << "Dark"
                                                       << "FF7E5F"
                                                       << "FEB47B";
        QTest::newRow("custom, default colours") << "custom"
                                                 << "FF7E5F"
                                                 << "FEB47B";
        // Trimmed to blue and green, so the corners should show blue and green at 0.2 over white,
        // such as (204, 204, 255) at the top leading corner.
        QTest::newRow("custom, stored with hash and spaces") << "custom"
                                                             << " #0000FF"
                                                             << "00ff00 ";
        // Both strings fail the six-character rule, so both ends are white and all three samples
        // should be white.
        QTest::newRow("custom, unparsable colours are white") << "custom"
                                                              << "FFF"
                                                              << "zz";
    }

    void modifierDraws()
    {
        QFETCH(QString, appTheme);
        QFETCH(QString, start);
        QFETCH(QString, end);

        DeviceSettings *settings = DeviceSettings::instance();
        settings->setAppTheme(appTheme);
        settings->setCustomGradStart(start);
        settings->setCustomGradEnd(end);

        QQmlEngine engine;
        // The screenshot is named from the row tag: "custom, default colours" becomes
        // "apptheme-custom-default-colours".
        QString name = "apptheme-" + QString(QTest::currentDataTag()).replace(' ', '-');
        name.remove(',');
        const auto shot = quorvina::test::renderComponent(
            engine, "Quorvina", "AppThemeModifier", QSize(300, 200), name);
        QVERIFY2(shot.error.isEmpty(), qPrintable(shot.error));
        const Samples s = sample(shot.image);

        // The expected branch comes from the parser under test, so the "Dark" row is checked in
        // the System case.
        switch (quorvina::themeBackground(appTheme)) {
        case ThemeBackground::Dark:
            QCOMPARE(s.centre, QColor(Qt::black));
            QCOMPARE(s.topLeading, QColor(Qt::black));
            break;
        case ThemeBackground::Light:
            QCOMPARE(s.centre, QColor(Qt::white));
            break;
        case ThemeBackground::System:
            // The test desktop is light; Colors.systemBackground is white there.
            QCOMPARE(s.centre, QColor(Qt::white));
            QCOMPARE(s.bottomTrailing, QColor(Qt::white));
            break;
        // For the default pair, FF7E5F at 0.2 over white is (255, 229, 223) and FEB47B is (255,
        // 240, 229), so the centre is expected near (255, 234, 226).
        case ThemeBackground::Custom: {
            const QColor from = overWhite(colorFromHex(start), 0.2);
            const QColor to = overWhite(colorFromHex(end), 0.2);
            QVERIFY2(near(s.topLeading, from, 4), qPrintable(s.topLeading.name()));
            QVERIFY2(near(s.bottomTrailing, to, 4), qPrintable(s.bottomTrailing.name()));
            // Along the diagonal, halfway between the two.
            const QColor mid((from.red() + to.red()) / 2, (from.green() + to.green()) / 2,
                (from.blue() + to.blue()) / 2);
            QVERIFY2(near(s.centre, mid, 4), qPrintable(s.centre.name()));
            break;
        }
        }
    }

    // A stored setting redraws a shown modifier at once, and its content stays in front.
    void settingsAreBoundLive()
    {
        QQmlEngine engine;
        quorvina::configureEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Quorvina\n"
                          "AppThemeModifier { width: 200; height: 200\n"
                          "  Rectangle { objectName: 'content'; anchors.centerIn: parent;"
                          " width: 20; height: 20; color: 'blue' } }",
            QUrl("qrc:/probe/Themed.qml"));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(200, 200);
        auto *item = qobject_cast<QQuickItem *>(object.get());
        // Parented into the window's content item so that the window draws it, while the
        // unique_ptr still owns the object.
        item->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const auto corner = [&window] { return window.grabWindow().pixelColor(10, 10); };
        const auto centre = [&window] { return window.grabWindow().pixelColor(100, 100); };
        // Starts from init's "system" theme: a white corner and the blue content square at the
        // centre.
        QCOMPARE(corner(), QColor(Qt::white));
        QCOMPARE(centre(), QColor(Qt::blue));

        DeviceSettings::instance()->setAppTheme("dark");
        // QTRY_ polls until the redraw lands; the centre stays blue afterwards, so the background
        // is drawn behind the content.
        QTRY_COMPARE(corner(), QColor(Qt::black));
        QCOMPARE(centre(), QColor(Qt::blue));

        DeviceSettings::instance()->setAppTheme("custom");
        // The corner starts near init's coral start colour; changing only the start to black then
        // moves it toward black at 0.2 over white, (204, 204, 204).
        QTRY_VERIFY(near(corner(), overWhite(QColor(0xFF, 0x7E, 0x5F), 0.2), 6));
        DeviceSettings::instance()->setCustomGradStart("000000");
        QTRY_VERIFY(near(corner(), overWhite(QColor(0, 0, 0), 0.2), 6));

        DeviceSettings::instance()->setAppTheme("light");
        QTRY_COMPARE(corner(), QColor(Qt::white));
        // Destroys the item while the window still exists; otherwise the window, declared later,
        // would be destroyed first.
        object.reset();
    }
};

QUORVINA_TEST_MAIN(AppThemeTest)
#include "tst_apptheme.moc"
