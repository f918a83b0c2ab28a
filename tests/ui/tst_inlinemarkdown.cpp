#include "QuorvinaTest.h"
#include "Screenshot.h"

#include "app/Application.h"
#include "ui/InlineMarkdown.h"

#include <memory>
#include <QDesktopServices>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>

using quorvina::renderInlineMarkdown;

namespace {

const QString code = QStringLiteral("<font color=\"#c7254e\">");

// Why `html` could not be what the renderer emits: only the tags and entities below, each
// tag closed in order, no tag inside a code span, no link inside a link, and an href that is
// an allowed scheme with nothing in it that could end the attribute. Empty when it is fine.
QString markupProblem(const QString &html)
{
    static const QRegularExpression font(QStringLiteral("^<font color=\"#[0-9a-f]{6}\">"));
    static const QRegularExpression anchor(
        QStringLiteral("^<a href=\"(?:https?|mailto):[^\"'<>\\s\\\\`]*\">"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression entity(QStringLiteral("^&(?:amp|lt|gt|quot|#39|nbsp);"));
    QStringList open;
    qsizetype i = 0;
    while (i < html.size()) {
        const QString rest = html.mid(i);
        const QChar c = html[i];
        if (c == u'&') {
            const auto m = entity.match(rest);
            if (!m.hasMatch())
                return QStringLiteral("bare & at %1").arg(i);
            i += m.capturedLength();
            continue;
        }
        if (c == u'>' || c == u'"' || c == u'\'')
            return QStringLiteral("bare %1 at %2").arg(c).arg(i);
        if (c != u'<') {
            ++i;
            continue;
        }
        if (!open.isEmpty() && open.last() == u"font" && !rest.startsWith(u"</font>"))
            return QStringLiteral("markup inside a code span at %1").arg(i);
        QString tag;
        qsizetype length = 0;
        for (const char *simple : {"<b>", "<i>", "<br>", "</b>", "</i>", "</a>", "</font>"}) {
            if (rest.startsWith(QLatin1String(simple))) {
                tag = QLatin1String(simple);
                length = tag.size();
            }
        }
        if (length == 0) {
            if (const auto m = font.match(rest); m.hasMatch()) {
                tag = QStringLiteral("<font>");
                length = m.capturedLength();
            } else if (const auto a = anchor.match(rest); a.hasMatch()) {
                if (open.contains(u"a"))
                    return QStringLiteral("link inside a link at %1").arg(i);
                tag = QStringLiteral("<a>");
                length = a.capturedLength();
            } else {
                return QStringLiteral("tag not allowed at %1: %2").arg(i).arg(rest.left(30));
            }
        }
        const QString name = tag.mid(tag.startsWith(u"</") ? 2 : 1).chopped(1);
        if (tag.startsWith(u"</")) {
            if (open.isEmpty() || open.takeLast() != name)
                return QStringLiteral("%1 closes nothing open at %2").arg(tag).arg(i);
        } else if (name != u"br") {
            open.append(name);
        }
        i += length;
    }
    return open.isEmpty() ? QString() : QStringLiteral("left open: %1").arg(open.join(u' '));
}

// The links Qt's own StyledText reader finds, by probing the laid-out text.
QStringList linksIn(QQuickItem *text)
{
    QStringList links;
    for (qreal y = 1; y < text->height(); y += 3) {
        for (qreal x = 1; x < text->width(); x += 3) {
            QString link;
            QMetaObject::invokeMethod(
                text, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x), Q_ARG(qreal, y));
            if (!link.isEmpty() && !links.contains(link))
                links.append(link);
        }
    }
    return links;
}

// Records every attempt to open a URL through QDesktopServices.
class UrlOpenSpy : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

class InlineMarkdownTest : public QObject {
    Q_OBJECT

private slots:
    void renders_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("links");
        const QStringList none;

        // The plain cases.
        QTest::newRow("empty") << ""
                               << "" << none;
        QTest::newRow("strong") << "**Hello**"
                                << "<b>Hello</b>" << none;
        QTest::newRow("strong underscores") << "__Hello__"
                                            << "<b>Hello</b>" << none;
        QTest::newRow("emphasis") << "a *b* c"
                                  << "a <i>b</i> c" << none;
        QTest::newRow("emphasis underscores") << "a _b_ c"
                                              << "a <i>b</i> c" << none;
        QTest::newRow("code") << "`x`" << code + "x</font>" << none;
        QTest::newRow("link") << "[site](https://example.com)"
                              << "<a href=\"https://example.com\">site</a>"
                              << QStringList {"https://example.com"};
        QTest::newRow("http link")
            << "see [x](http://a.b/c)"
            << "see <a href=\"http://a.b/c\">x</a>" << QStringList {"http://a.b/c"};
        QTest::newRow("mailto link") << "[write](mailto:help@example.com)"
                                     << "<a href=\"mailto:help@example.com\">write</a>"
                                     << QStringList {"mailto:help@example.com"};
        QTest::newRow("query keeps its ampersand")
            << "[q](https://a.b/?x=1&y=2)"
            << "<a href=\"https://a.b/?x=1&y=2\">q</a>" << QStringList {"https://a.b/?x=1&y=2"};
        QTest::newRow("parentheses in a link")
            << "[w](https://a.b/x_(y))"
            << "<a href=\"https://a.b/x_(y)\">w</a>" << QStringList {"https://a.b/x_(y)"};
        QTest::newRow("markup in a link label")
            << "[**x** `y`](https://a.b)"
            << "<a href=\"https://a.b\"><b>x</b> " + code + "y</font></a>"
            << QStringList {"https://a.b"};

        // Hostile input: HTML and script never get through.
        QTest::newRow("img onerror") << "<img src=x onerror=alert(1)>"
                                     << "&lt;img src=x onerror=alert(1)&gt;" << none;
        QTest::newRow("html link")
            << "<a href=\"javascript:alert(1)\">x</a>"
            << "&lt;a href=&quot;javascript:alert(1)&quot;&gt;x&lt;/a&gt;" << none;
        QTest::newRow("javascript link") << "[x](javascript:alert(1))"
                                         << "[x](javascript:alert(1))" << none;
        QTest::newRow("mixed-case javascript") << "[x](JaVaScRiPt:alert(1))"
                                               << "[x](JaVaScRiPt:alert(1))" << none;
        QTest::newRow("data link") << "[x](data:text/html;base64,PHNjcmlwdD4=)"
                                   << "[x](data:text/html;base64,PHNjcmlwdD4=)" << none;
        QTest::newRow("file link") << "[x](file:///etc/passwd)"
                                   << "[x](file:///etc/passwd)" << none;
        QTest::newRow("own scheme") << "[x](quorvina://join/abc)"
                                    << "[x](quorvina://join/abc)" << none;
        QTest::newRow("no scheme") << "[x](//evil.example)"
                                   << "[x](//evil.example)" << none;
        QTest::newRow("space before scheme") << "[x]( javascript:alert(1))"
                                             << "[x]( javascript:alert(1))" << none;
        QTest::newRow("control character before scheme")
            << QStringLiteral("[x](\x01javascript:alert(1))")
            << QStringLiteral("[x](\x01javascript:alert(1))") << none;
        QTest::newRow("quote breaking out of href")
            << "[x](https://a.b/\"onmouseover=\"y)"
            << "<a href=\"https://a.b/%22onmouseover=%22y\">x</a>"
            << QStringList {"https://a.b/%22onmouseover=%22y"};
        QTest::newRow("single quote and angle brackets in href")
            << "[x](https://a.b/'<b>)"
            << "<a href=\"https://a.b/%27%3Cb%3E\">x</a>" << QStringList {"https://a.b/%27%3Cb%3E"};
        QTest::newRow("html in a link label")
            << "[<b>x</b>](https://a.b)"
            << "<a href=\"https://a.b\">&lt;b&gt;x&lt;/b&gt;</a>" << QStringList {"https://a.b"};
        QTest::newRow("already escaped") << "&lt; &amp;"
                                         << "&amp;lt; &amp;amp;" << none;
        QTest::newRow("quotes") << "it's \"so\""
                                << "it&#39;s &quot;so&quot;" << none;
        QTest::newRow("image") << "![img](http://x/y.png)"
                               << "![img](http://x/y.png)" << none;
        QTest::newRow("link inside a link")
            << "[a [b](https://x.y)](https://z.w)"
            << "<a href=\"https://z.w\">a [b](https://x.y)</a>" << QStringList {"https://z.w"};

        // Nesting, and markers that do not pair up.
        QTest::newRow("strong around emphasis") << "**bold _both_**"
                                                << "<b>bold <i>both</i></b>" << none;
        QTest::newRow("emphasis around strong") << "*it **both***"
                                                << "<i>it <b>both</b></i>" << none;
        QTest::newRow("triple") << "***x***"
                                << "<i><b>x</b></i>" << none;
        QTest::newRow("rule of three") << "*a**b**c*"
                                       << "<i>a<b>b</b>c</i>" << none;
        QTest::newRow("unterminated strong") << "**bold"
                                             << "**bold" << none;
        QTest::newRow("unterminated code") << "`code"
                                           << "`code" << none;
        QTest::newRow("unterminated link") << "[x](https://a.b"
                                           << "[x](https://a.b" << none;
        QTest::newRow("one star short") << "*a **b*"
                                        << "*a *<i>b</i>" << none;
        QTest::newRow("crossing markers") << "*a _b* c_"
                                          << "<i>a _b</i> c_" << none;
        QTest::newRow("lone markers") << "* _ ** __"
                                      << "* _ ** __" << none;
        QTest::newRow("arithmetic") << "2 * 3 * 4"
                                    << "2 * 3 * 4" << none;
        QTest::newRow("snake case") << "snake_case_name"
                                    << "snake_case_name" << none;
        QTest::newRow("snake case with emphasis") << "_call snake_case_name_"
                                                  << "<i>call snake_case_name</i>" << none;
        QTest::newRow("markers inside code")
            << "`**x** [a](https://b.c) <i>`" << code + "**x** [a](https://b.c) &lt;i&gt;</font>"
            << none;
        QTest::newRow("double backticks") << "``a ` b``" << code + "a ` b</font>" << none;
        QTest::newRow("escaped markers") << "\\*a\\* \\_b\\_ \\`c\\` \\[d](https://e.f)"
                                         << "*a* _b_ `c` [d](https://e.f)" << none;
        QTest::newRow("backslash before a letter") << "a\\b"
                                                   << "a\\b" << none;

        // Block syntax stays text.
        QTest::newRow("heading") << "# heading"
                                 << "# heading" << none;
        QTest::newRow("list item") << "- item"
                                   << "- item" << none;
        QTest::newRow("star list item") << "* item"
                                        << "* item" << none;
        QTest::newRow("block quote") << "> quoted"
                                     << "&gt; quoted" << none;

        // Line breaks and white space.
        QTest::newRow("line break") << "one\ntwo"
                                    << "one<br>two" << none;
        QTest::newRow("windows line break") << "one\r\ntwo"
                                            << "one<br>two" << none;
        QTest::newRow("blank line") << "one\n\ntwo"
                                    << "one<br><br>two" << none;
        QTest::newRow("emphasis across lines") << "*one\ntwo*"
                                               << "<i>one<br>two</i>" << none;
        QTest::newRow("runs of spaces") << " a  b"
                                        << "&nbsp;a &nbsp;b" << none;

        // Beyond ASCII.
        QTest::newRow("emoji") << "Hi 👋 *there* 😀"
                               << "Hi 👋 <i>there</i> 😀" << none;
        QTest::newRow("traditional chinese") << "**歡迎**使用 _Quorvina_！"
                                             << "<b>歡迎</b>使用 <i>Quorvina</i>！" << none;
        QTest::newRow("chinese without spaces") << "這是*重要*的"
                                                << "這是<i>重要</i>的" << none;
    }

    void renders()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, html);
        const QString rendered = renderInlineMarkdown(markdown);
        QCOMPARE(rendered, html);
        QVERIFY2(markupProblem(rendered).isEmpty(), qPrintable(markupProblem(rendered)));
    }

    // Qt's StyledText reader takes each rendered row without a warning and finds exactly the
    // links we meant, with the same href.
    void styledTextReadsTheMarkup_data() { renders_data(); }

    void styledTextReadsTheMarkup()
    {
        QFETCH(QString, markdown);
        QFETCH(QStringList, links);
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nText { textFormat: Text.StyledText; width: 900 }",
            QUrl(QStringLiteral("qrc:/styledtext.qml")));
        std::unique_ptr<QObject> object(component.create());
        auto *text = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(text, qPrintable(component.errorString()));
        text->setProperty("text", renderInlineMarkdown(markdown));
        QCOMPARE(linksIn(text), links);
    }

    // Random mixtures of markers, brackets and HTML always come out as allowed, well-nested
    // markup.
    void arbitraryInputStaysWellFormed()
    {
        static const char *const pieces[] = {"*", "**", "_", "__", "`", "``", "[", "]", "(", ")",
            "](", "https://x.y/", "javascript:", "mailto:m", "!", "\\", "<", ">", "&", "\"", "'",
            " ", "\n", "a", "b", "歡", "😀", "#", "<b>", "&lt;"};
        QRandomGenerator random(20240601);
        for (int n = 0; n < 5000; ++n) {
            QString markdown;
            const int length = random.bounded(1, 24);
            for (int k = 0; k < length; ++k)
                markdown += QString::fromUtf8(pieces[random.bounded(int(std::size(pieces)))]);
            const QString rendered = renderInlineMarkdown(markdown);
            const QString problem = markupProblem(rendered);
            QVERIFY2(problem.isEmpty(),
                qPrintable(
                    QStringLiteral("%1\n  in: %2\n out: %3").arg(problem, markdown, rendered)));
        }
    }

    void codeColourIsTheCallers()
    {
        QCOMPARE(renderInlineMarkdown("`x`", QColor(0x11, 0x22, 0x33)),
            "<font color=\"#112233\">x</font>");
        QCOMPARE(renderInlineMarkdown("`x`", QColor()), code + "x</font>");
    }

    void clickingALinkOnlyEmitsLinkClicked()
    {
        UrlOpenSpy opener;
        for (const char *scheme : {"http", "https", "mailto", "javascript"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &opener, "open");
        auto unset = qScopeGuard([] {
            for (const char *scheme : {"http", "https", "mailto", "javascript"})
                QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        });

        QQmlEngine engine;
        Shown shown = show(engine, "Read the [terms](https://example.com/terms) first.");
        QVERIFY(shown.item);
        const QPoint onLink = linkPoint(shown.item);
        QVERIFY(!onLink.isNull());

        QSignalSpy clicked(shown.item, SIGNAL(linkClicked(QString)));
        QTest::mouseClick(shown.window.get(), Qt::LeftButton, {}, onLink);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.first().first().toString(), "https://example.com/terms");
        QTest::mouseClick(shown.window.get(), Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(opener.opened, QList<QUrl>());
    }

    void hoveringALinkShowsAPointingHand()
    {
        QQmlEngine engine;
        Shown shown = show(engine, "Read the [terms](https://example.com/terms) first.");
        QVERIFY(shown.item);
        const QPoint onLink = linkPoint(shown.item);
        QVERIFY(!onLink.isNull());
        QTest::mouseMove(shown.window.get(), QPoint(2, 2));
        QTRY_VERIFY(shown.window->cursor().shape() != Qt::PointingHandCursor);
        QTest::mouseMove(shown.window.get(), onLink);
        QTRY_COMPARE(shown.window->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(shown.window.get(), QPoint(2, 2));
        QTRY_VERIFY(shown.window->cursor().shape() != Qt::PointingHandCursor);
    }

    void screenshot()
    {
        QQmlEngine engine;
        const QString sample = QStringLiteral(
            "**Welcome** to _Quorvina_. Read the [terms](https://example.com/terms) or "
            "[write to us](mailto:help@example.com).\n"
            "Type `/help` for commands, **strong _and emphasis_** too.\n"
            "**歡迎使用** 👋 snake_case_name stays, `**code**` too.\n"
            "Literal: <b>not bold</b> [x](javascript:alert(1)) # not a heading **open");
        const auto shot = quorvina::test::renderComponent(engine, "Quorvina", "MarkdownText",
            QSize(520, 200), "markdown-text", {{"markdown", sample}, {"linkColor", "#1a5fb4"}});
        QVERIFY2(shot.error.isEmpty(), qPrintable(shot.error));
        // The code spans and links were drawn in their colours.
        bool sawCode = false;
        bool sawLink = false;
        for (int y = 0; y < shot.image.height(); ++y) {
            for (int x = 0; x < shot.image.width(); ++x) {
                const QColor c = shot.image.pixelColor(x, y);
                sawCode = sawCode || (c.red() > 150 && c.green() < 80 && c.blue() < 110);
                sawLink = sawLink || (c.blue() > 150 && c.red() < 60);
            }
        }
        QVERIFY(sawCode);
        QVERIFY(sawLink);
    }

private:
    struct Shown {
        std::unique_ptr<QQuickWindow> window;
        std::unique_ptr<QObject> object; // declared last, so the item goes before its window
        QQuickItem *item = nullptr;
    };

    static Shown show(QQmlEngine &engine, const QString &markdown)
    {
        Shown shown;
        quorvina::configureEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import Quorvina\nMarkdownText {}", QUrl("qrc:/markdowntext.qml"));
        shown.object.reset(component.createWithInitialProperties({{"markdown", markdown}}));
        shown.item = qobject_cast<QQuickItem *>(shown.object.get());
        if (!shown.item) {
            qWarning() << component.errorString();
            return shown;
        }
        shown.window = std::make_unique<QQuickWindow>();
        shown.window->resize(480, 80);
        shown.item->setParentItem(shown.window->contentItem());
        shown.item->setWidth(480);
        shown.window->show();
        if (!QTest::qWaitForWindowExposed(shown.window.get()))
            shown.item = nullptr;
        return shown;
    }

    // A window point over the first link of a MarkdownText, or a null point.
    static QPoint linkPoint(QQuickItem *item)
    {
        auto *label = item->findChild<QQuickItem *>("markdownLabel");
        if (!label)
            return {};
        for (qreal y = 1; y < label->height(); y += 2) {
            for (qreal x = 1; x < label->width(); x += 2) {
                QString link;
                QMetaObject::invokeMethod(
                    label, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x), Q_ARG(qreal, y));
                if (!link.isEmpty())
                    return label->mapToScene(QPointF(x + 4, y)).toPoint();
            }
        }
        return {};
    }
};

QUORVINA_TEST_MAIN(InlineMarkdownTest)
#include "tst_inlinemarkdown.moc"
