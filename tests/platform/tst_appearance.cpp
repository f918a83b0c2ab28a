#include "QuorvinaTest.h"
#include "Screenshot.h"

#include "app/Application.h"
#include "platform/ColorScheme.h"
#include "platform/Fonts.h"

#include <memory>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRawFont>
#include <QSignalSpy>
#include <QTextLayout>

using quorvina::ColorScheme;

namespace {

void usePalette(bool dark)
{
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Window, dark ? QColor("#1e1e1e") : QColor("#efefef"));
    palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
    QGuiApplication::setPalette(palette);
}

// The QML side as a screen sees it.
std::unique_ptr<QObject> createColorsProbe(QQmlEngine &engine)
{
    quorvina::configureEngine(engine);
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport Quorvina\n"
        "QtObject { property bool dark: Colors.dark; property color blue: Colors.blue;"
        " property color background: Colors.systemBackground }",
        QUrl("qrc:/probe/Colors.qml"));
    std::unique_ptr<QObject> probe(component.create());
    if (!probe)
        qWarning("%s", qPrintable(component.errorString()));
    return probe;
}

bool colourful(QRgb pixel)
{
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
        QVERIFY(!ColorScheme::paletteIsDark());
    }

    void cleanup()
    {
        ColorScheme::instance()->setMode("system");
        QGuiApplication::setPalette(defaultPalette);
    }

    void darkFollowsModeAndPalette_data()
    {
        QTest::addColumn<bool>("darkPalette");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("storedMode");
        QTest::addColumn<bool>("dark");

        QTest::newRow("light desktop") << false << "system"
                                       << "system" << false;
        QTest::newRow("dark desktop") << true << "system"
                                      << "system" << true;
        QTest::newRow("forced dark on a light desktop") << false << "dark"
                                                        << "dark" << true;
        QTest::newRow("forced light on a dark desktop") << true << "light"
                                                        << "light" << false;
        QTest::newRow("custom theme follows a dark desktop") << true << "custom"
                                                             << "system" << true;
        QTest::newRow("letter case is not a mode") << false << "Dark"
                                                   << "system" << false;
    }

    void darkFollowsModeAndPalette()
    {
        QFETCH(bool, darkPalette);
        QFETCH(QString, mode);
        QFETCH(QString, storedMode);
        QFETCH(bool, dark);

        QQmlEngine engine;
        const auto probe = createColorsProbe(engine);
        QVERIFY(probe);
        ColorScheme *scheme = ColorScheme::instance();
        scheme->setMode(mode);
        usePalette(darkPalette);

        QCOMPARE(scheme->mode(), storedMode);
        QCOMPARE(scheme->dark(), dark);
        QCOMPARE(probe->property("dark").toBool(), dark);
        QCOMPARE(probe->property("blue").value<QColor>(), QColor(dark ? "#0a84ff" : "#007aff"));
        QCOMPARE(
            probe->property("background").value<QColor>(), QColor(dark ? "#000000" : "#ffffff"));
    }

    void paletteChangeNotifiesOnce()
    {
        ColorScheme *scheme = ColorScheme::instance();
        QSignalSpy changed(scheme, &ColorScheme::darkChanged);
        usePalette(true);
        QCOMPARE(changed.count(), 1);
        usePalette(true);
        QCOMPARE(changed.count(), 1);
        // A forced mode hides palette changes.
        scheme->setMode("dark");
        usePalette(false);
        QCOMPARE(changed.count(), 1);
        scheme->setMode("system");
        QCOMPARE(changed.count(), 2);
        QVERIFY(!scheme->dark());
    }

    void applicationFontFindsEmojiAndCjk_data()
    {
        QTest::addColumn<QString>("fontSource");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("family");

        const QString primary = QGuiApplication::font().families().value(0);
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
            const QImage cell = image.copy(10 + i * 48, 128, 48, 64);
            int ink = 0;
            for (int y = 0; y < cell.height(); ++y)
                for (int x = 0; x < cell.width(); ++x)
                    ink += qGray(cell.pixel(x, y)) < 128;
            QVERIFY2(
                ink > 100, qPrintable(QStringLiteral("ideograph %1 drew %2 px").arg(i).arg(ink)));
            cells.append(cell);
        }
        for (int i = 0; i < cells.size(); ++i)
            for (int j = i + 1; j < cells.size(); ++j)
                QVERIFY2(cells[i] != cells[j],
                    qPrintable(QStringLiteral("ideographs %1 and %2 look alike").arg(i).arg(j)));
    }

private:
    QPalette defaultPalette;
};

QUORVINA_TEST_MAIN(AppearanceTest)
#include "tst_appearance.moc"
