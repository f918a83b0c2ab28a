/*
 * Checks the symbol catalog against the icon fonts built into the binary and against the QML that
 * uses it. Data-driven slots confirm that each font resource exists and registers under its
 * expected family, that every catalogued glyph is present in its font, and that each codepoint
 * agrees with that font's own codepoint list. The QML scanner is pinned on small snippets and then
 * run over the whole QML source tree, so every literal name used there must be catalogued.
 * Rendering slots draw QML components to images and count dark pixels to tell a fallback box, a
 * crown and a star apart.
 */
#include "QuorvinaTest.h"
#include "Screenshot.h"

#include "app/Application.h"
#include "platform/Fonts.h"
#include "platform/SymbolCatalog.h"
#include "QmlSymbolScan.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QRawFont>
#include <QRegularExpression>

using quorvina::IconFont;
using quorvina::SymbolCatalog;
using quorvina::SymbolGlyph;

// Registers the enum with the meta-type system so QTest::addColumn<IconFont> and QFETCH can store
// it in data rows.
Q_DECLARE_METATYPE(quorvina::IconFont)

namespace {

// The entry's symbol is read from its data() and size(), so exactly that many bytes become
// characters, one per byte, with no terminator needed.
QString nameOf(const SymbolGlyph &entry)
{
    return QString::fromLatin1(entry.symbol.data(), qsizetype(entry.symbol.size()));
}

// The entry's name in its font's codepoint list; codepointsMatchTheFontsOwnList uses it as the
// lookup key.
QString materialOf(const SymbolGlyph &entry)
{
    return QString::fromLatin1(entry.material.data(), qsizetype(entry.material.size()));
}

// Pixels of `image` inside `area` that are darker than mid-grey.
int inkIn(const QImage &image, QRect area)
{
    // QRect's right() and bottom() are inclusive, so QRect(x, 5, 38, 3) scans 38 × 3 = 114 pixels;
    // the area is expected to lie inside the image.
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ink += qGray(image.pixel(x, y)) < 128;
    return ink;
}

// Separate runs of ink along a row a little below the top of a glyph's ink.
int pointsAlongTheTop(const QImage &glyph)
{
    // The first pass records the first and last rows that hold any ink.
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < glyph.height(); ++y) {
        if (inkIn(glyph, QRect(0, y, glyph.width(), 1)) > 0) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    }
    // A blank image has no top, so it has no points.
    if (top < 0)
        return 0;
    // The sample row is a tenth of the way down the ink, by integer division: ink on rows 10..70
    // samples row 16, while ink on rows 10..15 samples row 10 itself.
    const int y = top + (bottom - top) / 10;
    int runs = 0;
    bool inside = false;
    // Counts each step from background into ink. Because inside starts false, a run that begins at
    // x = 0 counts too, so three separate prongs give 3 and one continuous rim gives 1.
    for (int x = 0; x < glyph.width(); ++x) {
        const bool ink = qGray(glyph.pixel(x, y)) < 128;
        runs += ink && !inside;
        inside = ink;
    }
    return runs;
}

} // namespace

// Qt Test runs the private slots in declaration order, and each *_data slot supplies the rows its
// namesake runs once per.
class SymbolsTest : public QObject {
    Q_OBJECT

private slots:

    // Each row pairs a font enum with the family name it must register under.
    void iconFontsComeFromTheBinary_data()
    {
        QTest::addColumn<IconFont>("font");
        QTest::addColumn<QString>("family");
        QTest::newRow("Material Icons") << IconFont::MaterialIcons << "Material Icons";
        QTest::newRow("Material Design Icons")
            << IconFont::MaterialDesignIcons << "Material Design Icons";
    }

    void iconFontsComeFromTheBinary()
    {
        QFETCH(IconFont, font);
        QFETCH(QString, family);
        // Only checks that the resource path the code hands out names an existing file.
        QVERIFY(QFile::exists(quorvina::iconFontResource(font)));
        // Empty unless our resource copy loaded; the system may have its own copy installed.
        QCOMPARE(quorvina::iconFontFamily(font), family);
    }

    // Each entry's font is loaded from its resource bytes at pixel size 24, so a glyph missing
    // from the bundled file fails even if a system copy of the font has it. The failure message
    // names the symbol.
    void everyGlyphIsInItsBundledFont()
    {
        for (const SymbolGlyph &entry : SymbolCatalog::entries()) {
            QFile file(quorvina::iconFontResource(entry.font));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QRawFont font(file.readAll(), 24);
            QVERIFY(font.isValid());
            QVERIFY2(font.supportsCharacter(QChar(entry.codepoint)), qPrintable(nameOf(entry)));
            // Looking the glyph up by name must give the same family as its enum does.
            QCOMPARE(SymbolCatalog::instance()->fontFamilyOf(nameOf(entry)),
                quorvina::iconFontFamily(entry.font));
        }
        // Pins one mapping by literal value, independent of the catalog's own entries.
        QCOMPARE(SymbolCatalog::instance()->fontFamilyOf(QStringLiteral("message.fill")),
            QStringLiteral("Material Icons"));
    }

    // The codepoints are typed by hand; each font's published list is the authority.
    void codepointsMatchTheFontsOwnList_data()
    {
        // The list paths come from preprocessor macros, so each row may point to a file that is
        // not present.
        QTest::addColumn<IconFont>("font");
        QTest::addColumn<QString>("listPath");
        QTest::newRow("Material Icons")
            << IconFont::MaterialIcons << QStringLiteral(QUORVINA_MATERIAL_CODEPOINTS);
        QTest::newRow("Material Design Icons")
            << IconFont::MaterialDesignIcons << QStringLiteral(QUORVINA_DESIGN_ICON_CODEPOINTS);
    }

    void codepointsMatchTheFontsOwnList()
    {
        QFETCH(IconFont, font);
        QFETCH(QString, listPath);
        QFile list(listPath);
        // A missing list skips the row rather than failing it.
        if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
            QSKIP("the icon font's codepoint list is not installed");
        QHash<QString, char16_t> codepoints;
        // Matches "name": hex pairs, for example "abc": 1f, which gives key abc and value 0x1f =
        // 31. Names may contain lower-case letters, digits, underscores and hyphens. The pattern
        // is static, so it is compiled once.
        static const QRegularExpression entry(
            QStringLiteral("\"([a-z0-9_-]+)\":\\s*([0-9a-fA-F]+)"));
        for (auto it = entry.globalMatch(QString::fromUtf8(list.readAll())); it.hasNext();) {
            const auto m = it.next();
            // QHash::insert replaces, so a key that appears twice keeps its last value.
            codepoints.insert(m.captured(1), char16_t(m.captured(2).toUInt(nullptr, 16)));
        }
        // An empty table means the pattern found nothing in the file, which would otherwise let
        // the loop below pass without checking anything.
        QVERIFY(!codepoints.isEmpty());
        for (const SymbolGlyph &glyph : SymbolCatalog::entries()) {
            if (glyph.font != font)
                continue;
            const QString material = materialOf(glyph);
            QVERIFY2(codepoints.contains(material), qPrintable(material));
            // Both sides are compared as hex strings, so a mismatch prints as, say, "1f" against
            // "20" rather than as decimal.
            QCOMPARE(QString::number(glyph.codepoint, 16),
                QString::number(codepoints.value(material), 16));
        }
    }

    // Plain literals: moc 6.4 loses this class in raw strings that hold quotes.
    void scannerFollowsTheConvention_data()
    {
        // Rows give a QML text, the names the scanner must find in order, and the 1-based line of
        // each name.
        QTest::addColumn<QString>("qml");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("lines");

        QTest::newRow("inline") << "Symbol { name: \"link\"; size: 20 }" << QStringList {"link"}
                                << QList<int> {1};
        QTest::newRow("block") << "Row {\n  Symbol {\n    size: 20\n    name: \"trash\"\n  }\n"
                                  "  Text { text: \"trash can\" }\n}"
                               << QStringList {"trash"} << QList<int> {4};
        // A name property on a type other than Symbol is not collected.
        QTest::newRow("name of another type")
            << "Item { property string name: \"bob\" }" << QStringList {} << QList<int> {};
        QTest::newRow("child of a symbol")
            << "Symbol {\n  Item { property string name: \"bob\" }\n  name: \"plus\"\n}"
            << QStringList {"plus"} << QList<int> {3};
        QTest::newRow("object-valued binding")
            << "Loader { sourceComponent: Symbol { name: \"globe\" } }" << QStringList {"globe"}
            << QList<int> {1};
        // A property whose name ends in Symbol, and a plain symbol key, are both collected.
        QTest::newRow("property ending in Symbol")
            << "Row {\n  property string leadingSymbol: \"c.circle\"\n  symbol: \"xmark\"\n}"
            << QStringList {"c.circle", "xmark"} << QList<int> {2, 3};
        // Both branches of a ternary count, each with its own line.
        QTest::newRow("ternary") << "Symbol { name: isMe ? \"trash\" : \"trash.fill\" }"
                                 << QStringList {"trash", "trash.fill"} << QList<int> {1, 1};
        QTest::newRow("ternary over lines")
            << "Symbol {\n  name: pending\n    ? \"clock.fill\"\n    : \"person.badge.plus\"\n"
               "  color: \"red\"\n}"
            << QStringList {"clock.fill", "person.badge.plus"} << QList<int> {3, 4};
        QTest::newRow("model keys")
            << "Repeater {\n  model: [{ title: qsTr(\"Create\"), symbol: \"plus.circle\" },\n"
               "          { title: qsTr(\"Join\"), symbol: \"link\" }]\n}"
            << QStringList {"plus.circle", "link"} << QList<int> {2, 3};
        // Names inside line and block comments are skipped.
        QTest::newRow("comments") << "// Symbol { name: \"a\" }\n/* symbol: \"b\"\n */ Item {}"
                                  << QStringList {} << QList<int> {};
        // Braces inside string literals must not disturb the nesting, or the Symbol would be
        // missed.
        QTest::newRow("braces in strings")
            << "Text { text: \"}{\" } Symbol { name: \"x.y\" } Text { text: \"{\" }"
            << QStringList {"x.y"} << QList<int> {1};
        QTest::newRow("handler block after") << "Symbol {\n  name: \"star.fill\"\n  MouseArea { "
                                                "onClicked: { console.log(\"hi\") } }\n}"
                                             << QStringList {"star.fill"} << QList<int> {2};
        // Names that are not literals, and empty literals, yield nothing.
        QTest::newRow("computed and empty")
            << "Symbol { name: modelData.symbol } Symbol { name: \"\" }" << QStringList {}
            << QList<int> {};
    }

    void scannerFollowsTheConvention()
    {
        QFETCH(QString, qml);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, lines);
        QStringList foundNames;
        QList<int> foundLines;
        // Comparing whole lists checks the order and the count of the uses, not just membership.
        for (const auto &use : quorvina::test::symbolNamesInQml(qml)) {
            foundNames.append(use.name);
            foundLines.append(use.line);
        }
        QCOMPARE(foundNames, names);
        QCOMPARE(foundLines, lines);
    }

    // Walks every *.qml file under the source root and collects each literal name that
    // SymbolCatalog::find rejects as "relative/path:line: "name"", so one run reports every miss.
    void everySymbolNameInOurQmlIsCatalogued()
    {
        const QString root = QStringLiteral(QUORVINA_QML_SOURCE_DIR);
        QVERIFY2(QFileInfo(root).isDir(), qPrintable(root));
        QStringList missing;
        bool sawSymbolQml = false;
        QDirIterator it(root, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Guards against scanning the wrong or an empty tree: the walk must meet a file named
            // Symbol.qml somewhere under the root.
            sawSymbolQml = sawSymbolQml || path.endsWith(QLatin1String("/Symbol.qml"));
            QFile file(path);
            // A file that cannot be opened fails the test, naming its path.
            QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(path));
            for (const auto &use :
                quorvina::test::symbolNamesInQml(QString::fromUtf8(file.readAll())))
                if (!SymbolCatalog::find(use.name))
                    missing.append(QStringLiteral("%1:%2: \"%3\"")
                                       .arg(QDir(root).relativeFilePath(path))
                                       .arg(use.line)
                                       .arg(use.name));
        }
        QVERIFY2(sawSymbolQml, "the scan did not reach src/platform");
        QVERIFY2(missing.isEmpty(), qPrintable("not in SymbolCatalog:\n" + missing.join('\n')));
    }

    void unknownNameWarnsOnceAndDrawsFallback()
    {
        const QString unknown = QStringLiteral("no.such.symbol");
        // ignoreMessage fails the test unless this exact warning appears, and it consumes that one
        // occurrence; failOnWarning then fails on any further "Unknown symbol" warning, including
        // one from the second engine.
        QTest::ignoreMessage(
            QtWarningMsg, "Unknown symbol \"no.such.symbol\"; drawing the fallback glyph");
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Unknown symbol")));

        QQmlEngine engine;
        // The 4 × 56 width gives four 56-pixel cells; the component receives the unknown name
        // through the unknownName property.
        const auto shot = quorvina::test::renderComponent(engine, "SymbolsTest", "FallbackSample",
            QSize(4 * 56, 48), "symbol-fallback", {{"unknownName", unknown}});
        QVERIFY2(shot.error.isEmpty(), qPrintable(shot.error));
        // A second screen with the same name stays quiet too.
        QQmlEngine other;
        const auto again = quorvina::test::renderComponent(other, "SymbolsTest", "FallbackSample",
            QSize(4 * 56, 48), "symbol-fallback-again", {{"unknownName", unknown}});
        QVERIFY2(again.error.isEmpty(), qPrintable(again.error));
        // An unknown name resolves to an empty glyph string.
        QCOMPARE(SymbolCatalog::instance()->glyph(unknown), QString());

        // Each of the three draws its box: ink along its edges and in its middle (the mark).
        for (int i = 0; i < 3; ++i) {
            // Cell i starts at x = i * 56. For i = 2 the top band spans columns 117..154 on rows
            // 5..7, the bottom band the same columns on rows 40..42, and the middle area columns
            // 128..143 on rows 12..35. Each of the three must hold more than 20 dark pixels.
            const int x = i * 56;
            QVERIFY2(
                inkIn(shot.image, QRect(x + 5, 5, 38, 3)) > 20, qPrintable(QString::number(i)));
            QVERIFY2(
                inkIn(shot.image, QRect(x + 5, 40, 38, 3)) > 20, qPrintable(QString::number(i)));
            QVERIFY2(
                inkIn(shot.image, QRect(x + 16, 12, 16, 24)) > 20, qPrintable(QString::number(i)));
        }
        // The known one beside them draws its star, not a box.
        QVERIFY(inkIn(shot.image, QRect(3 * 56 + 14, 14, 20, 20)) > 200);
        // Rows 44..45 across columns 170..213 of the fourth cell must hold no ink at all.
        QCOMPARE(inkIn(shot.image, QRect(3 * 56 + 2, 44, 44, 2)), 0);
    }

    // The crown decoration's badge: a crown (three points along its top), not the trophy that
    // stood in for it (one cup rim).
    void crownIsACrown()
    {
        // The catalog must know crown.fill, list it under the name crown, and take it from
        // Material Design Icons.
        const SymbolGlyph *crown = SymbolCatalog::find(u"crown.fill");
        QVERIFY(crown);
        QCOMPARE(materialOf(*crown), QStringLiteral("crown"));
        QVERIFY(crown->font == IconFont::MaterialDesignIcons);

        QQmlEngine engine;
        // The 192 × 96 render is read as two 96 × 96 halves: the left half is the catalogued crown
        // and the right half a trophy.
        const auto shot = quorvina::test::renderComponent(
            engine, "SymbolsTest", "CrownSample", QSize(192, 96), "symbol-crown");
        QVERIFY2(shot.error.isEmpty(), qPrintable(shot.error));
        const QImage drawn = shot.image.copy(0, 0, 96, 96);
        const QImage trophy = shot.image.copy(96, 0, 96, 96);
        // Checking the trophy first shows the counter can tell one point from three, so the
        // crown's 3 is not a trivial result.
        QCOMPARE(pointsAlongTheTop(trophy), 1);
        QCOMPARE(pointsAlongTheTop(drawn), 3);
    }

    // Passes as long as the grid of every symbol renders without error; its pixels are not
    // inspected.
    void gridOfAllSymbols()
    {
        QQmlEngine engine;
        const auto shot = quorvina::test::renderComponent(
            engine, "SymbolsTest", "SymbolGrid", QSize(420, 740), "symbol-grid");
        QVERIFY2(shot.error.isEmpty(), qPrintable(shot.error));
    }
};

QUORVINA_TEST_MAIN(SymbolsTest)
#include "tst_symbols.moc"
