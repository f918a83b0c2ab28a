#include "QuickHelpers.h"
#include "QuorvinaTest.h"
#include "Screenshot.h"

#include "app/Application.h"
#include "platform/camera/CameraQRScanner.h"
#include "platform/camera/QRFrameDecoder.h"
#include "platform/Colors.h"
#include "platform/settings/DeviceSettings.h"

#include <QCameraDevice>
#include <QLinearGradient>
#include <QMediaDevices>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <qrencode.h>

#include <cstring>
#include <memory>

using quorvina::camera::CameraQRScanner;

namespace {

const QString kLink = QStringLiteral("quorvina://invite?type=friend&id=Xq3Lm9TzR7wB2kPa0sYc");

// A QR code of `data` as libqrencode makes it, `module` pixels a module, with its quiet zone.
QImage qrCode(const QByteArray &data, int module = 6)
{
    QRcode *code = QRcode_encodeData(int(data.size()),
        reinterpret_cast<const unsigned char *>(data.constData()), 0, QR_ECLEVEL_M);
    if (!code)
        return {};
    const int quiet = 4;
    const int side = (code->width + 2 * quiet) * module;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (code->data[y * code->width + x] & 1)
                painter.fillRect(
                    (x + quiet) * module, (y + quiet) * module, module, module, Qt::black);
        }
    }
    QRcode_free(code);
    return image;
}

// What a camera might see: a room in soft light, with the given codes held up in it.
QImage scene(QSize size, const QList<std::pair<QImage, QPoint>> &codes = {})
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient light(0, 0, size.width(), size.height());
    light.setColorAt(0, QColor(196, 180, 160));
    light.setColorAt(1, QColor(92, 104, 120));
    painter.fillRect(image.rect(), light);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 70, 82));
    painter.drawRoundedRect(
        QRectF(size.width() * 0.1, size.height() * 0.7, size.width() * 0.5, size.height() * 0.25),
        12, 12);
    for (const auto &[code, at] : codes)
        painter.drawImage(at, code);
    return image;
}

QImage sceneWithCode(const QByteArray &data, QSize size = {640, 480})
{
    const QImage code = qrCode(data, 5);
    return scene(size, {{code, QPoint((size.width() - code.width()) / 2, 40)}});
}

// The frame a camera delivering `format` would hand over for `image`.
QVideoFrame frameOf(const QImage &image, QVideoFrameFormat::PixelFormat format)
{
    if (format == QVideoFrameFormat::Format_BGRA8888_Premultiplied)
        return CameraQRScanner::frameFromImage(image);
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    QVideoFrame frame(QVideoFrameFormat(grey.size(), format));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    const int w = grey.width();
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *luma = grey.constScanLine(y);
        uchar *line = frame.bits(0) + y * frame.bytesPerLine(0);
        if (format == QVideoFrameFormat::Format_YUYV) {
            for (int x = 0; x < w; ++x) {
                line[2 * x] = luma[x];
                line[2 * x + 1] = 128;
            }
        } else {
            std::memcpy(line, luma, size_t(w));
        }
    }
    // Colourless chroma planes.
    for (int plane = 1; plane < frame.planeCount(); ++plane)
        std::memset(frame.bits(plane), 128, size_t(frame.mappedBytes(plane)));
    frame.unmap();
    return frame;
}

// A scanner that looks at a stand-in picture, so no camera is ever opened, and is then fed
// frames as a camera would.
struct Scanner {
    QTemporaryDir dir;
    CameraQRScanner scanner;
    QSignalSpy found {&scanner, &CameraQRScanner::didFindCode};

    // Starts on a picture without a code and waits until it has been looked at.
    bool start()
    {
        const QString blank = dir.filePath("blank.png");
        if (!scene({320, 240}).save(blank))
            return false;
        scanner.setFrameSource(QUrl::fromLocalFile(blank));
        scanner.setActive(true);
        return scanner.scanning() && QTest::qWaitFor([&] { return !scanner.decoding(); });
    }
    // Hands the scanner one frame and waits for it to be read; false when it was dropped.
    bool read(const QVideoFrame &frame)
    {
        scanner.feedFrame(frame);
        if (!scanner.decoding())
            return false;
        return QTest::qWaitFor([&] { return !scanner.decoding(); });
    }
    QStringList texts() const
    {
        QStringList all;
        for (const auto &arguments : found)
            all << arguments.at(0).toString();
        return all;
    }
};

// The scanner's view in a window, as a sheet shows it.
struct ScannerWindow {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;

    QString open(const QVariantMap &properties, QSize size = {390, 700})
    {
        quorvina::configureEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import Quorvina\nCameraQRScannerView {}\n", QUrl("qrc:/scanner.qml"));
        view.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
        if (!view)
            return component.errorString();
        const bool dark = quorvina::Colors::isDark(QGuiApplication::palette());
        window.setColor(quorvina::Colors::set(dark).systemBackground);
        window.resize(size);
        view->setParentItem(window.contentItem());
        view->setSize(size);
        window.show();
        return QTest::qWaitForWindowExposed(&window) ? QString() : QStringLiteral("not exposed");
    }
    CameraQRScanner *scanner() const
    {
        return view->property("scanner").value<CameraQRScanner *>();
    }
};

} // namespace

class QRScannerTest : public QObject {
    Q_OBJECT

private slots:
    // A code in view is reported once, whatever the camera's pixel format; the scan ends there
    // and every later frame is dropped unread.
    void reportsOnceAndStops_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("text");
        const QString unicode = QStringLiteral("你好，Quorvina 😀 café");
        for (auto [name, format] :
            {std::pair {"BGRA", QVideoFrameFormat::Format_BGRA8888_Premultiplied},
                {"NV12", QVideoFrameFormat::Format_NV12},
                {"YUV420P", QVideoFrameFormat::Format_YUV420P},
                {"YUYV", QVideoFrameFormat::Format_YUYV}}) {
            QTest::addRow("%s, invite link", name) << int(format) << kLink;
            QTest::addRow("%s, UTF-8 text", name) << int(format) << unicode;
        }
    }
    void reportsOnceAndStops()
    {
        QFETCH(int, format);
        QFETCH(QString, text);
        Scanner s;
        QVERIFY(s.start());
        const QVideoFrame frame
            = frameOf(sceneWithCode(text.toUtf8()), QVideoFrameFormat::PixelFormat(format));
        QVERIFY(frame.isValid());
        QVERIFY(s.read(frame));
        QCOMPARE(s.texts(), QStringList {text});
        QVERIFY(s.scanner.finished());
        QVERIFY(!s.scanner.scanning());
        // The same code and another one stay in view: nothing more is read.
        for (const QByteArray &next : {text.toUtf8(), QByteArray("another code")}) {
            s.scanner.feedFrame(
                frameOf(sceneWithCode(next), QVideoFrameFormat::PixelFormat(format)));
            QVERIFY(!s.scanner.decoding());
        }
        QCoreApplication::processEvents();
        QCOMPARE(s.found.count(), 1);
    }

    // Frames without a readable code report nothing and the scan goes on to the next frame.
    void frameWithoutCode_data()
    {
        QTest::addColumn<QImage>("image");
        QImage grey(640, 480, QImage::Format_RGB32);
        grey.fill(QColor(128, 128, 128));
        QTest::newRow("plain grey") << grey;
        QTest::newRow("room") << scene({1280, 720});
        // Half of the code is covered by a hand.
        QImage covered = sceneWithCode(kLink.toUtf8());
        QPainter(&covered).fillRect(QRect(0, 0, 640, 160), QColor(180, 140, 120));
        QTest::newRow("code half covered") << covered;
        // Text in a QR code's binary mode: bytes that are no text.
        QByteArray bytes;
        for (int i = 0; i < 256; ++i)
            bytes.append(char(i));
        QTest::newRow("binary data") << sceneWithCode(bytes);
    }
    void frameWithoutCode()
    {
        QFETCH(QImage, image);
        Scanner s;
        QVERIFY(s.start());
        QVERIFY(s.read(CameraQRScanner::frameFromImage(image)));
        QCOMPARE(s.found.count(), 0);
        QVERIFY(s.scanner.scanning());
        QVERIFY(!s.scanner.finished());
        // The next frame with a code is still read.
        QVERIFY(s.read(CameraQRScanner::frameFromImage(sceneWithCode(kLink.toUtf8()))));
        QCOMPARE(s.texts(), QStringList {kLink});
    }

    // Two codes in one frame: only the first, in reading order, is reported.
    void twoCodesReportFirst_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QString>("first");
        const QImage upper = qrCode("upper code", 5);
        const QImage lower = qrCode("lower code", 5);
        QTest::newRow("one above the other")
            << scene({480, 720}, {{lower, QPoint(200, 400)}, {upper, QPoint(40, 40)}})
            << "upper code";
        const QImage left = qrCode("left code", 5);
        const QImage right = qrCode("right code", 5);
        // The right one sits a little higher, as a hand holds it.
        QTest::newRow("side by side")
            << scene({720, 480}, {{right, QPoint(380, 80)}, {left, QPoint(40, 90)}}) << "left code";
    }
    void twoCodesReportFirst()
    {
        QFETCH(QImage, image);
        QFETCH(QString, first);
        QCOMPARE(quorvina::camera::firstQRCodeText(image), std::optional<QString>(first));
        Scanner s;
        QVERIFY(s.start());
        QVERIFY(s.read(CameraQRScanner::frameFromImage(image)));
        QCOMPARE(s.texts(), QStringList {first});
    }

    // While a frame is being decoded, the frames that arrive are dropped, not queued.
    void framesDroppedWhileBusy()
    {
        Scanner s;
        QVERIFY(s.start());
        const QVideoFrame withCode = CameraQRScanner::frameFromImage(sceneWithCode(kLink.toUtf8()));
        s.scanner.feedFrame(CameraQRScanner::frameFromImage(scene({1280, 720})));
        QVERIFY(s.scanner.decoding());
        s.scanner.feedFrame(withCode);
        s.scanner.feedFrame(withCode);
        QTRY_VERIFY(!s.scanner.decoding());
        QCOMPARE(s.found.count(), 0);
        QVERIFY(s.read(withCode));
        QCOMPARE(s.texts(), QStringList {kLink});
    }

    // The stand-in picture is shown through the preview's sink and read like a camera frame.
    void frameSourceIsShownAndRead()
    {
        QTemporaryDir dir;
        const QImage picture = sceneWithCode(kLink.toUtf8());
        const QString file = dir.filePath("code.png");
        QVERIFY(picture.save(file));
        QVideoSink preview;
        CameraQRScanner scanner;
        QSignalSpy found(&scanner, &CameraQRScanner::didFindCode);
        scanner.setVideoSink(&preview);
        scanner.setFrameSource(QUrl::fromLocalFile(file));
        QCOMPARE(found.count(), 0); // nothing is looked at before the scanner is shown
        scanner.setActive(true);
        QCOMPARE(preview.videoFrame().size(), picture.size());
        QTRY_COMPARE(found.count(), 1);
        QCOMPARE(found.at(0).at(0).toString(), kLink);
        QVERIFY(!scanner.scanning());
        QVERIFY(!scanner.decoding());
    }

    // A picture that cannot be read shows nothing and reports nothing, as a camera that does not
    // start.
    void unreadableFrameSource()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("not-a-picture.png");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
        f.close();
        for (const QUrl &source :
            {QUrl::fromLocalFile(file), QUrl::fromLocalFile(dir.filePath("gone.png"))}) {
            QVideoSink preview;
            CameraQRScanner scanner;
            QSignalSpy found(&scanner, &CameraQRScanner::didFindCode);
            scanner.setVideoSink(&preview);
            scanner.setFrameSource(source);
            scanner.setActive(true);
            QVERIFY(!scanner.scanning());
            QVERIFY(!scanner.decoding());
            QVERIFY(!preview.videoFrame().isValid());
            QCOMPARE(found.count(), 0);
        }
    }

    // Closing the scanner with a frame in the decoder: no report then or later; gone at once
    // with one in flight, nothing is left behind.
    void closedBeforeCode()
    {
        const QVideoFrame withCode = CameraQRScanner::frameFromImage(sceneWithCode(kLink.toUtf8()));
        {
            Scanner s;
            QVERIFY(s.start());
            s.scanner.feedFrame(withCode);
            QVERIFY(s.scanner.decoding());
            s.scanner.setActive(false);
            QVERIFY(!s.scanner.scanning());
            QTRY_VERIFY(!s.scanner.decoding());
            QCOMPARE(s.found.count(), 0);
            s.scanner.feedFrame(withCode);
            QVERIFY(!s.scanner.decoding());
            QVERIFY(!s.scanner.finished());
        }
        auto s = std::make_unique<Scanner>();
        QVERIFY(s->start());
        s->scanner.feedFrame(withCode);
        QVERIFY(s->scanner.decoding());
        s.reset();
        QCoreApplication::processEvents();
    }

    // The view hands the code to its completion once, and stops when it is hidden.
    void viewReportsOnce()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("code.png");
        QVERIFY(sceneWithCode(kLink.toUtf8()).save(file));
        ScannerWindow w;
        QCOMPARE(w.open({{"frameSource", QUrl::fromLocalFile(file)}}), QString());
        QSignalSpy completion(w.view.get(), SIGNAL(completion(QString)));
        QVERIFY(w.scanner()->active());
        QTRY_COMPARE(completion.count(), 1);
        QCOMPARE(completion.at(0).at(0).toString(), kLink);
        QVERIFY(w.scanner()->finished());

        ScannerWindow hidden;
        QCOMPARE(hidden.open({{"frameSource", QUrl::fromLocalFile(file)}}), QString());
        QSignalSpy none(hidden.view.get(), SIGNAL(completion(QString)));
        hidden.view->setVisible(false);
        QVERIFY(!hidden.scanner()->active());
        QVERIFY(!hidden.scanner()->scanning());
        QTRY_VERIFY(!hidden.scanner()->decoding());
        QCOMPARE(none.count(), 0);
    }

    // Without a camera the view is black, shows nothing else, and reports nothing.
    void noCameraIsBlack()
    {
        if (!QMediaDevices::videoInputs().isEmpty())
            QSKIP("this machine has a camera");
        ScannerWindow w;
        QCOMPARE(w.open({}), QString());
        QSignalSpy completion(w.view.get(), SIGNAL(completion(QString)));
        QVERIFY(w.scanner()->active());
        QVERIFY(!w.scanner()->scanning());
        QTest::qWait(50);
        const QImage frame = w.window.grabWindow();
        quorvina::test::saveScreenshot(frame, "qrscanner-no-camera");
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x)
                QCOMPARE(frame.pixelColor(x, y).rgb(), QColor(Qt::black).rgb());
        }
        QCOMPARE(completion.count(), 0);
    }

    // The fed frame fills the preview, cropped to the view's shape, under each theme (the
    // scanner draws no theme: it is the camera picture on black). The software scene graph draws
    // no video, so tst_qrscanner_preview runs this on a GPU renderer.
    void screenshots_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QSize>("size");
        for (const char *theme : {"light", "dark", "custom"}) {
            QTest::addRow("%s, portrait", theme) << theme << QSize(390, 700);
            QTest::addRow("%s, landscape", theme) << theme << QSize(760, 420);
        }
    }
    void screenshots()
    {
        QFETCH(QString, theme);
        QFETCH(QSize, size);
        quorvina::DeviceSettings::instance()->setAppTheme(theme);
        QTemporaryDir dir;
        const QString file = dir.filePath("room.png");
        // A camera's landscape picture, the code near its middle.
        const QImage code = qrCode(kLink.toUtf8(), 4);
        QVERIFY(scene(
            {1280, 720}, {{code, QPoint((1280 - code.width()) / 2, (720 - code.height()) / 2)}})
                    .save(file));
        ScannerWindow w;
        QCOMPARE(w.open({{"frameSource", QUrl::fromLocalFile(file)}}, size), QString());
        if (w.window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
            QSKIP("the software scene graph draws no video; tst_qrscanner_preview draws it");
        QSignalSpy completion(w.view.get(), SIGNAL(completion(QString)));
        // A GL renderer in software shares the processor with the decoder.
        QTRY_COMPARE_WITH_TIMEOUT(completion.count(), 1, 30000);
        QTest::qWait(100);
        const QImage frame = w.window.grabWindow();
        const QString name
            = QStringLiteral("qrscanner-%1-%2x%3").arg(theme).arg(size.width()).arg(size.height());
        quorvina::test::saveScreenshot(frame, name);
        // Filled edge to edge: no black bars at the corners or the middle of the edges.
        const int w1 = frame.width() - 1;
        const int h1 = frame.height() - 1;
        for (QPoint at : {QPoint(0, 0), QPoint(w1, 0), QPoint(0, h1), QPoint(w1, h1),
                 QPoint(w1 / 2, 0), QPoint(w1 / 2, h1), QPoint(0, h1 / 2), QPoint(w1, h1 / 2)}) {
            QVERIFY2(qGray(frame.pixel(at)) > 40,
                qPrintable(QStringLiteral("black at %1,%2").arg(at.x()).arg(at.y())));
        }
        // The picture as drawn still holds the code.
        QCOMPARE(quorvina::camera::firstQRCodeText(frame), std::optional<QString>(kLink));
    }

    void cleanup() { quorvina::DeviceSettings::instance()->setAppTheme("system"); }
};

QUORVINA_TEST_MAIN(QRScannerTest)
#include "tst_qrscanner.moc"
