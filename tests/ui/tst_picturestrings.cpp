#include "QuorvinaTest.h"

#include "app/Application.h"
#include "LoopbackHttpServer.h"
#include "ui/PictureImageProvider.h"
#include "ui/PictureItem.h"
#include "ui/PictureString.h"

#include <QBuffer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

using quorvina::PictureForm;
using quorvina::PictureItem;

Q_DECLARE_METATYPE(LoopbackHttpServer::Response)
Q_DECLARE_METATYPE(quorvina::PictureForm)

namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage solid(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// 3 x 2 pixels, as PNG; padded so its base64 ends in "=" (PNG readers stop at IEND).
QByteArray pngBytes()
{
    QByteArray bytes = encoded(solid({3, 2}, Qt::red), "png");
    while (bytes.size() % 3 == 0)
        bytes.append('\0');
    return bytes;
}

QByteArray jpegBytes()
{
    return encoded(solid({5, 4}, Qt::blue), "jpeg");
}

// The smallest GIF: one transparent pixel.
QByteArray gifBytes()
{
    return QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
}

QByteArray svgBytes()
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
           "<rect width=\"8\" height=\"8\" fill=\"red\"/></svg>";
}

QByteArray xpmBytes()
{
    return "/* XPM */\nstatic char *p[] = {\"2 1 1 1\", \"a c #ff0000\", \"aa\"};\n";
}

QString jpegUrl(const QByteArray &bytes)
{
    return "data:image/jpeg;base64," + QString::fromLatin1(bytes.toBase64());
}

QString pngUrl(const QByteArray &bytes)
{
    return "data:image/png;base64," + QString::fromLatin1(bytes.toBase64());
}

int status(QObject *item)
{
    return item->property("status").toInt();
}

} // namespace

class PictureStringsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(http.start()); }

    void init() { quorvina::PictureImageProvider::clearCache(); }

    void forms_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<PictureForm>("form");

        QTest::newRow("jpeg data URL") << "data:image/jpeg;base64,AAAA" << PictureForm::DataUrl;
        QTest::newRow("any image media type")
            << "data:image/gif;base64,AAAA" << PictureForm::DataUrl;
        QTest::newRow("data URL of text") << "data:text/plain;base64,AAAA" << PictureForm::None;
        QTest::newRow("data URL in capitals") << "DATA:IMAGE/JPEG;BASE64,AAAA" << PictureForm::None;
        QTest::newRow("http") << "http://example.org/a.png" << PictureForm::WebAddress;
        QTest::newRow("https") << "https://example.org/a.png" << PictureForm::WebAddress;
        QTest::newRow("HTTPS://") << "HTTPS://example.org/a.png" << PictureForm::None;
        QTest::newRow("Http") << "Http://example.org/a.png" << PictureForm::None;
        QTest::newRow("ftp://") << "ftp://example.org/a.png" << PictureForm::None;
        QTest::newRow("leading space") << " https://example.org/a.png" << PictureForm::None;
        QTest::newRow("empty") << "" << PictureForm::None;
        QTest::newRow("a bare name") << "avatar.png" << PictureForm::None;
    }

    void forms()
    {
        QFETCH(QString, picture);
        QFETCH(PictureForm, form);
        QCOMPARE(quorvina::pictureForm(picture), form);
    }

    void dataUrls_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QSize>("size"); // invalid: the placeholder

        const QSize none;
        const QString pngText = QString::fromLatin1(pngBytes().toBase64());
        QVERIFY(pngText.endsWith('='));

        QTest::newRow("jpeg prefix with PNG bytes") << jpegUrl(pngBytes()) << QSize(3, 2);
        QTest::newRow("png prefix with PNG bytes") << pngUrl(pngBytes()) << QSize(3, 2);
        QTest::newRow("jpeg prefix with JPEG bytes") << jpegUrl(jpegBytes()) << QSize(5, 4);
        QTest::newRow("png prefix with JPEG bytes") << pngUrl(jpegBytes()) << QSize(5, 4);
        QTest::newRow("jpeg prefix with GIF bytes") << jpegUrl(gifBytes()) << QSize(1, 1);
        QTest::newRow("gif prefix") << "data:image/gif;base64," + pngText << none;
        QTest::newRow("jpg instead of jpeg") << "data:image/jpg;base64," + pngText << none;
        QTest::newRow("base64 with a space")
            << "data:image/jpeg;base64," + pngText.left(8) + ' ' + pngText.mid(8) << none;
        QTest::newRow("base64 with a line break")
            << "data:image/jpeg;base64," + pngText.left(8) + '\n' + pngText.mid(8) << none;
        QTest::newRow("base64 with a trailing newline") << "data:image/jpeg;base64," + pngText
                + '\n' << none;
        QString unpadded = pngText;
        while (unpadded.endsWith('='))
            unpadded.chop(1);
        QTest::newRow("unpadded base64") << "data:image/jpeg;base64," + unpadded << none;
        QTest::newRow("padding inside")
            << "data:image/jpeg;base64," + pngText.left(4) + "==" + pngText.mid(6) << none;
        // Trailing bytes that encode to "+" and "/" in the standard alphabet.
        const QByteArray highBits = pngBytes() + QByteArray(6, char(0xFF));
        const QString urlSafe
            = QString::fromLatin1(highBits.toBase64(QByteArray::Base64UrlEncoding));
        QVERIFY(urlSafe.contains('_'));
        QTest::newRow("standard alphabet with + and /") << jpegUrl(highBits) << QSize(3, 2);
        QTest::newRow("url-safe alphabet") << "data:image/jpeg;base64," + urlSafe << none;
        QTest::newRow("empty payload") << "data:image/jpeg;base64," << none;
        QTest::newRow("non-image bytes") << jpegUrl("just some words, not a picture") << none;
        QTest::newRow("SVG bytes are never decoded") << pngUrl(svgBytes()) << none;
        QTest::newRow("XPM text is no picture format here") << pngUrl(xpmBytes()) << none;
        QTest::newRow("truncated PNG") << pngUrl(pngBytes().left(30)) << none;
        QTest::newRow("every prefix occurrence is removed")
            << "data:image/png;base64,data:image/jpeg;base64," + pngText << QSize(3, 2);
        QTest::newRow("a prefix inside the text is removed too") << "data:image/jpeg;base64,"
                + pngText.left(8) + "data:image/png;base64,"
                + pngText.mid(8) << QSize(3, 2);
    }

    // The rule itself, and the same strings through the provider that every view uses.
    void dataUrls()
    {
        QFETCH(QString, picture);
        QFETCH(QSize, size);

        const QImage image = quorvina::decodeDataUrl(picture);
        QCOMPARE(image.size(), size.isValid() ? size : QSize(0, 0));

        QQmlEngine engine;
        const auto item = createPicture(engine, picture);
        QVERIFY(item);
        QTRY_VERIFY(status(item.get()) != PictureItem::Loading);
        QCOMPARE(status(item.get()), size.isValid() ? PictureItem::Ready : PictureItem::Error);
        QCOMPARE(item->property("pictureSize").toSize(), size.isValid() ? size : QSize(0, 0));
    }

    void strictBase64_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("empty") << "" << true << QByteArray();
        QTest::newRow("two padding") << "QQ==" << true << QByteArray("A");
        QTest::newRow("one padding") << "QUI=" << true << QByteArray("AB");
        QTest::newRow("no padding needed") << "QUJD" << true << QByteArray("ABC");
        QTest::newRow("slashes and plus") << "+/+/" << true << QByteArray::fromHex("fbffbf");
        QTest::newRow("unpadded") << "QQ" << false << QByteArray();
        QTest::newRow("three padding") << "Q===" << false << QByteArray();
        QTest::newRow("only padding") << "====" << false << QByteArray();
        QTest::newRow("padding then data") << "QQ==QUJD" << false << QByteArray();
        QTest::newRow("space") << "QU JD" << false << QByteArray();
        QTest::newRow("non-ASCII") << QStringLiteral("QUJé") << false << QByteArray();
    }

    void strictBase64()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, bytes);

        const auto decoded = quorvina::decodeStrictBase64(text);
        QCOMPARE(decoded.has_value(), valid);
        if (valid)
            QCOMPARE(*decoded, bytes);
    }

    // Pictures come from other people: decoding stays within a bounded size.
    void decodingIsBounded()
    {
        QCOMPARE(
            quorvina::decodePictureBytes(encoded(solid({4000, 4000}, Qt::green), "png")).size(),
            QSize(4000, 4000));
        // 4200 x 4000 x 4 bytes is just over the 64 MiB a picture may take.
        QVERIFY(
            quorvina::decodePictureBytes(encoded(solid({4200, 4000}, Qt::green), "png")).isNull());
        QVERIFY(
            quorvina::decodePictureBytes(encoded(solid({20000, 1}, Qt::green), "png")).isNull());
        // Large pictures decode no larger than the box they fill.
        const QImage fitted
            = quorvina::decodePictureBytes(encoded(solid({400, 200}, Qt::green), "jpeg"), {40, 40});
        QCOMPARE(fitted.size(), QSize(80, 40));
    }

    void webAddresses_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("url"); // empty: no load

        QTest::newRow("https") << "https://example.org/a.png?s=96#x"
                               << "https://example.org/a.png?s=96#x";
        QTest::newRow("http") << "http://example.org/a.png"
                              << "http://example.org/a.png";
        QTest::newRow("name and password are dropped") << "https://ada:secret@example.org/a.png"
                                                       << "https://example.org/a.png";
        QTest::newRow("HTTPS://") << "HTTPS://example.org/a.png"
                                  << "";
        QTest::newRow("ftp://") << "ftp://example.org/a.png"
                                << "";
        QTest::newRow("another scheme starting with http") << "httpx://example.org/a.png"
                                                           << "";
        QTest::newRow("no host") << "http:/a.png"
                                 << "";
        QTest::newRow("a space") << "https://example.org/a b.png"
                                 << "";
        QTest::newRow("a space in the host") << "https://exa mple.org/a.png"
                                             << "";
    }

    void webAddresses()
    {
        QFETCH(QString, picture);
        QFETCH(QString, url);

        const auto parsed = quorvina::webPictureUrl(picture);
        QCOMPARE(parsed.has_value(), !url.isEmpty());
        if (parsed)
            QCOMPARE(parsed->toString(), url);
    }

    void remoteLoads_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<LoopbackHttpServer::Response>("response");
        QTest::addColumn<QSize>("size"); // invalid: the load fails

        const QList<std::pair<QByteArray, QByteArray>> png {{"Content-Type", "image/png"}};
        QTest::newRow("a PNG") << QByteArray("/ok.png")
                               << LoopbackHttpServer::Response {200, "OK", png, pngBytes()}
                               << QSize(3, 2);
        QTest::newRow("a JPEG labelled as PNG")
            << QByteArray("/label.png")
            << LoopbackHttpServer::Response {200, "OK", png, jpegBytes()} << QSize(5, 4);
        QTest::newRow("not found, with an image body")
            << QByteArray("/gone.png")
            << LoopbackHttpServer::Response {404, "Not Found", png, pngBytes()} << QSize();
        QTest::newRow("server error")
            << QByteArray("/error.png")
            << LoopbackHttpServer::Response {500, "Internal Server Error", {}, ""} << QSize();
        QTest::newRow("text") << QByteArray("/text.png")
                              << LoopbackHttpServer::Response {200, "OK",
                                     {{"Content-Type", "text/plain"}}, "hello"}
                              << QSize();
        QTest::newRow("SVG") << QByteArray("/image.svg")
                             << LoopbackHttpServer::Response {200, "OK",
                                    {{"Content-Type", "image/svg+xml"}}, svgBytes()}
                             << QSize();
        QTest::newRow("asks for a password")
            << QByteArray("/auth.png")
            << LoopbackHttpServer::Response {401, "Unauthorized",
                   {{"WWW-Authenticate", "Basic realm=\"pictures\""}}, ""}
            << QSize();
        QTest::newRow("too large")
            << QByteArray("/huge.png")
            << LoopbackHttpServer::Response {200, "OK", png, QByteArray(17 * 1024 * 1024, 'x')}
            << QSize();
    }

    void remoteLoads()
    {
        QFETCH(QByteArray, path);
        QFETCH(LoopbackHttpServer::Response, response);
        QFETCH(QSize, size);

        http.route(path, response);
        QQmlEngine engine;
        const auto item = createPicture(engine, QString::fromLatin1(http.url(path)));
        QVERIFY(item);
        QTRY_VERIFY_WITH_TIMEOUT(status(item.get()) != PictureItem::Loading, 10000);
        QCOMPARE(status(item.get()), size.isValid() ? PictureItem::Ready : PictureItem::Error);
        QCOMPARE(item->property("pictureSize").toSize(), size.isValid() ? size : QSize(0, 0));
        // One plain GET: never a retry with credentials.
        const auto seen = http.requestsFor(path);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].method, QByteArray("GET"));
        QVERIFY(!seen[0].headers.contains("authorization"));
        QVERIFY(!seen[0].headers.contains("cookie"));
    }

    void redirects_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<bool>("loads");

        QTest::newRow("to http on the same server") << QByteArray("/target.png") << true;
        QTest::newRow("to ftp") << QByteArray("ftp://127.0.0.1/target.png") << false;
        QTest::newRow("to a file") << QByteArray("file:///etc/hostname") << false;
        QTest::newRow("to an address with a password")
            << http.url("/target.png").replace("http://", "http://ada:pw@") << false;
    }

    void redirects()
    {
        QFETCH(QByteArray, location);
        QFETCH(bool, loads);

        http.route("/target.png", {200, "OK", {{"Content-Type", "image/png"}}, pngBytes()});
        const QByteArray path = "/moved-" + QByteArray(QTest::currentDataTag()).replace(' ', '-');
        http.route(path, {302, "Found", {{"Location", location}}, ""});
        const qsizetype before = http.requestsFor("/target.png").size();
        QQmlEngine engine;
        const auto item = createPicture(engine, QString::fromLatin1(http.url(path)));
        QTRY_VERIFY(status(item.get()) != PictureItem::Loading);
        QCOMPARE(status(item.get()), loads ? PictureItem::Ready : PictureItem::Error);
        QCOMPARE(http.requestsFor("/target.png").size(), before + (loads ? 1 : 0));
    }

    // Nothing a server or an address carries is ever sent back: no cookies, no user info.
    void noCredentialsAreSent()
    {
        const QList<std::pair<QByteArray, QByteArray>> png {{"Content-Type", "image/png"}};
        http.route("/sets-cookie.png",
            {200, "OK", {{"Content-Type", "image/png"}, {"Set-Cookie", "session=secret; Path=/"}},
                pngBytes()});
        http.route("/after.png", {200, "OK", png, pngBytes()});
        QQmlEngine engine;
        for (const QByteArray &url : {http.url("/sets-cookie.png"), http.url("/after.png"),
                 http.url("/after.png").replace("http://", "http://ada:secret@")}) {
            const auto item = createPicture(engine, QString::fromLatin1(url));
            QTRY_COMPARE(status(item.get()), int(PictureItem::Ready));
            quorvina::PictureImageProvider::clearCache();
        }
        const auto after = http.requestsFor("/after.png");
        QCOMPARE(after.size(), 2);
        for (const auto &request : after) {
            QVERIFY(!request.headers.contains("cookie"));
            QVERIFY(!request.headers.contains("authorization"));
        }
    }

    // Strings that are no usable web address never reach the network.
    void unusableAddressesMakeNoRequest_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::newRow("HTTPS://")
            << QString::fromLatin1(http.url("/never.png")).replace("http://", "HTTPS://");
        QTest::newRow("ftp://")
            << QString::fromLatin1(http.url("/never.png")).replace("http://", "ftp://");
        QTest::newRow("a space") << QString::fromLatin1(http.url("/never ever.png"));
    }

    void unusableAddressesMakeNoRequest()
    {
        QFETCH(QString, picture);
        const qsizetype before = http.requests().size();
        QQmlEngine engine;
        const auto item = createPicture(engine, picture);
        QTRY_COMPARE(status(item.get()), int(PictureItem::Error));
        QTest::qWait(100);
        QCOMPARE(http.requests().size(), before);
    }

    // A view that changes its picture or goes away mid-load neither crashes nor leaks, and
    // shows only the picture it was last given.
    void abandonedLoads()
    {
        http.route("/slow.png",
            {200, "OK", {{"Content-Type", "image/png"}}, encoded(solid({9, 9}, Qt::red), "png"),
                300});
        QQmlEngine engine;
        {
            const auto gone = createPicture(engine, QString::fromLatin1(http.url("/slow.png")));
            QCOMPARE(status(gone.get()), int(PictureItem::Loading));
        }
        const auto item = createPicture(engine, QString::fromLatin1(http.url("/slow.png")));
        item->setProperty("source", pngUrl(pngBytes()));
        QTRY_COMPARE(status(item.get()), int(PictureItem::Ready));
        QCOMPARE(item->property("pictureSize").toSize(), QSize(3, 2));
        QTest::qWait(600);
        QCOMPARE(item->property("pictureSize").toSize(), QSize(3, 2));
        item->setProperty("source", "");
        QCOMPARE(status(item.get()), int(PictureItem::Null));
    }

    // QML Images use the same provider through image://picture/.
    void imageSourceForQml_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QSize>("size");

        http.route("/qml.png", {200, "OK", {{"Content-Type", "image/png"}}, pngBytes()});
        QTest::newRow("data URL") << jpegUrl(jpegBytes()) << QSize(5, 4);
        QTest::newRow("web address") << QString::fromLatin1(http.url("/qml.png")) << QSize(3, 2);
        QTest::newRow("undecodable") << jpegUrl("nothing") << QSize();
    }

    void imageSourceForQml()
    {
        QFETCH(QString, picture);
        QFETCH(QSize, size);

        QQmlEngine engine;
        quorvina::configureEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Quorvina\n"
                          "Image { property string picture; asynchronous: true;"
                          " source: PictureStrings.imageSource(picture) }",
            QUrl("qrc:/probe/Image.qml"));
        if (!size.isValid())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no picture"));
        std::unique_ptr<QObject> image(
            component.createWithInitialProperties({{"picture", picture}}));
        QVERIFY2(image, qPrintable(component.errorString()));
        QTRY_VERIFY(image->property("status").toInt() != 2); // Image.Loading
        QCOMPARE(image->property("status").toInt(), size.isValid() ? 1 : 3); // Ready : Error
        if (size.isValid())
            QCOMPARE(image->property("sourceSize").toSize(), size);
    }

    // What each reader shows for what it was given: the picture once it is there, otherwise
    // its own placeholder (gray, a spinner, the person symbol), for good.
    void readersShowTheirPlaceholder_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<bool>("shown");

        http.route("/phase.png", {200, "OK", {{"Content-Type", "image/png"}}, pngBytes()});
        const QString ok = QString::fromLatin1(http.url("/phase.png"));
        const QString missing = QString::fromLatin1(http.url("/no-such.png"));
        const QString capitals = QString(ok).replace("http://", "HTTPS://");
        for (const char *type : {"PlaceholderPhaseContent", "LoadingPhaseContent"}) {
            const QString placeholder
                = QString(type) == "LoadingPhaseContent" ? "spinner" : "placeholder";
            QTest::addRow("%s, loaded", type) << type << "address" << ok << placeholder << true;
            QTest::addRow("%s, not found", type)
                << type << "address" << missing << placeholder << false;
            QTest::addRow("%s, HTTPS://", type)
                << type << "address" << capitals << placeholder << false;
            QTest::addRow("%s, a data URL is no web address", type)
                << type << "address" << pngUrl(pngBytes()) << placeholder << false;
        }
        QTest::newRow("Base64ImageView, decodes")
            << "Base64ImageView"
            << "base64String" << pngUrl(pngBytes()) << "placeholder" << true;
        QTest::newRow("Base64ImageView, does not decode")
            << "Base64ImageView"
            << "base64String" << jpegUrl("text") << "placeholder" << false;
        QTest::newRow("Base64ImageView, a web address is no data URL")
            << "Base64ImageView"
            << "base64String" << ok << "placeholder" << false;
    }

    void readersShowTheirPlaceholder()
    {
        QFETCH(QString, type);
        QFETCH(QString, property);
        QFETCH(QString, picture);
        QFETCH(QString, placeholder);
        QFETCH(bool, shown);

        QQmlEngine engine;
        quorvina::configureEngine(engine);
        QQmlComponent component(&engine);
        component.setData(("import Quorvina\n" + type + " { width: 40; height: 40 }").toUtf8(),
            QUrl("qrc:/probe/Reader.qml"));
        std::unique_ptr<QObject> reader(
            component.createWithInitialProperties({{property, picture}}));
        QVERIFY2(reader, qPrintable(component.errorString()));
        auto *image = reader->findChild<QQuickItem *>("picture");
        auto *fallback = reader->findChild<QQuickItem *>(placeholder);
        QVERIFY(image && fallback);
        QTRY_VERIFY(status(image) != PictureItem::Loading);
        QTest::qWait(50);
        QCOMPARE(status(image), shown ? int(PictureItem::Ready) : status(image));
        QCOMPARE(image->isVisible(), shown);
        QCOMPARE(fallback->isVisible(), !shown);
    }

    void imageIdsSurviveAnyText()
    {
        for (const QString &picture : {QStringLiteral("data:image/png;base64,ab+/=="),
                 QStringLiteral("https://example.org/a%20b?x=1&y=é#frag"), QStringLiteral("")}) {
            QCOMPARE(quorvina::pictureFromImageId(quorvina::pictureImageId(picture)), picture);
        }
    }

private:
    std::unique_ptr<QQuickItem> createPicture(QQmlEngine &engine, const QString &source)
    {
        quorvina::configureEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import Quorvina\nPictureItem { width: 40; height: 40 }",
            QUrl("qrc:/probe/Picture.qml"));
        std::unique_ptr<QObject> object(
            component.createWithInitialProperties({{"source", source}}));
        if (!object)
            qWarning("%s", qPrintable(component.errorString()));
        return std::unique_ptr<QQuickItem>(qobject_cast<QQuickItem *>(object.release()));
    }

    LoopbackHttpServer http;
};

QUORVINA_TEST_MAIN(PictureStringsTest)
#include "tst_picturestrings.moc"
