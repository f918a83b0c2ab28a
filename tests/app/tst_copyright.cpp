// The licence page's lines and layout, and the contact page's links.

#include "QuorvinaTest.h"
#include "Screenshot.h"

#include "app/ContactLinks.h"
#include "app/LicenseLines.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrlQuery>

#include <memory>

using quorvina::ContactEntry;
using quorvina::LicenseLine;
using quorvina::LicenseLineKind;

namespace {

// "S:", "T:", "3:" or "B:" and the line's text.
QStringList described(const std::vector<LicenseLine> &lines)
{
    // Tags each line with two characters for its kind and puts them before its text, so a whole
    // parse is checked as one QStringList; a Title line "# One" becomes "T:# One" and an empty
    // spacer becomes "S:".
    QStringList out;
    for (const LicenseLine &line : lines) {
        // "B:" stays for Body, whose case only breaks, and for any kind value the switch does not
        // list.
        const char *kind = "B:";
        switch (line.kind) {
        case LicenseLineKind::Spacer:
            kind = "S:";
            break;
        case LicenseLineKind::Title:
            kind = "T:";
            break;
        case LicenseLineKind::Title3:
            kind = "3:";
            break;
        case LicenseLineKind::Body:
            break;
        }
        out << QString::fromLatin1(kind) + line.text;
    }
    return out;
}

// Builds a one-line QML document that imports the module and creates the named type with no
// properties, under a qrc:/probe/ URL named after the type. It returns an owning pointer, or null
// after logging the component's errors, so the caller's QVERIFY fails with the reason already
// printed. Callers declare the engine before the returned object, so the object is destroyed
// first.
std::unique_ptr<QObject> create(QQmlEngine &engine, const QByteArray &type)
{
    quorvina::configureEngine(engine);
    QQmlComponent component(&engine);
    component.setData("import Quorvina\n" + type + " {}\n", QUrl("qrc:/probe/" + type + ".qml"));
    std::unique_ptr<QObject> object(component.create());
    if (!object)
        qWarning("%s", qPrintable(component.errorString()));
    return object;
}

} // namespace

class CopyrightTest : public QObject {
    Q_OBJECT

private slots:
    void lines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        // Empty input still gives one line, an empty spacer, never an empty list.
        QTest::newRow("empty input: one empty line") << QByteArray() << QStringList {"S:"};
        QTest::newRow("LF") << QByteArray("a\nb") << QStringList {"B:a", "B:b"};
        // A trailing newline ends with one more empty line.
        QTest::newRow("trailing newline") << QByteArray("a\n") << QStringList {"B:a", "S:"};
        // CR and LF each count as a break, so "a\r\nb\r\n" has four breaks and five lines: a,
        // empty, b, empty, empty.
        QTest::newRow("CRLF leaves an empty line between")
            << QByteArray("a\r\nb\r\n") << QStringList {"B:a", "S:", "B:b", "S:", "S:"};
        QTest::newRow("lone CR") << QByteArray("a\rb") << QStringList {"B:a", "B:b"};
        // Each of the breaks named in the row splits lines just like LF.
        QTest::newRow("other newlines: VT FF NEL LS PS") << QByteArray(
            "a\vb\fc\xc2\x85"
            "d\xe2\x80\xa8"
            "e\xe2\x80\xa9"
            "f") << QStringList {"B:a", "B:b", "B:c", "B:d", "B:e", "B:f"};
        // Only one or three '#' followed by a space make a heading (Title or Title3); two or four,
        // or no space, stay Body, and the markers stay in the text.
        QTest::newRow("headings keep their markers")
            << QByteArray("# One\n## Two\n### Three\n#### Four\n#NoSpace")
            << QStringList {"T:# One", "B:## Two", "3:### Three", "B:#### Four", "B:#NoSpace"};
        // Lines of only spaces and tabs are spacers, yet their text is kept unchanged.
        QTest::newRow("only spaces and tabs: spacer, text kept")
            << QByteArray("   \n \t \nx") << QStringList {"S:   ", "S: \t ", "B:x"};
        // Headings are found only at the start of the line: one leading space makes it Body.
        QTest::newRow("leading spaces kept, not a heading") << QByteArray(
            "  indented\n # not a title") << QStringList {"B:  indented", "B: # not a title"};
        QTest::newRow("non-ASCII text") << QByteArray("版權 ©") << QStringList {"B:版權 ©"};
        // Any bad UTF-8 empties the whole result, even the valid "ok" line before it; the three
        // rows below are rejected the same way.
        QTest::newRow("invalid UTF-8") << QByteArray("ok\n\xff\xfe") << QStringList {};
        QTest::newRow("overlong encoding") << QByteArray("\xc0\xaf") << QStringList {};
        QTest::newRow("cut-off sequence at the end") << QByteArray("ok\xe2\x82") << QStringList {};
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << QStringList {};
    }

    // Parses the row's bytes and compares kind and text of every line together, in order.
    void lines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QCOMPARE(described(quorvina::licenseLines(bytes)), lines);
    }

    // bundledLines gives QVariant maps with "text" and "kind"; contains() here matches whole lines
    // exactly, and the size check is only a lower bound.
    void bundledLicence()
    {
        const auto lines = quorvina::LicenseLines().bundledLines();
        QVERIFY(lines.size() > 10);
        QStringList texts;
        for (const QVariant &line : lines)
            texts << line.toMap().value("text").toString();
        QCOMPARE(texts.first(), QStringLiteral("# Quorvina"));
        // The kind is stored as an int, so the enum value is cast to compare like with like.
        QCOMPARE(lines.first().toMap().value("kind").toInt(), int(quorvina::LicenseLines::Title));
        QVERIFY(texts.contains("Copyright (c) 2026 The Quorvina developers"));
        QVERIFY(texts.contains("### Material Icons"));
        // The bundled fonts' licences are there in full, not only named.
        QVERIFY(texts.contains("### Apache License, Version 2.0"));
        QVERIFY(texts.contains("TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION"));
        QVERIFY(texts.contains("END OF TERMS AND CONDITIONS"));
        QVERIFY(texts.contains("### SIL Open Font License, Version 1.1"));
        QVERIFY(texts.contains("SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007"));
        QVERIFY(texts.contains("TERMINATION"));
    }

    // One row per line: spacers 12 high, headings bold in their title sizes, markers visible.
    void layout()
    {
        QQmlEngine engine;
        auto view = create(engine, "CopyrightView");
        QVERIFY(view);
        // The root gets a 420 by 700 page size before the stack's width is compared with its
        // availableWidth.
        auto *item = qobject_cast<QQuickItem *>(view.get());
        item->setSize({420, 700});
        const auto lines = quorvina::LicenseLines().bundledLines();
        auto *stack = view->findChild<QQuickItem *>("licenseStack");
        QVERIFY(stack);
        // Rows sit 6 apart, and the stack spans the view's availableWidth.
        QCOMPARE(stack->property("spacing").toReal(), 6.0);
        QCOMPARE(stack->width(), item->property("availableWidth").toReal());
        // Rows are keyed by objectName "licenseLine<i>", so bundled line i is matched to its row
        // whatever the child order; a missing row fails with i as the message.
        QHash<QString, QQuickItem *> rows;
        for (QQuickItem *row : stack->childItems())
            rows.insert(row->objectName(), row);
        for (int i = 0; i < lines.size(); ++i) {
            const QVariantMap line = lines[i].toMap();
            auto *row = rows.value(QStringLiteral("licenseLine%1").arg(i));
            QVERIFY2(row, qPrintable(QString::number(i)));
            auto *label = row->findChild<QQuickItem *>("markdownLabel");
            QVERIFY(label);
            const int kind = line.value("kind").toInt();
            // A spacer must be exactly 12 high and needs no text check; every other row must be
            // taller.
            if (kind == quorvina::LicenseLines::Spacer) {
                QCOMPARE(row->height(), 12.0);
                continue;
            }
            QVERIFY(row->height() > 12);
            // Only the first space-separated word, HTML-escaped, is looked for: for "### Three"
            // that is "###", so the heading marker must show in the label.
            QVERIFY(label->property("text").toString().contains(
                line.value("text").toString().section(' ', 0, 0).toHtmlEscaped()));
            const QFont font = label->property("font").value<QFont>();
            // Both heading kinds are bold and Body is not; spacers were skipped above.
            QCOMPARE(font.bold(), kind != quorvina::LicenseLines::Body);
        }
    }

    // The configured entries come in a fixed order of keys and symbols, and usableContactEntries
    // keeps every one of them. The second entry, "group", must be an app invite link with host
    // "invite", type "group" and an id that is not empty and has no '/'.
    void contactEntries()
    {
        const auto entries = quorvina::configuredContactEntries();
        QStringList keys, symbols;
        for (const ContactEntry &entry : entries) {
            keys << entry.key;
            symbols << entry.symbol;
        }
        QCOMPARE(keys, QStringList({"chat", "group", "social", "source", "website"}));
        QCOMPARE(symbols,
            QStringList({"bubble.left.and.bubble.right.fill", "person.3.fill", "xmark",
                "chevron.left.forwardslash.chevron.right", "globe"}));
        // This build's settings are all usable: none is dropped from the page.
        QCOMPARE(quorvina::usableContactEntries(entries), entries);

        // Index 1 is the "group" entry, by the key order checked above.
        const QUrl group(entries[1].address);
        QCOMPARE(group.scheme(), QStringLiteral("quorvina"));
        QCOMPARE(group.host(), QStringLiteral("invite"));
        const QUrlQuery query(group);
        QCOMPARE(query.queryItemValue("type"), QStringLiteral("group"));
        const QString id = query.queryItemValue("id");
        QVERIFY(!id.isEmpty() && !id.contains('/'));
    }

    // A plain id appears verbatim. "a b&c=d#e" must decode back whole, so its space, '&', '=' and
    // '#' are encoded and do not become extra items or a fragment.
    void groupLinkEncodesTheId()
    {
        QCOMPARE(quorvina::communityGroupLink("quorvina-community"),
            QStringLiteral("quorvina://invite?type=group&id=quorvina-community"));
        const QUrl url(quorvina::communityGroupLink("a b&c=d#e"));
        QCOMPARE(
            QUrlQuery(url).queryItemValue("id", QUrl::FullyDecoded), QStringLiteral("a b&c=d#e"));
    }

    // An address is usable only with a scheme and a host; a space in the host also rejects it.
    void unusableAddressesLeftOut_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("usable");
        QTest::newRow("https") << "https://example.org/x" << true;
        QTest::newRow("app link") << "quorvina://invite?type=group&id=g" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("relative") << "/quorvina" << false;
        // Without "scheme:", "example.org" is read as a relative path.
        QTest::newRow("no scheme") << "example.org" << false;
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("space in host") << "https://exa mple.org" << false;
    }

    void unusableAddressesLeftOut()
    {
        QFETCH(QString, address);
        QFETCH(bool, usable);
        // Only the address changes; the key, symbol and empty second field stay fixed.
        const ContactEntry entry {"website", {}, "globe", address};
        // Each dropped entry logs a warning matching "left out", which is declared expected here
        // so it is not treated as stray output.
        if (!usable)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("left out"));
        QCOMPARE(quorvina::usableContactEntries({entry}).size(), usable ? 1u : 0u);
    }

    // Each view is rendered in its own engine at 420 by 640 and saved under its type name; only a
    // render with no error and a non-null image is required.
    void screenshots()
    {
        for (const char *type : {"CopyrightView", "ContactView"}) {
            QQmlEngine engine;
            const auto shot = quorvina::test::renderComponent(
                engine, "Quorvina", type, {420, 640}, QString::fromLatin1(type));
            QVERIFY2(shot.error.isEmpty(), qPrintable(shot.error));
            QVERIFY(!shot.image.isNull());
        }
    }

    // Five rows, one for each configured entry checked in contactEntries.
    void contactList()
    {
        QQmlEngine engine;
        auto view = create(engine, "ContactView");
        QVERIFY(view);
        QCOMPARE(view->property("title").toString(), QStringLiteral("Contact"));
        auto *list = view->findChild<QObject *>("contactList");
        QVERIFY(list);
        QCOMPARE(list->property("count").toInt(), 5);
    }
};

QUORVINA_TEST_MAIN(CopyrightTest)
#include "tst_copyright.moc"
