#include "QuickHelpers.h"
#include "QuorvinaTest.h"
#include "Screenshot.h"
#include "TextContrast.h"

#include "app/Application.h"
#include "friends/QRCode.h"
#include "platform/camera/QRFrameDecoder.h"
#include "platform/Colors.h"
#include "platform/settings/DeviceSettings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

using quorvina::camera::firstQRCodeText;
using quorvina::friends::generateQRCode;

namespace {

// Below this a text is hard to make out; white on the platform's blue is the faintest text
// meant to be read (about 4:1), the gray caption on white about 3.3:1.
constexpr double kMinimumContrast = 2.0;

const QString kGroupId = QStringLiteral("h3Kq9ZtYw2LmP0aB7cXe");

QString longId()
{
    QString id;
    const QString alphabet
        = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    for (int i = 0; i < 1000; ++i)
        id += alphabet.at((i * 7 + i / 13) % alphabet.size());
    return id;
}

// As the screen shows a code: on white around it, each module `scale` pixels.
QImage asShown(const QImage &code, int scale)
{
    QImage shown(
        code.width() * scale + 8 * scale, code.height() * scale + 8 * scale, QImage::Format_RGB32);
    shown.fill(Qt::white);
    QPainter painter(&shown);
    painter.drawImage(
        QRect(4 * scale, 4 * scale, code.width() * scale, code.height() * scale), code);
    return shown;
}

// Whether every pixel of `image` is pure black or pure white: hard module edges.
QString softPixel(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y) & 0xffffff;
            if (pixel != 0 && pixel != 0xffffff)
                return QStringLiteral("pixel %1,%2 is #%3").arg(x).arg(y).arg(pixel, 6, 16);
        }
    }
    return {};
}

// Where the dark pixels of `image` lie.
QRect darkBox(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// The screen in a window, as a navigation stack shows it.
struct QRWindow {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;

    QString open(const QString &uid, const QString &type, QSize size = {390, 844})
    {
        quorvina::configureEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import Quorvina\nQRCodeView {}\n", QUrl("qrc:/qrcode.qml"));
        view.reset(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{"uid", uid}, {"type", type}})));
        if (!view)
            return component.errorString();
        return quorvina::test::showInWindow(window, view.get(), size);
    }
    QQuickItem *item(const char *name) const
    {
        return quorvina::test::findItem(window.contentItem(), QLatin1String(name));
    }
    QRect sceneRect(QQuickItem *item) const
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect();
    }
    QImage grab(const QString &name = {})
    {
        QTest::qWait(50);
        QImage frame = window.grabWindow();
        if (!name.isEmpty())
            quorvina::test::saveScreenshot(frame, name);
        return frame;
    }
    void click(QQuickItem *item) { quorvina::test::tap(window, item); }
};

} // namespace

class QRCodeViewTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        quorvina::DeviceSettings::instance()->setAppTheme("system");
        quorvina::test::setDesktopPalette(false);
    }

    // The generated code reads back as the text, one pixel a module, hard black and white.
    void generatedCodeReadsBack_data()
    {
        QTest::addColumn<QString>("text");
        const QString prefix = QStringLiteral("quorvina://invite?type=group&id=");
        QTest::newRow("typical group id") << prefix + kGroupId;
        QTest::newRow("1,000-character id") << prefix + longId();
        QTest::newRow("empty id") << prefix;
        // Composed without escaping: the code holds the characters themselves.
        QTest::newRow("unescaped characters") << prefix + QStringLiteral("a b&c?d#e%20f+ü你好😀");
    }
    void generatedCodeReadsBack()
    {
        QFETCH(QString, text);
        const QImage code = generateQRCode(text);
        QCOMPARE(code.width(), code.height());
        // A QR code of version v has 17 + 4v modules a side.
        QCOMPARE((code.width() - 17) % 4, 0);
        QVERIFY(code.width() >= 21 && code.width() <= 177);
        QCOMPARE(softPixel(code), QString());
        QCOMPARE(firstQRCodeText(asShown(code, 3)), std::optional<QString>(text));
    }

    // A text no QR code holds gives the fallback symbol, not a code and not nothing.
    void tooLongForACode()
    {
        const QImage image = generateQRCode(QString(3000, QLatin1Char('x')));
        QVERIFY(!image.isNull());
        QCOMPARE(firstQRCodeText(asShown(image, 1)), std::nullopt);
    }

    // The screen's link is the invite link exactly, and the code as drawn reads back as it,
    // with hard module edges.
    void screenShowsLink_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("type");
        QTest::newRow("typical group id") << kGroupId << "group";
        QTest::newRow("1,000-character id") << longId() << "group";
        QTest::newRow("empty id") << QString() << "group";
    }
    void screenShowsLink()
    {
        QFETCH(QString, uid);
        QFETCH(QString, type);
        const QString link = "quorvina://invite?type=" + type + "&id=" + uid;
        QRWindow w;
        QCOMPARE(w.open(uid, type), QString());
        QCOMPARE(w.view->property("link").toString(), link);
        QQuickItem *code = w.item("qrCode");
        QVERIFY(code);
        const QRect drawn = w.sceneRect(code);
        QCOMPARE(drawn.size(), QSize(250, 250));
        const QImage frame = w.grab();
        QCOMPARE(softPixel(frame.copy(drawn)), QString());
        // Every module the same whole number of pixels, as large as the frame allows.
        const int modules = generateQRCode(link).width();
        const QRect dark = darkBox(frame.copy(drawn));
        QCOMPARE(dark.width(), dark.height());
        QCOMPARE(dark.width(), 250 / modules * modules);
        // The card's white padding is the quiet zone.
        const QImage card = frame.copy(w.sceneRect(w.item("qrCard")));
        QCOMPARE(firstQRCodeText(card), std::optional<QString>(link));
    }

    // The share stand-in copies the link as plain text and says so for a moment.
    void shareCopiesLink()
    {
        QGuiApplication::clipboard()->setText("something else");
        QRWindow w;
        QCOMPARE(w.open(kGroupId, "group"), QString());
        QQuickItem *notice = w.item("linkCopiedNotice");
        QVERIFY(notice);
        QVERIFY(!notice->isVisible());
        w.click(w.item("shareButton"));
        QCOMPARE(
            QGuiApplication::clipboard()->text(), "quorvina://invite?type=group&id=" + kGroupId);
        QVERIFY(w.view->property("linkCopied").toBool());
        QTRY_COMPARE(notice->opacity(), 1.0);
        QCOMPARE(
            w.item("linkCopiedText")->property("text").toString(), QStringLiteral("已複製連結"));
        QTRY_VERIFY(!notice->isVisible());
        QVERIFY(!w.view->property("linkCopied").toBool());
    }

    // The screen on its own background, under every theme on light and dark desktops (it
    // applies no theme of its own), every text readable against what lies behind it.
    void screenshots_data()
    {
        QTest::addColumn<bool>("darkDesktop");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("copied");
        for (bool dark : {false, true}) {
            const char *desktop = dark ? "dark" : "light";
            for (const char *theme : {"light", "dark", "custom"})
                QTest::addRow("%s desktop, %s", desktop, theme) << dark << theme << false;
            QTest::addRow("%s desktop, link copied", desktop) << dark << "custom" << true;
        }
    }
    void screenshots()
    {
        QFETCH(bool, darkDesktop);
        QFETCH(QString, theme);
        QFETCH(bool, copied);
        quorvina::test::setDesktopPalette(darkDesktop);
        quorvina::DeviceSettings::instance()->setAppTheme(theme);
        QRWindow w;
        QCOMPARE(w.open(kGroupId, "group"), QString());
        if (copied) {
            w.click(w.item("shareButton"));
            QTRY_COMPARE(w.item("linkCopiedNotice")->opacity(), 1.0);
        }
        const QImage frame
            = w.grab(QStringLiteral("qrcode-%1-%2%3")
                         .arg(darkDesktop ? "dark" : "light", theme, copied ? "-copied" : ""));
        const QColor background = quorvina::Colors::set(darkDesktop).systemBackground;
        QCOMPARE(frame.pixelColor(2, frame.height() / 2).rgb(), background.rgb());
        const auto texts = quorvina::test::textContrasts(&w.window, frame);
        QVERIFY(texts.size() >= 4);
        const QString low = quorvina::test::lowContrasts(texts, kMinimumContrast);
        QVERIFY2(low.isEmpty(), qPrintable("too faint:\n" + low));
    }
};

QUORVINA_TEST_MAIN(QRCodeViewTest)
#include "tst_qrcodeview.moc"
