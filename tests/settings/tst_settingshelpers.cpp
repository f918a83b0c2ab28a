// The settings screen's helpers: the colour strings of the gradient pickers, the cropper's
// render of what the user framed, and the loading of a picked photo.

#include "QuorvinaTest.h"

#include "settings/ColorStrings.h"
#include "settings/ImageCropping.h"
#include "settings/PickedPhotoLoader.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <limits>

using quorvina::settings::kCropDiameter;
using quorvina::settings::PickedPhotoLoader;
using quorvina::settings::pickerColorFromHex;
using quorvina::settings::renderCroppedImage;
using quorvina::settings::toHex;

class TestSettingsHelpers : public QObject {
    Q_OBJECT

private slots:
    void pickerColorFromHexReads_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");
        QTest::newRow("six digits") << "FF7E5F" << QColor(255, 126, 95);
        QTest::newRow("hash, lower case") << "#ff7e5f" << QColor(255, 126, 95);
        QTest::newRow("spaces around") << "  FF7E5F \n" << QColor(255, 126, 95);
        QTest::newRow("three digits") << "FFF" << QColor(255, 165, 0);
        QTest::newRow("seven digits") << "FF7E5F0" << QColor(255, 165, 0);
        QTest::newRow("empty") << "" << QColor(255, 165, 0);
        QTest::newRow("no digit") << "ZZZZZZ" << QColor(0, 0, 0);
        QTest::newRow("stops at a non-digit") << "FF7G5F" << QColor(0, 15, 247);
        QTest::newRow("0x prefix") << "0x1234" << QColor(0, 18, 52);
        QTest::newRow("non-ASCII digit ends it")
            << QString::fromUtf8("12\u0663456") << QColor(0, 0, 0x12);
    }
    void pickerColorFromHexReads()
    {
        QFETCH(QString, text);
        QFETCH(QColor, color);
        const QColor read = pickerColorFromHex(text);
        QCOMPARE(read.rgba(), color.rgba());
        QCOMPARE(read.toRgb(), read); // an RGB colour, as the pickers take
    }

    void toHexWrites_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << QColor(255, 126, 95) << "FF7E5F";
        QTest::newRow("orange") << QColor(255, 165, 0) << "FFA500";
        QTest::newRow("a half rounds up") << QColor::fromRgbF(0.5f, 0, 1) << "8000FF";
        QTest::newRow("alpha ignored") << QColor(1, 2, 3, 4) << "010203";
        QTest::newRow("given as HSV") << QColor::fromHsv(0, 255, 255) << "FF0000";
    }
    void toHexWrites()
    {
        QFETCH(QColor, color);
        QFETCH(QString, text);
        QCOMPARE(toHex(color), text);
    }
    // What the pickers store is what they read back, for every byte.
    void roundTrip()
    {
        for (int v = 0; v < 256; ++v) {
            const QString text = toHex(QColor(v, 255 - v, v / 2));
            QCOMPARE(pickerColorFromHex(text), QColor(v, 255 - v, v / 2));
            QCOMPARE(toHex(pickerColorFromHex(text)), text);
        }
    }

    // The render shows what the circle framed in the preview: the photo point under the
    // circle's centre, and one 100 points to its right, land at the same places in the output.
    void cropKeepsWhatWasFramed_data()
    {
        QTest::addColumn<QSize>("photoSize");
        QTest::addColumn<QSizeF>("preview");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("landscape, untouched")
            << QSize(1600, 800) << QSizeF(800, 600) << 1.0 << QPointF() << 1.0;
        QTest::newRow("landscape, dragged and zoomed")
            << QSize(1600, 800) << QSizeF(800, 600) << 2.5 << QPointF(-120, 40) << 1.0;
        QTest::newRow("portrait, zoomed out")
            << QSize(900, 2000) << QSizeF(390, 700) << 0.7 << QPointF(30, -60) << 1.0;
        QTest::newRow("portrait, at twice the pixels")
            << QSize(900, 2000) << QSizeF(390, 700) << 1.5 << QPointF(10, 80) << 2.0;
        QTest::newRow("tiny") << QSize(3, 3) << QSizeF(300, 300) << 1.0 << QPointF() << 1.0;
    }
    void cropKeepsWhatWasFramed()
    {
        QFETCH(QSize, photoSize);
        QFETCH(QSizeF, preview);
        QFETCH(qreal, scale);
        QFETCH(QPointF, offset);
        QFETCH(qreal, ratio);
        // Preview points per photo pixel, and the photo pixel under a preview point.
        const qreal shown
            = std::min(preview.width() / photoSize.width(), preview.height() / photoSize.height())
            * scale;
        const QPointF centre = QPointF(photoSize.width(), photoSize.height()) / 2.0;
        const auto photoPointAt = [&](QPointF fromCircleCentre) {
            return centre + (fromCircleCentre - offset) / shown;
        };
        QImage photo(photoSize, QImage::Format_RGB32);
        photo.fill(Qt::gray);
        const qreal marker = std::max<qreal>(1, 8 / shown); // 8 points across
        QPainter painter(&photo);
        const auto mark = [&](QPointF at, QColor color) {
            painter.fillRect(
                QRectF(at - QPointF(marker, marker) / 2, QSizeF(marker, marker)), color);
        };
        mark(photoPointAt({}), Qt::red);
        mark(photoPointAt({100, 0}), Qt::blue);
        painter.end();

        const QImage cropped = renderCroppedImage(photo, preview, scale, offset, ratio);
        const int side = int(kCropDiameter * ratio);
        QCOMPARE(cropped.size(), QSize(side, side));
        const auto near = [](QRgb pixel, QColor color) {
            return std::abs(qRed(pixel) - color.red()) < 40
                && std::abs(qGreen(pixel) - color.green()) < 40
                && std::abs(qBlue(pixel) - color.blue()) < 40;
        };
        QVERIFY(near(cropped.pixel(side / 2, side / 2), Qt::red));
        QVERIFY(near(cropped.pixel(int((150 + 100) * ratio), side / 2), Qt::blue));
        // Outside the circle: white, as the JPEG will show it.
        QCOMPARE(cropped.pixel(2, 2), qRgb(255, 255, 255));
        QCOMPARE(cropped.pixel(side - 3, side - 3), qRgb(255, 255, 255));
    }

    // Geometry that cannot be rendered still hands on nothing larger than the circle's size.
    void cropFallbackIsSmall()
    {
        QImage photo(4000, 3000, QImage::Format_RGB32);
        photo.fill(Qt::green);
        const QImage fallback = renderCroppedImage(
            photo, QSizeF(800, 600), 1, QPointF(std::numeric_limits<qreal>::quiet_NaN(), 0));
        QCOMPARE(fallback.size(), QSize(300, 225));
        QVERIFY(renderCroppedImage(QImage(), QSizeF(800, 600), 1, {}).isNull());
        // Zoomed to nothing: a white picture of the circle's size.
        const QImage empty = renderCroppedImage(photo, QSizeF(800, 600), 0, {});
        QCOMPARE(empty.size(), QSize(300, 300));
        QCOMPARE(empty.pixel(150, 150), qRgb(255, 255, 255));
    }

    // Of two picks of one kind, only the newer one is handed back, whichever load ends last;
    // a pick of the other kind is its own. A camera photo larger than the decoder's box comes
    // back smaller, aspect ratio kept.
    void newerPickWins()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QImage large(6000, 4000, QImage::Format_RGB32);
        large.fill(Qt::red);
        QVERIFY(large.save(dir.filePath("large.jpg")));
        QImage small(40, 30, QImage::Format_RGB32);
        small.fill(Qt::blue);
        QVERIFY(small.save(dir.filePath("small.png")));

        PickedPhotoLoader loader;
        QSignalSpy loaded(&loader, &PickedPhotoLoader::photoLoaded);
        loader.loadPickedPhoto(QUrl::fromLocalFile(dir.filePath("large.jpg")), false);
        loader.loadPickedPhoto(QUrl::fromLocalFile(dir.filePath("small.png")), false);
        loader.loadPickedPhoto(QUrl::fromLocalFile(dir.filePath("large.jpg")), true);
        QTRY_COMPARE(loaded.count(), 2);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(loaded.count(), 2);
        QMap<bool, QSize> sizes;
        for (const QList<QVariant> &args : loaded)
            sizes.insert(args.at(1).toBool(), args.at(0).value<QImage>().size());
        QCOMPARE(sizes.value(false), QSize(40, 30));
        QCOMPARE(sizes.value(true), QSize(3072, 2048));
        // Not a local file: nothing starts.
        loader.loadPickedPhoto(QUrl("https://example.com/photo.png"), false);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(loaded.count(), 2);
    }

    // A load that ends after its loader is gone reaches nothing (the sanitizers watch).
    void loadOutlivesLoader()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QImage photo(2000, 1500, QImage::Format_RGB32);
        photo.fill(Qt::green);
        QVERIFY(photo.save(dir.filePath("photo.png")));
        auto loader = std::make_unique<PickedPhotoLoader>();
        loader->loadPickedPhoto(QUrl::fromLocalFile(dir.filePath("photo.png")), true);
        loader.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
};

QUORVINA_TEST_MAIN(TestSettingsHelpers)
#include "tst_settingshelpers.moc"
