/*
 * Tests the ChatAvatarView QML type and the decoration rings drawn around it. Table tests compare
 * chatAvatarDecorationMetrics and profileDecorationMetrics against exact sizes for each decoration
 * value. They then check that the laid-out view, its DecorationRing and the map from Decorations
 * agree with those numbers. Other tests render through renderComponent and measure pixels: dash
 * count and length along the ring, how far the stroke reaches, and the glow's hue. A
 * LoopbackHttpServer, started once in initTestCase, serves pictures for the web-avatar cases; each
 * test function adds the routes it needs.
 */
#include "QuorvinaTest.h"
#include "Screenshot.h"

#include "app/Application.h"
#include "LoopbackHttpServer.h"
#include "ui/DecorationMetrics.h"
#include "ui/DecorationRing.h"
#include "ui/PictureImageProvider.h"

#include <QBuffer>
#include <QPen>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>
#include <memory>

using quorvina::Decoration;
using quorvina::DecorationMetrics;

// Lets DecorationMetrics be a column in the data tables.
Q_DECLARE_METATYPE(quorvina::DecorationMetrics)

namespace {

QString pngDataUrl(QSize size, QColor color)
{
    // RGB32 has no alpha channel, so the picture is fully opaque.
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    // Top half lighter, so the crop of a wide picture shows which part is kept.
    for (int y = 0; y < size.height() / 2; ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y, color.lighter(160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    // The prefix is 23 characters, which the HTTP routes strip with mid(23) to get back the PNG
    // bytes.
    return "data:image/jpeg;base64," + QString::fromLatin1(bytes.toBase64());
}

// A 4x nearest-neighbour copy next to a screenshot, for looking at rings a few pixels wide.
void saveEnlarged(const quorvina::test::Screenshot &shot)
{
    QString path = shot.path;
    path.replace(".png", "@4x.png");
    shot.image.scaled(shot.image.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .save(path);
}

// How many separate dashes a black ring on white has: dark runs along the circle of `radius` around
// the image centre, with the first and last joined when they meet at the seam.
int dashRuns(const QImage &image, qreal radius, QList<qreal> *runLengths)
{
    // 2880 samples is eight per degree; at radius 21 one sample is an arc of 2π × 21 / 2880, about
    // 0.046 points.
    const int samples = 2880;
    const QPointF centre(image.width() / 2.0, image.height() / 2.0);
    QList<bool> on;
    for (int i = 0; i < samples; ++i) {
        const qreal angle = 2 * M_PI * i / samples;
        const QPoint p(int(std::floor(centre.x() + radius * std::cos(angle))),
            int(std::floor(centre.y() + radius * std::sin(angle))));
        on.append(qGray(image.pixel(p)) < 128);
    }
    // Counting starts just after an unlit sample, so a dash crossing angle 0 is met whole rather
    // than split in two; a circle that is dark all round has no such sample and gives 0.
    int start = on.indexOf(false);
    if (start < 0)
        return 0;
    int runs = 0;
    int length = 0;
    // k runs one full turn and ends back on the unlit start sample, which closes any run still
    // open.
    for (int k = 1; k <= samples; ++k) {
        const bool now = on[(start + k) % samples];
        if (now)
            ++length;
        if (!now && length > 0) {
            ++runs;
            // Each run is recorded as arc length in points: 2πr times the fraction of samples it
            // covers.
            runLengths->append(2 * M_PI * radius * length / samples);
            length = 0;
        }
    }
    return runs;
}

// Reads the pixel on the circle of radius around centre; y points down on screen, so π/2 is
// straight below the centre.
QColor at(const QImage &image, QPointF centre, qreal radius, qreal angle)
{
    return image.pixelColor(int(std::floor(centre.x() + radius * std::cos(angle))),
        int(std::floor(centre.y() + radius * std::sin(angle))));
}

} // namespace

class ChatAvatarViewTest : public QObject {
    Q_OBJECT

private slots:
    // Started once, before any test function, so its port is the same for all of them.
    void initTestCase() { QVERIFY(http.start()); }

    void metricsTable_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<qreal>("size");
        QTest::addColumn<DecorationMetrics>("expected");

        for (const qreal size : {36.0, 40.0}) {
            const auto row = [size](const char *value, DecorationMetrics m) {
                // Tags read like "crown at 36"; each value is tried at both avatar sizes.
                QTest::addRow("%s at %g", value, size) << QString(value) << size << m;
            };
            row("none", {});
            row("cyberpunk", {size + 6, 2, 6, 3, 0, 0, 0});
            row("neon", {size + 4, 2, 0, 0, 3, 0, 0});
            // At size 36 the crown gives a ring of 40, a 14-point badge, and a badge centre 36 / 2
            // + 6 = 24 above the avatar centre.
            row("crown", {size + 4, 1.5, 0, 0, 0, 14, size / 2 + 6});
            row("matrix", {size + 4, 1.5, 3, 2, 2, 0, 0});
            row("fire", {size + 6, 2, 0, 0, 4, 0, 0});
            // Only the exact lower-case names are decorations; capitalised, padded, empty or
            // unknown values get the empty metrics.
            row("Crown", {});
            row("FIRE", {});
            row("", {});
            row(" neon", {});
            row("sparkles", {});
        }
    }

    void metricsTable()
    {
        QFETCH(QString, value);
        QFETCH(qreal, size);
        QFETCH(DecorationMetrics, expected);

        const DecorationMetrics m
            = quorvina::chatAvatarDecorationMetrics(quorvina::decorationFromValue(value), size);
        QCOMPARE(m.ringDiameter, expected.ringDiameter);
        QCOMPARE(m.lineWidth, expected.lineWidth);
        QCOMPARE(m.dashOn, expected.dashOn);
        QCOMPARE(m.dashOff, expected.dashOff);
        QCOMPARE(m.glowRadius, expected.glowRadius);
        QCOMPARE(m.badgeFontSize, expected.badgeFontSize);
        QCOMPARE(m.badgeOffset, expected.badgeOffset);

        // The laid-out view: its size is the ring's, the avatar keeps `size`, and the crown's
        // badge sits size / 2 + 6 above the avatar's centre.
        QQmlEngine engine;
        const auto view = createAvatar(engine, {{"size", size}, {"decoration", value}});
        QVERIFY(view);
        // The view is as wide as the larger of avatar and ring: 36 with no ring, and 42 for
        // cyberpunk at 36.
        QCOMPARE(view->implicitWidth(), std::max(size, expected.ringDiameter));
        QCOMPARE(view->implicitHeight(), view->implicitWidth());
        auto *avatar = view->findChild<QQuickItem *>("noAvatar");
        QCOMPARE(avatar->width(), size);
        auto *overlay = view->findChild<QQuickItem *>("decorationOverlay");
        // A ring diameter of 0 means no decoration, so the overlay is hidden.
        QCOMPARE(overlay->isVisible(), expected.ringDiameter > 0);
        auto *ring = view->findChild<quorvina::DecorationRing *>("decorationRing");
        QCOMPARE(ring->diameter(), expected.ringDiameter);
        QCOMPARE(ring->lineWidth(), expected.lineWidth);
        QCOMPARE(ring->glowRadius(), expected.glowRadius);
        auto *badge = view->findChild<QQuickItem *>("crownBadge");
        QCOMPARE(badge->isVisible(), expected.badgeFontSize > 0);
        if (expected.badgeFontSize > 0) {
            const QPointF avatarCentre
                = avatar->mapToItem(view.get(), avatar->boundingRect().center());
            const QPointF badgeCentre
                = badge->mapToItem(view.get(), badge->boundingRect().center());
            QCOMPARE(avatarCentre.y() - badgeCentre.y(), expected.badgeOffset);
            QCOMPARE(badgeCentre.x(), avatarCentre.x());
            QCOMPARE(badge->property("size").toReal(), 14.0);
        }
    }

    // The profile screen's own sizes, by exact value, through C++ and the QML entry alike.
    void profileMetricsTable_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<DecorationMetrics>("expected");
        QTest::newRow("none") << "none" << DecorationMetrics {};
        QTest::newRow("cyberpunk") << "cyberpunk" << DecorationMetrics {100, 3, 8, 4, 0, 0, 0};
        QTest::newRow("neon") << "neon" << DecorationMetrics {98, 3, 0, 0, 5, 0, 0};
        QTest::newRow("crown") << "crown" << DecorationMetrics {98, 2.5, 0, 0, 0, 22, 55};
        QTest::newRow("matrix") << "matrix" << DecorationMetrics {98, 2.5, 4, 3, 4, 0, 0};
        QTest::newRow("fire") << "fire" << DecorationMetrics {100, 3, 0, 0, 6, 0, 0};
        QTest::newRow("Crown") << "Crown" << DecorationMetrics {};
        QTest::newRow("empty") << "" << DecorationMetrics {};
        QTest::newRow("unknown") << "sparkles" << DecorationMetrics {};
    }

    void profileMetricsTable()
    {
        QFETCH(QString, value);
        QFETCH(DecorationMetrics, expected);
        QCOMPARE(
            quorvina::profileDecorationMetrics(quorvina::decorationFromValue(value)), expected);

        const QVariantMap map = quorvina::Decorations().profileMetrics(value);
        // The map names the value it resolved, and "none" for any value without a ring, such as
        // "Crown".
        QCOMPARE(map.value("decoration").toString(),
            expected.ringDiameter > 0 ? value : QStringLiteral("none"));
        QCOMPARE(map.value("ringDiameter").toReal(), expected.ringDiameter);
        QCOMPARE(map.value("lineWidth").toReal(), expected.lineWidth);
        const QVariantList dash = map.value("dashPattern").toList();
        // Undashed decorations give an empty dash list rather than two zeros.
        QCOMPARE(dash.size(), expected.dashOn > 0 ? 2 : 0);
        if (expected.dashOn > 0) {
            QCOMPARE(dash[0].toReal(), expected.dashOn);
            QCOMPARE(dash[1].toReal(), expected.dashOff);
        }
        QCOMPARE(map.value("glowRadius").toReal(), expected.glowRadius);
        QCOMPARE(map.value("badgeFontSize").toReal(), expected.badgeFontSize);
        QCOMPARE(map.value("badgeOffset").toReal(), expected.badgeOffset);
    }

    // QPen counts dash lengths in line widths; the ring must be dashed in points.
    void dashesAreInPoints_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QList<qreal>>("penPattern");
        QTest::addColumn<qreal>("dashOn");
        QTest::addColumn<qreal>("period");

        // Cyberpunk at 36 has on 6 and off 3 points with a 2-point line, giving a pen pattern of 3
        // and 1.5 line widths and a period of 9 points.
        QTest::newRow("cyberpunk") << "cyberpunk" << QList<qreal> {3, 1.5} << 6.0 << 9.0;
        // Matrix has on 3 and off 2 points at line width 1.5, giving 2 and 4/3 line widths and a
        // period of 5.
        QTest::newRow("matrix") << "matrix" << QList<qreal> {2, 4.0 / 3} << 3.0 << 5.0;
    }

    void dashesAreInPoints()
    {
        QFETCH(QString, value);
        QFETCH(QList<qreal>, penPattern);
        QFETCH(qreal, dashOn);
        QFETCH(qreal, period);

        const DecorationMetrics m
            = quorvina::chatAvatarDecorationMetrics(quorvina::decorationFromValue(value), 36);
        QQmlEngine engine;
        const QVariantMap ring {{"diameter", m.ringDiameter}, {"lineWidth", m.lineWidth},
            {"dashPattern", QVariant::fromValue(QList<qreal> {m.dashOn, m.dashOff})},
            {"color", QColor(Qt::black)}};
        const auto shot = quorvina::test::renderComponent(
            engine, "Quorvina", "DecorationRing", QSize(64, 64), "ring-dashes-" + value, ring);
        QVERIFY2(shot.error.isEmpty(), qPrintable(shot.error));
        saveEnlarged(shot);

        quorvina::DecorationRing probe;
        probe.setLineWidth(m.lineWidth);
        probe.setDashPattern({m.dashOn, m.dashOff});
        // The pen's own pattern, in line widths, must equal the point lengths divided by the line
        // width.
        const QList<qreal> pattern = probe.pen(Qt::black).dashPattern();
        QCOMPARE(pattern.size(), 2);
        QVERIFY(
            qFuzzyCompare(pattern[0], penPattern[0]) && qFuzzyCompare(pattern[1], penPattern[1]));
        // Flat caps keep each dash at its set length; square or round caps extend both ends by
        // half a line width.
        QCOMPARE(probe.pen(Qt::black).capStyle(), Qt::FlatCap);

        QList<qreal> lengths;
        // Sampled along the middle of the stroke, at half the ring diameter.
        const int runs = dashRuns(shot.image, m.ringDiameter / 2, &lengths);
        // The expected count is circumference over period: cyberpunk gives π × 42 / 9 ≈ 14.7, and
        // matrix gives π × 40 / 5 ≈ 25.1.
        const qreal expected = M_PI * m.ringDiameter / period;
        QVERIFY2(std::abs(runs - expected) <= 1.5,
            qPrintable(QString("%1 dashes, expected about %2").arg(runs).arg(expected)));
        qreal total = 0;
        for (qreal l : lengths)
            total += l;
        // With no runs, lengths is empty and the mean is NaN, so the check below fails as well.
        const qreal mean = total / lengths.size();
        QVERIFY2(std::abs(mean - dashOn) < 1.2,
            qPrintable(QString("dashes %1 points long, expected %2").arg(mean).arg(dashOn)));
    }

    // The stroke is centred on the ring: at size 36 a ring of 42 reaches 22 from the centre;
    // glows reach beyond it only for the values that have one, in their own colour.
    void strokeAndGlow_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QColor>("glow"); // invalid: none

        QTest::newRow("cyberpunk") << "cyberpunk" << QColor();
        QTest::newRow("neon") << "neon" << QColor("#32ade6");
        QTest::newRow("crown") << "crown" << QColor();
        QTest::newRow("matrix") << "matrix" << QColor("#34c759");
        QTest::newRow("fire") << "fire" << QColor("#ff9500");
    }

    void strokeAndGlow()
    {
        QFETCH(QString, value);
        QFETCH(QColor, glow);

        const DecorationMetrics m
            = quorvina::chatAvatarDecorationMetrics(quorvina::decorationFromValue(value), 36);
        QQmlEngine engine;
        const auto shot = quorvina::test::renderComponent(engine, "Quorvina", "ChatAvatarView",
            QSize(80, 80), "avatar-ring-" + value, {{"size", 36}, {"decoration", value}});
        QVERIFY2(shot.error.isEmpty(), qPrintable(shot.error));
        const QPointF centre(40, 40);
        // The outer edge of the stroke; for cyberpunk at 36 it is 42 / 2 + 2 / 2 = 22.
        const qreal outer = m.ringDiameter / 2 + m.lineWidth / 2;
        if (value == "cyberpunk" || value == "fire")
            QCOMPARE(outer, 22.0);

        // Right on the stroke (at angle 0 a dash begins), then just beyond it, at the bottom
        // where no badge is drawn.
        const QColor onRing = at(shot.image, centre, m.ringDiameter / 2, 0.01);
        QVERIFY2(onRing != QColor(Qt::white), qPrintable(onRing.name()));
        // 1.5 points beyond the stroke, straight below the centre.
        const QColor beyond = at(shot.image, centre, outer + 1.5, M_PI / 2);
        if (!glow.isValid()) {
            QCOMPARE(beyond, QColor(Qt::white));
        } else {
            QVERIFY2(beyond != QColor(Qt::white), qPrintable(beyond.name()));
            // The glow is the glow colour thinned over white: its hue, fading outwards.
            QVERIFY2(std::abs(beyond.hsvHue() - glow.hsvHue()) < 20,
                qPrintable(beyond.name() + " vs " + glow.name()));
            const QColor further = at(shot.image, centre, outer + 3.5, M_PI / 2);
            // Two points further out the glow has thinned, so the pixel must be less saturated.
            QVERIFY(further.saturation() < beyond.saturation());
        }
    }

    // Each decoration around each kind of avatar, for looking at.
    void screenshots_data()
    {
        QTest::addColumn<qreal>("size");
        QTest::newRow("36") << 36.0;
        QTest::newRow("40") << 40.0;
    }

    void screenshots()
    {
        QFETCH(qreal, size);
        // The gallery's picture, served as plain PNG bytes by stripping the data-URL prefix.
        http.route("/gallery.png",
            {200, "OK", {{"Content-Type", "image/png"}},
                QByteArray::fromBase64(
                    pngDataUrl({30, 20}, QColor("#6a5acd")).mid(23).toLatin1())});
        QQmlEngine engine;
        const QString name = QString("avatar-gallery-%1").arg(size);
        // At size 36 the frame is 4 × 76 + 32 = 336 wide and 7 × 84 + 32 = 620 high.
        const auto shot = quorvina::test::renderComponent(engine, "ChatAvatarTest", "AvatarGallery",
            QSize(int(4 * (size + 40) + 32), int(7 * (size + 48) + 32)), name,
            {{"avatarSize", size}, {"dataAvatar", pngDataUrl({60, 40}, QColor("#2e8b57"))},
                {"webAvatar", QString::fromLatin1(http.url("/never-answers.png"))}},
            300);
        QVERIFY2(shot.error.isEmpty(), qPrintable(shot.error));
        saveEnlarged(shot);
    }

    // The avatar layer by the picture-string tests; the ring is drawn around every kind.
    void avatarKinds_data()
    {
        QTest::addColumn<QVariant>("avatarURL");
        QTest::addColumn<QString>("shown");

        // The rows expect the layer to follow the URL's form. A data URL picks the data layer even
        // when it fails to decode. Lower-case https picks the web layer, while upper-case HTTPS
        // and other schemes fall back to the placeholder.
        QTest::newRow("absent") << QVariant() << "noAvatar";
        QTest::newRow("empty") << QVariant("") << "noAvatar";
        QTest::newRow("ftp address") << QVariant("ftp://example.org/a.png") << "noAvatar";
        QTest::newRow("HTTPS in capitals") << QVariant("HTTPS://example.org/a.png") << "noAvatar";
        QTest::newRow("data URL") << QVariant(pngDataUrl({8, 8}, Qt::red)) << "dataAvatar";
        QTest::newRow("undecodable data URL")
            << QVariant("data:image/jpeg;base64,AAAA") << "dataAvatar";
        // Loopback port 1; only which layer is shown is checked, not whether the load succeeds.
        QTest::newRow("web address") << QVariant("https://127.0.0.1:1/a.png") << "webAvatar";
    }

    void avatarKinds()
    {
        QFETCH(QVariant, avatarURL);
        QFETCH(QString, shown);

        QQmlEngine engine;
        QVariantMap properties {{"size", 36}, {"decoration", "neon"}};
        if (avatarURL.isValid())
            properties.insert("avatarURL", avatarURL);
        const auto view = createAvatar(engine, properties);
        QVERIFY(view);
        for (const char *layer : {"noAvatar", "dataAvatar", "webAvatar"})
            QCOMPARE(view->findChild<QQuickItem *>(layer)->isVisible(), shown == layer);
        // Neon has a ring, so the overlay shows whatever the avatar kind.
        QVERIFY(view->findChild<QQuickItem *>("decorationOverlay")->isVisible());
    }

    // A web avatar: translucent gray in the circle until the picture arrives, then the picture.
    void webAvatarArrives()
    {
        http.route("/arrives.png",
            {200, "OK", {{"Content-Type", "image/png"}},
                QByteArray::fromBase64(pngDataUrl({36, 36}, QColor("#1e90ff")).mid(23).toLatin1()),
                400});
        QQmlEngine engine;
        quorvina::configureEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Quorvina\nRectangle { color: 'white';"
                          " property alias avatarURL: avatar.avatarURL\n"
                          " ChatAvatarView { id: avatar; anchors.centerIn: parent; size: 36 } }",
            QUrl("qrc:/probe/WebAvatar.qml"));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{"avatarURL", QString::fromLatin1(http.url("/arrives.png"))}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(60, 60);
        auto *root = qobject_cast<QQuickItem *>(object.get());
        root->setParentItem(window.contentItem());
        root->setSize({60, 60});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The window centre is the avatar's centre. 0x8e = 142 gives 142 × 0.3 + 255 × 0.7 ≈ 221
        // in red, and 0x93 = 147 gives ≈ 223 in blue.
        const QColor gray = window.grabWindow().pixelColor(30, 30);
        // Colors.gray (#8e8e93) at 0.3 over white.
        QVERIFY2(std::abs(gray.red() - 221) <= 2 && std::abs(gray.blue() - 223) <= 2,
            qPrintable(gray.name()));
        // (13, 13) lies inside the 36-point square around (30, 30) but about 24 from its centre,
        // beyond the 18 radius, so white shows the placeholder is cut to a circle.
        QCOMPARE(window.grabWindow().pixelColor(30 - 17, 30 - 17), QColor(Qt::white)); // clipped
        // Six below the centre is in the picture's lower half, which keeps the unlightened base
        // colour.
        QTRY_COMPARE_WITH_TIMEOUT(window.grabWindow().pixelColor(30, 36), QColor("#1e90ff"), 5000);
        // Destroys the item while the window is still alive, before the later-declared window
        // goes.
        object.reset();
    }

private:
    std::unique_ptr<QQuickItem> createAvatar(QQmlEngine &engine, const QVariantMap &properties)
    {
        quorvina::configureEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import Quorvina\nChatAvatarView {}", QUrl("qrc:/probe/Avatar.qml"));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        // On failure this returns null after logging the component's errors, so the caller's
        // QVERIFY(view) fails with the reason in the log.
        if (!object)
            qWarning("%s", qPrintable(component.errorString()));
        return std::unique_ptr<QQuickItem>(qobject_cast<QQuickItem *>(object.release()));
    }

    LoopbackHttpServer http;
};

QUORVINA_TEST_MAIN(ChatAvatarViewTest)
#include "tst_chatavatarview.moc"
