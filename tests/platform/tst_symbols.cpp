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

using quorvina::SymbolCatalog;
using quorvina::SymbolGlyph;

namespace {

QString nameOf(const SymbolGlyph &entry)
{
    return QString::fromLatin1(entry.symbol.data(), qsizetype(entry.symbol.size()));
}

QString materialOf(const SymbolGlyph &entry)
{
    return QString::fromLatin1(entry.material.data(), qsizetype(entry.material.size()));
}

// Pixels of `image` inside `area` that are darker than mid-grey.
int inkIn(const QImage &image, QRect area)
{
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ink += qGray(image.pixel(x, y)) < 128;
    return ink;
}

} // namespace

class SymbolsTest : public QObject {
    Q_OBJECT

private slots:

    void iconFontComesFromTheBinary()
    {
        QVERIFY(QFile::exists(quorvina::kIconFontResource));
        // Empty unless our resource copy loaded; the system may have its own copy installed.
        QCOMPARE(quorvina::iconFontFamily(), QStringLiteral("Material Icons"));
        QCOMPARE(SymbolCatalog::instance()->fontFamily(), quorvina::iconFontFamily());
    }

    void everyGlyphIsInTheBundledFont()
    {
        QFile file(quorvina::kIconFontResource);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QRawFont font(file.readAll(), 24);
        QVERIFY(font.isValid());
        for (const SymbolGlyph &entry : SymbolCatalog::entries())
            QVERIFY2(font.supportsCharacter(QChar(entry.codepoint)), qPrintable(nameOf(entry)));
    }

    // The codepoints are typed by hand; the font's published list is the authority.
    void codepointsMatchTheFontsOwnList()
    {
        QFile list(QStringLiteral(QUORVINA_MATERIAL_CODEPOINTS));
        if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
            QSKIP("the icon font's codepoint list is not installed");
        QHash<QString, char16_t> codepoints;
        static const QRegularExpression entry(QStringLiteral("\"([a-z0-9_]+)\":\\s*([0-9a-f]+)"));
        for (auto it = entry.globalMatch(QString::fromUtf8(list.readAll())); it.hasNext();) {
            const auto m = it.next();
            codepoints.insert(m.captured(1), char16_t(m.captured(2).toUInt(nullptr, 16)));
        }
        QVERIFY(!codepoints.isEmpty());
        for (const SymbolGlyph &glyph : SymbolCatalog::entries()) {
            const QString material = materialOf(glyph);
            QVERIFY2(codepoints.contains(material), qPrintable(material));
            QCOMPARE(QString::number(glyph.codepoint, 16),
                QString::number(codepoints.value(material), 16));
        }
    }

    // Plain literals: moc 6.4 loses this class in raw strings that hold quotes.
    void scannerFollowsTheConvention_data()
    {
        QTest::addColumn<QString>("qml");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("lines");

        QTest::newRow("inline") << "Symbol { name: \"link\"; size: 20 }" << QStringList {"link"}
                                << QList<int> {1};
        QTest::newRow("block") << "Row {\n  Symbol {\n    size: 20\n    name: \"trash\"\n  }\n"
                                  "  Text { text: \"trash can\" }\n}"
                               << QStringList {"trash"} << QList<int> {4};
        QTest::newRow("name of another type")
            << "Item { property string name: \"bob\" }" << QStringList {} << QList<int> {};
        QTest::newRow("child of a symbol")
            << "Symbol {\n  Item { property string name: \"bob\" }\n  name: \"plus\"\n}"
            << QStringList {"plus"} << QList<int> {3};
        QTest::newRow("object-valued binding")
            << "Loader { sourceComponent: Symbol { name: \"globe\" } }" << QStringList {"globe"}
            << QList<int> {1};
        QTest::newRow("property ending in Symbol")
            << "Row {\n  property string leadingSymbol: \"c.circle\"\n  symbol: \"xmark\"\n}"
            << QStringList {"c.circle", "xmark"} << QList<int> {2, 3};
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
        QTest::newRow("comments") << "// Symbol { name: \"a\" }\n/* symbol: \"b\"\n */ Item {}"
                                  << QStringList {} << QList<int> {};
        QTest::newRow("braces in strings")
            << "Text { text: \"}{\" } Symbol { name: \"x.y\" } Text { text: \"{\" }"
            << QStringList {"x.y"} << QList<int> {1};
        QTest::newRow("handler block after") << "Symbol {\n  name: \"star.fill\"\n  MouseArea { "
                                                "onClicked: { console.log(\"hi\") } }\n}"
                                             << QStringList {"star.fill"} << QList<int> {2};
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
        for (const auto &use : quorvina::test::symbolNamesInQml(qml)) {
            foundNames.append(use.name);
            foundLines.append(use.line);
        }
        QCOMPARE(foundNames, names);
        QCOMPARE(foundLines, lines);
    }

    void everySymbolNameInOurQmlIsCatalogued()
    {
        const QString root = QStringLiteral(QUORVINA_QML_SOURCE_DIR);
        QVERIFY2(QFileInfo(root).isDir(), qPrintable(root));
        QStringList missing;
        bool sawSymbolQml = false;
        QDirIterator it(root, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            sawSymbolQml = sawSymbolQml || path.endsWith(QLatin1String("/Symbol.qml"));
            QFile file(path);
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
        QTest::ignoreMessage(
            QtWarningMsg, "Unknown symbol \"no.such.symbol\"; drawing the fallback glyph");
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Unknown symbol")));

        QQmlEngine engine;
        const auto shot = quorvina::test::renderComponent(engine, "SymbolsTest", "FallbackSample",
            QSize(4 * 56, 48), "symbol-fallback", {{"unknownName", unknown}});
        QVERIFY2(shot.error.isEmpty(), qPrintable(shot.error));
        // A second screen with the same name stays quiet too.
        QQmlEngine other;
        const auto again = quorvina::test::renderComponent(other, "SymbolsTest", "FallbackSample",
            QSize(4 * 56, 48), "symbol-fallback-again", {{"unknownName", unknown}});
        QVERIFY2(again.error.isEmpty(), qPrintable(again.error));
        QCOMPARE(SymbolCatalog::instance()->glyph(unknown), QString());

        // Each of the three draws its box: ink along its edges and in its middle (the mark).
        for (int i = 0; i < 3; ++i) {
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
        QCOMPARE(inkIn(shot.image, QRect(3 * 56 + 2, 44, 44, 2)), 0);
    }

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
