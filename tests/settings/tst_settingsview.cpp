// The Settings tab in Ada's application against a real quorvina-server on loopback: the profile
// editor loads and saves her document, the preference controls store device settings at once,
// and a picked photo goes through the circular cropper into her avatar or banner.

#include "AppFixture.h"
#include "QuickHelpers.h"
#include "QuorvinaTest.h"
#include "Screenshot.h"
#include "TextContrast.h"

#include "app/Application.h"
#include "platform/cloud/Value.h"
#include "platform/Colors.h"
#include "platform/settings/DeviceSettings.h"
#include "settings/SettingsViewModel.h"
#include "ui/PictureString.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QPointingDevice>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWheelEvent>

#include <cmath>
#include <memory>
#include <optional>

using quorvina::AppServices;
using quorvina::DeviceSettings;
using quorvina::SecureStore;
using quorvina::cloud::DocumentSnapshot;
using quorvina::cloud::Result;
using quorvina::cloud::ValueMap;
using quorvina::settings::SettingsViewModel;
using quorvina::test::findItem;
using quorvina::test::TestApp;

namespace {

// The passcode this build was configured with, handed to the tests only.
QString builtInPasscode()
{
    return QString::fromUtf8(QByteArray::fromHex(QUORVINA_TEST_DEVELOPER_PASSCODE_HEX));
}

// The cropper's bar, and its photo area below it, over the whole window.
constexpr qreal kCropperBar = 44;
constexpr qreal kCircle = 300;

// Whether two colours are the same but for what a JPEG at low quality does to them.
bool near(QRgb pixel, QColor color, int tolerance = 60)
{
    return std::abs(qRed(pixel) - color.red()) < tolerance
        && std::abs(qGreen(pixel) - color.green()) < tolerance
        && std::abs(qBlue(pixel) - color.blue()) < tolerance;
}

// Whether one channel stands out: a mark of red or blue on gray, blurred or shifted in hue as
// a JPEG at low quality does, is still told from the gray and from the other mark.
bool reads(QRgb pixel, Qt::GlobalColor mark)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    return mark == Qt::red ? r - std::max(g, b) > 60 : b - std::max(r, g) > 60;
}

QString describe(QRgb pixel)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel));
}

// The faintest text meant to be read is the "Appearance" label, the platform's orange on a group
// panel (1.97:1 in the light theme).
constexpr double kMinimumContrast = 1.9;

struct Screen {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> view;

    QString open(QSize size = {420, 800})
    {
        quorvina::configureEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import Quorvina\nSettingsView {}\n", QUrl("qrc:/settings.qml"));
        // Made inside its window, as the main screen makes it: the dialogs find their window
        // when they are completed.
        view.reset(qobject_cast<QQuickItem *>(component.beginCreate(engine.rootContext())));
        if (!view)
            return component.errorString();
        const bool dark = quorvina::Colors::isDark(QGuiApplication::palette());
        window.setColor(quorvina::Colors::set(dark).systemBackground);
        window.resize(size);
        view->setParentItem(window.contentItem());
        view->setSize(size);
        component.completeCreate();
        window.show();
        return QTest::qWaitForWindowExposed(&window) ? QString() : QStringLiteral("not exposed");
    }
    QQuickItem *item(const QString &name) const { return findItem(window.contentItem(), name); }
    SettingsViewModel *model() const
    {
        return view->property("viewModel").value<SettingsViewModel *>();
    }
    // The input of a profile field, or the control of a picker or switch row.
    QQuickItem *inner(const QString &row, const QString &name) const
    {
        QQuickItem *outer = item(row);
        return outer ? findItem(outer, name) : nullptr;
    }
    void tap(QQuickItem *target) { quorvina::test::tap(window, target); }
    // Types at the end of the field's text, as an input method would.
    void type(QQuickItem *field, const QString &text)
    {
        field->forceActiveFocus();
        field->setProperty("cursorPosition", field->property("length"));
        QInputMethodEvent typing;
        typing.setCommitString(text);
        QCoreApplication::sendEvent(field, &typing);
    }
    // Scrolls the column until `target` is in the window.
    void reveal(QQuickItem *target)
    {
        QQuickItem *scroll = item("settingsScroll");
        const QPointF at = target->mapToItem(
            scroll->property("contentItem").value<QQuickItem *>(), QPointF(0, 0));
        scroll->setProperty("contentY", std::max<qreal>(0, at.y() - scroll->height() / 2));
        QTest::qWait(50);
    }
    // A file accepted in the photo dialog.
    bool pickFile(const QString &path, bool isBanner)
    {
        return QMetaObject::invokeMethod(view.get(), "loadPickedPhoto",
            Q_ARG(QUrl, QUrl::fromLocalFile(path)), Q_ARG(bool, isBanner));
    }
    // Every load started so far has finished and handed back what it had.
    void settleLoads()
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QQuickItem *cropper() const { return item("imageCropper"); }
    QQuickItem *photoArea() const { return item("photoArea"); }
    QObject *framing() const
    {
        QQuickItem *c = cropper();
        return c ? c->property("framing").value<QObject *>() : nullptr;
    }
    qreal scale() const { return framing()->property("scale").toReal(); }
    QPointF offset() const
    {
        const QSizeF size = framing()->property("offset").toSizeF();
        return {size.width(), size.height()};
    }
    // The photo area's centre, where the circle is, in the window.
    QPoint circleCentre() const
    {
        QQuickItem *area = photoArea();
        return area->mapToScene(QPointF(area->width() / 2, area->height() / 2)).toPoint();
    }
    // A mouse drag over the photo by `by`, from the circle's centre, in steps as a hand moves.
    void drag(QPoint by)
    {
        const QPoint from = circleCentre();
        QTest::mousePress(&window, Qt::LeftButton, {}, from);
        constexpr int steps = 8;
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(&window, from + by * i / steps, 5);
        QTest::mouseRelease(&window, Qt::LeftButton, {}, from + by, 5);
    }
    // Wheel notches (120 eighths of a degree each, positive away from the user) over the photo.
    void wheel(int notches)
    {
        const QPointF at = circleCentre();
        for (int i = 0; i < std::abs(notches); ++i) {
            QWheelEvent event(at, window.mapToGlobal(at), QPoint(),
                QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(&window, &event);
        }
    }
    // A touchpad pinch over the photo, as the platform reports it: each step's change of the
    // magnification, relative to the step before.
    void pinch(const QList<qreal> &steps)
    {
        static QPointingDevice *touchpad
            = QTest::createTouchDevice(QInputDevice::DeviceType::TouchPad);
        const QPointF at = circleCentre();
        const auto send = [&](Qt::NativeGestureType type, qreal value) {
            QNativeGestureEvent event(
                type, touchpad, 2, at, at, window.mapToGlobal(at), value, QPointF());
            QCoreApplication::sendEvent(&window, &event);
        };
        send(Qt::BeginNativeGesture, 0);
        for (qreal step : steps)
            send(Qt::ZoomNativeGesture, step);
        send(Qt::EndNativeGesture, 0);
    }
    // Waits until the wheel's run is over, so that the next turn starts a gesture of its own.
    bool wheelRunEnds()
    {
        QQuickItem *handlerOwner = item("cropperPhoto");
        QObject *handler
            = handlerOwner ? handlerOwner->findChild<QObject *>("cropperWheel") : nullptr;
        return handler
            && QTest::qWaitFor([&] { return !handler->property("inRun").toBool(); }, 5000);
    }

    // Picks the option at `index` of a picker row, as a click in its menu does.
    bool pick(const QString &row, int index)
    {
        QQuickItem *box = inner(row, "picker");
        return box && QMetaObject::invokeMethod(box, "activated", Q_ARG(int, index));
    }
    // The whole column, top to bottom, in frames of the window's height; each frame's texts
    // too faint to read, measured while the frame is on screen.
    QStringList grabScrolled(const QString &name)
    {
        QQuickItem *scroll = item("settingsScroll");
        QStringList faint;
        const qreal end = scroll->property("contentHeight").toReal() - scroll->height();
        for (qreal y = 0, part = 0;; y += scroll->height() * 0.8, ++part) {
            scroll->setProperty("contentY", std::min(y, std::max<qreal>(0, end)));
            QTest::qWait(100);
            QImage frame = window.grabWindow();
            quorvina::test::saveScreenshot(frame, QStringLiteral("%1-%2").arg(name).arg(part));
            faint << faintTexts(frame);
            if (y >= end)
                break;
        }
        scroll->setProperty("contentY", 0);
        return faint;
    }
    QObject *popup(const char *name) const { return view->findChild<QObject *>(name); }
    bool opened(const char *name) const { return popup(name)->property("opened").toBool(); }
    bool closed(const char *name) const { return !popup(name)->property("visible").toBool(); }
    // Clicks a button the way a tap does, also one inside a popup.
    void press(const QString &name)
    {
        QQuickItem *target = item(name);
        QVERIFY2(target, qPrintable(name));
        QVERIFY(QMetaObject::invokeMethod(target, "clicked"));
    }
    // The masked field of the passcode alert, typed into as an input method would.
    void typePasscode(const QString &text)
    {
        QQuickItem *field = item("developerPasscodeField");
        QVERIFY(field);
        type(field, text);
    }
    // Scrolls the column to its end, where the system rows are.
    void scrollToEnd()
    {
        QQuickItem *scroll = item("settingsScroll");
        scroll->setProperty("contentY",
            std::max<qreal>(0, scroll->property("contentHeight").toReal() - scroll->height()));
        QTest::qWait(100);
    }
    // The texts of one open popup too faint to read; what lies dimmed behind it is not meant
    // to be read.
    QString faintTextsOf(const char *popupName, const QImage &frame)
    {
        auto *background = popup(popupName)->property("background").value<QQuickItem *>();
        const QQuickItem *panel = background ? background->parentItem() : nullptr;
        QList<quorvina::test::TextContrast> inside;
        for (const auto &text : quorvina::test::textContrasts(&window, frame)) {
            for (const QQuickItem *at = text.item; at; at = at->parentItem()) {
                if (at == panel) {
                    inside << text;
                    break;
                }
            }
        }
        if (inside.isEmpty())
            return QStringLiteral("no text in the popup");
        return quorvina::test::lowContrasts(inside, kMinimumContrast);
    }
    QString faintTexts(const QImage &frame)
    {
        const auto texts = quorvina::test::textContrasts(&window, frame);
        if (texts.isEmpty())
            return QStringLiteral("no text on screen");
        return quorvina::test::lowContrasts(texts, kMinimumContrast);
    }
};

} // namespace

class SettingsViewTest : public QObject {
    Q_OBJECT

    quorvina::auth::test::TestServer server_;
    std::vector<std::unique_ptr<TestApp>> people_;
    TestApp &ada() { return *people_[0]; }

    bool writeProfile(const ValueMap &fields)
    {
        return quorvina::test::waitWrite([&](QObject *context, auto callback) {
            ada().db().collection("users").document(ada().uid()).set(fields, context, callback);
        });
    }
    ValueMap readProfile()
    {
        std::optional<ValueMap> fields;
        QObject context;
        ada()
            .db()
            .collection("users")
            .document(ada().uid())
            .get(&context, [&](const Result<DocumentSnapshot> &r) {
                fields = r.ok() && r->exists() ? r->fields() : ValueMap();
            });
        (void)QTest::qWaitFor([&] { return fields.has_value(); }, 10000);
        return fields.value_or(ValueMap());
    }

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        quorvina::auth::test::TestServer::Options options;
        options.administrators = {"admin@example.com"};
        QCOMPARE(server_.start(options), QString());
        people_ = quorvina::test::signedInApps(server_, {"Ada", "Admin"});
        QCOMPARE(people_.size(), size_t(2));
        AppServices::setCurrent(&ada().services());
    }
    void cleanupTestCase()
    {
        AppServices::setCurrent(nullptr);
        people_.clear();
    }
    void init()
    {
        DeviceSettings *settings = DeviceSettings::instance();
        settings->setAppTheme("system");
        settings->setAiModel("gemini");
        settings->setHasSyncedCloudSettings(true);
        QVERIFY(writeProfile({{"uid", ada().uid()}, {"username", "ada"}, {"pronouns", "she/her"},
            {"bio", "Counting engines"}, {"customStatus", "Computing"}}));
    }

    // The fields show the stored profile; an edit saved shows the green success line and lands
    // in the document.
    void editAndSave()
    {
        Screen s;
        QCOMPARE(s.open(), QString());
        QTRY_COMPARE(
            s.inner("usernameField", "input")->property("text").toString(), QString("ada"));
        QCOMPARE(
            s.inner("bioField", "input")->property("text").toString(), QString("Counting engines"));
        QVERIFY(!s.item("statusLine")->isVisible());
        s.type(s.inner("statusField", "input"), " <b>busy</b>");
        QCOMPARE(s.model()->customStatus(), QString("Computing <b>busy</b>"));
        s.tap(s.item("saveProfileButton"));
        QTRY_VERIFY(s.item("statusLine")->isVisible());
        QCOMPARE(s.item("statusLine")->property("text").toString(),
            QString("Profile successfully saved!"));
        QCOMPARE(s.item("statusLine")->property("color").value<QColor>(),
            quorvina::Colors::set(false).green);
        QCOMPARE(
            readProfile().value("customStatus"), quorvina::cloud::Value("Computing <b>busy</b>"));
    }

    // The pickers store the device settings at once; the colour rows and the key field show
    // only where they apply.
    void preferencesStoreAtOnce()
    {
        Screen s;
        QCOMPARE(s.open(), QString());
        QVERIFY(!s.item("startColorRow")->isVisible());
        QVERIFY(s.pick("themePicker", 3));
        QCOMPARE(DeviceSettings::instance()->appTheme(), QString("custom"));
        QTRY_VERIFY(s.item("startColorRow")->isVisible());
        QVERIFY(s.item("endColorRow")->isVisible());
        QVERIFY(s.pick("decorationPicker", 3));
        QCOMPARE(DeviceSettings::instance()->userDecoration(), QString("crown"));
        QVERIFY(s.pick("modePicker", 2));
        QCOMPARE(DeviceSettings::instance()->summarizeMode(), QString("all"));

        QQuickItem *key = s.item("apiKeyField");
        QVERIFY(key->isVisible());
        QCOMPARE(key->property("echoMode").toInt(), 2); // TextInput.Password
        s.type(key, "sk-typed");
        QCOMPARE(s.model()->aiApiKey(), QString("sk-typed"));
        QVERIFY(s.pick("modelPicker", 0));
        QCOMPARE(DeviceSettings::instance()->aiModel(), QString("apple"));
        QTRY_VERIFY(!key->isVisible());

        // The switches edit the view model only; the save carries them.
        QQuickItem *approval = s.inner("approvalSwitch", "toggle");
        s.reveal(approval);
        s.tap(approval);
        QVERIFY(s.model()->requireRequestApproval());
        QVERIFY(!readProfile().contains("requireRequestApproval"));
    }

    // The custom theme's colours: what the pickers show comes from the stored strings at each
    // appearance, and a picked colour is stored as its string.
    void customColours()
    {
        DeviceSettings::instance()->setAppTheme("custom");
        DeviceSettings::instance()->setCustomGradStart("#00ff00");
        Screen s;
        QCOMPARE(s.open(), QString());
        QTRY_COMPARE(s.view->property("colorStart").value<QColor>(), QColor(0, 255, 0));
        // In the custom theme the appearance stores the strings again in their own form.
        QCOMPARE(DeviceSettings::instance()->customGradStart(), QString("00FF00"));
        s.view->setProperty("colorEnd", QColor(1, 2, 3));
        QCOMPARE(DeviceSettings::instance()->customGradEnd(), QString("010203"));
    }

    // Each picker opens the desktop's file dialog for images only, for its own picture.
    void pickersOpenImageDialog_data()
    {
        QTest::addColumn<QString>("picker");
        QTest::addColumn<bool>("forBanner");
        QTest::newRow("banner") << "bannerPicker" << true;
        QTest::newRow("avatar") << "avatarPicker" << false;
    }
    void pickersOpenImageDialog()
    {
        QFETCH(QString, picker);
        QFETCH(bool, forBanner);
        Screen s;
        QCOMPARE(s.open(), QString());
        QObject *dialog = s.view->findChild<QObject *>("photoDialog");
        QVERIFY(dialog);
        s.tap(s.item(picker));
        QTRY_VERIFY(dialog->property("visible").toBool());
        QCOMPARE(dialog->property("forBanner").toBool(), forBanner);
        const QStringList filters = dialog->property("nameFilters").toStringList();
        QCOMPARE(filters.size(), 1);
        for (const char *pattern : {"*.png", "*.jpg", "*.jpeg", "*.gif", "*.bmp", "*.webp"})
            QVERIFY2(filters.constFirst().contains(QLatin1String(pattern)), pattern);
        QVERIFY(!filters.constFirst().contains(QLatin1String("*.svg")));
        QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    // A picked file is read and decoded off the main thread; only a picture opens the cropper,
    // for the kind of picture it was picked for. Anything else is dropped without a word.
    void pickedFileLoads_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("isBanner");
        QTest::addColumn<bool>("opens");
        QTest::newRow("a picture, for the avatar") << "photo.png" << false << true;
        QTest::newRow("a picture, for the banner") << "photo.png" << true << true;
        QTest::newRow("text named like a picture") << "notes.png" << false << false;
        QTest::newRow("an SVG") << "drawing.svg" << true << false;
        QTest::newRow("a path that is not there") << "missing.png" << false << false;
        QTest::newRow("a folder") << "folder" << true << false;
    }
    void pickedFileLoads()
    {
        QFETCH(QString, file);
        QFETCH(bool, isBanner);
        QFETCH(bool, opens);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::green);
        QVERIFY(picture.save(dir.filePath("photo.png")));
        QFile notes(dir.filePath("notes.png"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not a picture at all\n");
        notes.close();
        QFile svg(dir.filePath("drawing.svg"));
        QVERIFY(svg.open(QIODevice::WriteOnly));
        svg.write("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>");
        svg.close();
        QVERIFY(QDir(dir.path()).mkdir("folder"));

        Screen s;
        QCOMPARE(s.open(), QString());
        QVERIFY(s.pickFile(dir.filePath(file), isBanner));
        s.settleLoads();
        const char *shown = isBanner ? "showBannerCropper" : "showAvatarCropper";
        const char *other = isBanner ? "showAvatarCropper" : "showBannerCropper";
        const char *raw = isBanner ? "rawBannerImage" : "rawAvatarImage";
        QCOMPARE(s.view->property(shown).toBool(), opens);
        QVERIFY(!s.view->property(other).toBool());
        QCOMPARE(
            s.view->property(raw).value<QImage>().size(), opens ? QSize(64, 48) : QImage().size());
        if (!opens) {
            QVERIFY(!s.cropper());
            return;
        }
        QTRY_VERIFY(s.cropper() && s.cropper()->isVisible());
        QCOMPARE(s.cropper()->size(), QSizeF(s.window.size()));
    }

    // "Done" hands on what the circle framed after a drag and a zoom made with the mouse: the
    // photo point that was under the circle's centre, and one `probe` points to its right, are
    // found there in the picture the view model encodes (and on screen before). The photo is
    // fitted into the area under the bar; the banner goes through the same circle.
    void doneHandsOnFramedRegion_data()
    {
        QTest::addColumn<QSize>("photoSize");
        QTest::addColumn<QPoint>("drag");
        QTest::addColumn<int>("notches");
        QTest::addColumn<qreal>("probe");
        QTest::addColumn<bool>("isBanner");
        // The probe as far out as the photo reaches, so that a scale a few percent off misses
        // the 10-point marks.
        QTest::newRow("portrait, untouched") << QSize(600, 1600) << QPoint() << 0 << 125.0 << false;
        QTest::newRow("portrait, dragged and zoomed in")
            << QSize(600, 1600) << QPoint(-60, 90) << 4 << 140.0 << false;
        // Larger than the decoder's fill box: decoded smaller, framed the same.
        QTest::newRow("landscape, zoomed out and dragged")
            << QSize(4000, 2400) << QPoint(45, -30) << -2 << 140.0 << true;
        // Each photo pixel is 70 points across: the circle's centre on one pixel's middle, the
        // probe on the next one's.
        QTest::newRow("tiny") << QSize(6, 4) << QPoint(-35, -35) << 0 << 70.0 << false;
    }
    void doneHandsOnFramedRegion()
    {
        QFETCH(QSize, photoSize);
        QFETCH(QPoint, drag);
        QFETCH(int, notches);
        QFETCH(qreal, probe);
        QFETCH(bool, isBanner);
        Screen s;
        QCOMPARE(s.open(), QString());
        QTRY_COMPARE(s.model()->username(), QString("ada"));

        // What the gestures are to give: the drag's own translation, and four notches doubling.
        const QPointF offset = drag;
        const qreal scale = std::pow(2.0, notches / 4.0);
        const QSizeF area(s.window.width(), s.window.height() - kCropperBar);
        const qreal shown
            = std::min(area.width() / photoSize.width(), area.height() / photoSize.height())
            * scale; // preview points per photo pixel
        const QPointF centre = QPointF(photoSize.width(), photoSize.height()) / 2.0;
        const auto photoPointAt = [&](QPointF fromCircleCentre) {
            return centre + (fromCircleCentre - offset) / shown;
        };
        QImage photo(photoSize, QImage::Format_RGB32);
        photo.fill(Qt::gray);
        const qreal marker = std::max<qreal>(1, 10 / shown); // 10 points across
        QPainter painter(&photo);
        for (auto [at, color] : {std::pair {QPointF(), QColor(Qt::red)},
                 std::pair {QPointF(probe, 0), QColor(Qt::blue)}})
            painter.fillRect(
                QRectF(photoPointAt(at) - QPointF(marker, marker) / 2, QSizeF(marker, marker)),
                color);
        painter.end();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(photo.save(dir.filePath("photo.png")));

        QVERIFY(s.pickFile(dir.filePath("photo.png"), isBanner));
        QTRY_VERIFY(s.cropper() && s.cropper()->isVisible());
        QTRY_COMPARE(s.photoArea()->size(), area);
        if (!drag.isNull())
            s.drag(drag);
        s.wheel(notches);
        QCOMPARE(s.offset(), offset);
        QVERIFY2(qFuzzyCompare(s.scale(), scale), qPrintable(QString::number(s.scale())));

        // The preview shows it so: the marks in the circle, undimmed.
        QTest::qWait(50);
        const QImage frame = s.window.grabWindow();
        const QPoint at = s.circleCentre();
        QVERIFY2(reads(frame.pixel(at), Qt::red), qPrintable(describe(frame.pixel(at))));
        const QPoint probed = at + QPoint(int(probe), 0);
        QVERIFY2(reads(frame.pixel(probed), Qt::blue), qPrintable(describe(frame.pixel(probed))));

        const QString before = isBanner ? s.model()->bannerURL() : s.model()->avatarURL();
        s.tap(s.item("doneButton"));
        QTRY_VERIFY(!s.cropper());
        QVERIFY(!s.view->property(isBanner ? "showBannerCropper" : "showAvatarCropper").toBool());
        const auto picture
            = [&] { return isBanner ? s.model()->bannerURL() : s.model()->avatarURL(); };
        QTRY_VERIFY(picture() != before);
        QVERIFY(picture().startsWith("data:image/jpeg;base64,"));
        const QImage cropped = quorvina::decodeDataUrl(picture());
        QCOMPARE(cropped.size(), QSize(kCircle, kCircle));
        const QPoint middle(kCircle / 2, kCircle / 2);
        QVERIFY2(
            reads(cropped.pixel(middle), Qt::red), qPrintable(describe(cropped.pixel(middle))));
        const QPoint right = middle + QPoint(int(probe), 0);
        QVERIFY2(reads(cropped.pixel(right), Qt::blue), qPrintable(describe(cropped.pixel(right))));
        QVERIFY(near(cropped.pixel(2, 2), Qt::white));
        // The other picture is untouched.
        QCOMPARE(isBanner ? s.model()->avatarURL() : s.model()->bannerURL(), QString());
    }

    // "Cancel" closes the cover and hands nothing on, whatever the gestures did.
    void cancelHandsOnNothing()
    {
        Screen s;
        QCOMPARE(s.open(), QString());
        QTRY_COMPARE(s.model()->username(), QString("ada"));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QImage photo(400, 300, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        QVERIFY(photo.save(dir.filePath("photo.png")));
        QSignalSpy uploads(s.model(), &SettingsViewModel::isUploadingChanged);
        QSignalSpy profile(s.model(), &SettingsViewModel::profileChanged);

        QVERIFY(s.pickFile(dir.filePath("photo.png"), false));
        QTRY_VERIFY(s.cropper() && s.cropper()->isVisible());
        s.drag({50, 50});
        s.wheel(2);
        s.tap(s.item("cancelButton"));
        QTRY_VERIFY(!s.cropper());
        QVERIFY(!s.view->property("showAvatarCropper").toBool());
        // The photo stays for the next presentation; nothing reached the view model.
        QCOMPARE(s.view->property("rawAvatarImage").value<QImage>().size(), QSize(400, 300));
        QTest::qWait(100);
        QCOMPARE(uploads.count(), 0);
        QCOMPARE(profile.count(), 0);
        QCOMPARE(s.model()->avatarURL(), QString());
    }

    // The gestures keep no memory: a second drag starts from the centre again, a second run of
    // wheel turns from scale 1; and every presentation, even right after a crop or of the same
    // file again, is a new cropper at scale 1 and offset zero.
    void gesturesAndPresentationsStartAfresh()
    {
        Screen s;
        QCOMPARE(s.open(), QString());
        QTRY_COMPARE(s.model()->username(), QString("ada"));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QImage photo(800, 600, QImage::Format_RGB32);
        photo.fill(Qt::darkMagenta);
        QVERIFY(photo.save(dir.filePath("photo.png")));

        QVERIFY(s.pickFile(dir.filePath("photo.png"), false));
        QTRY_VERIFY(s.cropper() && s.cropper()->isVisible());
        QCOMPARE(s.scale(), 1.0);
        QCOMPARE(s.offset(), QPointF());
        s.drag({40, 0});
        QCOMPARE(s.offset(), QPointF(40, 0));
        s.drag({0, 30});
        QCOMPARE(s.offset(), QPointF(0, 30));
        // Shorter than the threshold: no drag at all.
        s.drag({6, 0});
        QCOMPARE(s.offset(), QPointF(0, 30));
        s.wheel(2);
        QVERIFY(qFuzzyCompare(s.scale(), std::sqrt(2.0)));
        s.wheel(2); // the same run
        QVERIFY(qFuzzyCompare(s.scale(), 2.0));
        QVERIFY(s.wheelRunEnds());
        s.wheel(-4);
        QVERIFY(qFuzzyCompare(s.scale(), 0.5));
        // A pinch starts at 1 too, whatever the wheel left: 1 × 1.5 × 1.2 = 1.8.
        s.pinch({0.5, 0.2});
        QVERIFY2(qFuzzyCompare(s.scale(), 1.8), qPrintable(QString::number(s.scale())));
        s.pinch({-0.5});
        QVERIFY2(qFuzzyCompare(s.scale(), 0.5), qPrintable(QString::number(s.scale())));

        QPointer<QQuickItem> first = s.cropper();
        s.tap(s.item("doneButton"));
        QTRY_VERIFY(!s.model()->avatarURL().isEmpty());
        QVERIFY(first.isNull());
        QVERIFY(s.pickFile(dir.filePath("photo.png"), false));
        QTRY_VERIFY(s.cropper() && s.cropper()->isVisible());
        QCOMPARE(s.scale(), 1.0);
        QCOMPARE(s.offset(), QPointF());
        s.drag({-25, 15});
        s.tap(s.item("cancelButton"));
        QTRY_VERIFY(!s.cropper());
        // Presented again by the flag alone, with the photo it kept.
        s.view->setProperty("showAvatarCropper", true);
        QTRY_VERIFY(s.cropper() && s.cropper()->isVisible());
        QCOMPARE(s.scale(), 1.0);
        QCOMPARE(s.offset(), QPointF());

        // A photo that arrives while the cover is up gets a cropper of its own.
        s.drag({20, 20});
        QImage other(300, 500, QImage::Format_RGB32);
        other.fill(Qt::darkYellow);
        QVERIFY(other.save(dir.filePath("other.png")));
        QVERIFY(s.pickFile(dir.filePath("other.png"), false));
        QTRY_COMPARE(s.item("cropperPhoto")->property("imageSize").toSize(), QSize(300, 500));
        QCOMPARE(s.offset(), QPointF());
    }

    // The cropper over the settings screen, in each theme and in a CJK language: dark whatever
    // the theme, every text readable.
    void cropperScreenshots_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("language");
        for (const char *theme : {"light", "dark", "custom"})
            QTest::addRow("%s", theme) << theme << "en";
        QTest::addRow("light, ja") << "light"
                                   << "ja";
    }
    void cropperScreenshots()
    {
        QFETCH(QString, theme);
        QFETCH(QString, language);
        DeviceSettings::instance()->setAppTheme(theme);
        QLocale::setDefault(QLocale(language));
        const auto restore = qScopeGuard(
            [] { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); });
        // A photo with something to frame: a sky, a ground and a sun.
        QImage photo(1200, 900, QImage::Format_RGB32);
        QPainter painter(&photo);
        painter.fillRect(0, 0, 1200, 600, QColor(110, 170, 230));
        painter.fillRect(0, 600, 1200, 300, QColor(70, 140, 60));
        painter.setBrush(QColor(250, 210, 60));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(700, 350), 140, 140);
        painter.end();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(photo.save(dir.filePath("photo.png")));

        Screen s;
        QCOMPARE(s.open(), QString());
        QTRY_COMPARE(s.model()->username(), QString("ada"));
        QVERIFY(s.pickFile(dir.filePath("photo.png"), true));
        QTRY_VERIFY(s.cropper() && s.cropper()->isVisible());
        s.drag({-40, 20});
        s.wheel(2);
        QTest::qWait(100);
        const QImage frame = s.window.grabWindow();
        quorvina::test::saveScreenshot(frame, QStringLiteral("cropper-%1-%2").arg(theme, language));
        QCOMPARE(s.item("cropperTitle")->property("color").value<QColor>(), QColor(Qt::white));
        QCOMPARE(s.item("cancelButton")->property("tint").value<QColor>(), QColor(Qt::white));
        // Outside the circle the photo is dimmed, inside it is not.
        const QPoint centre = s.circleCentre();
        const QRgb inside = frame.pixel(centre + QPoint(0, -100));
        const QRgb outside = frame.pixel(centre + QPoint(0, -170));
        QVERIFY2(qGray(outside) < qGray(inside) / 2,
            qPrintable(describe(inside) + " / " + describe(outside)));
        // The cover hides the settings screen: only the cropper's own texts are on screen.
        QList<quorvina::test::TextContrast> texts;
        for (const auto &text : quorvina::test::textContrasts(&s.window, frame)) {
            for (const QQuickItem *up = text.item; up; up = up->parentItem()) {
                if (up == s.cropper()) {
                    texts << text;
                    break;
                }
            }
        }
        QCOMPARE(texts.size(), 3); // the title and the two buttons
        const QString faint = quorvina::test::lowContrasts(texts, kMinimumContrast);
        QVERIFY2(faint.isEmpty(), qPrintable("too faint:\n" + faint));
    }

    // The whole column top to bottom, in each theme and in a CJK language, every text readable.
    void screenshots_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("language");
        for (const char *theme : {"light", "dark", "custom"})
            QTest::addRow("%s", theme) << theme << "en";
        QTest::addRow("light, ja") << "light"
                                   << "ja";
    }
    void screenshots()
    {
        QFETCH(QString, theme);
        QFETCH(QString, language);
        DeviceSettings::instance()->setAppTheme(theme);
        DeviceSettings::instance()->setCustomGradStart("FF7E5F");
        DeviceSettings::instance()->setCustomGradEnd("FEB47B");
        QLocale::setDefault(QLocale(language));
        Screen s;
        QCOMPARE(s.open(), QString());
        QTRY_COMPARE(s.model()->username(), QString("ada"));
        const QStringList faint
            = s.grabScrolled(QStringLiteral("settings-%1-%2").arg(theme, language));
        QVERIFY(faint.size() >= 2);
        for (const QString &texts : faint)
            QVERIFY2(texts.isEmpty(), qPrintable("too faint:\n" + texts));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Only a single tap on the header text opens the passcode alert: not the space beside it,
    // not the rows below.
    void headerTextOpensPasscodeAlert()
    {
        Screen s;
        QCOMPARE(s.open(), QString());
        s.scrollToEnd();
        QQuickItem *header = s.item("systemHeader");
        QQuickItem *row = s.item("systemHeaderRow");
        QVERIFY(header && row);
        const QPointF beside = row->mapToScene(
            QPointF(header->width() + (row->width() - header->width()) / 2, row->height() / 2));
        QTest::mouseClick(&s.window, Qt::LeftButton, {}, beside.toPoint());
        QQuickItem *copyright = s.item("copyrightLink");
        QTest::mouseClick(&s.window, Qt::LeftButton, {},
            copyright->mapToScene(QPointF(copyright->width() / 2, -7)).toPoint());
        QTest::qWait(200);
        QVERIFY(!s.view->property("showDevAlert").toBool());
        QVERIFY(s.closed("developerPasscodeAlert"));

        s.tap(header);
        QTRY_VERIFY(s.opened("developerPasscodeAlert"));
        QVERIFY(s.view->property("showDevAlert").toBool());
        QCOMPARE(s.popup("developerPasscodeAlert")->property("title").toString(),
            QString("Developer Passcode"));
        QCOMPARE(s.popup("developerPasscodeAlert")->property("message").toString(),
            QString("This area is restricted to developers."));
        QCOMPARE(s.item("developerPasscodeField")->property("echoMode").toInt(),
            2); // TextInput.Password
        QCOMPARE(s.item("developerPasscodeField")->property("placeholderText").toString(),
            QString("Enter Developer Passcode"));
    }

    // What each button of the passcode alert leaves: developer mode, and an empty field the
    // next time the alert opens.
    void passcodeAlert_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("unlocked");
        const QString passcode = builtInPasscode();
        QTest::newRow("right, Unlock") << passcode << "developerPasscodeUnlock" << true;
        QTest::newRow("trailing space, Unlock") << passcode + " "
                                                << "developerPasscodeUnlock" << false;
        QTest::newRow("other case, Unlock")
            << passcode.toLower() << "developerPasscodeUnlock" << false;
        QTest::newRow("right, Cancel") << passcode << "developerPasscodeCancel" << false;
    }
    void passcodeAlert()
    {
        QFETCH(QString, typed);
        QFETCH(QString, button);
        QFETCH(bool, unlocked);
        DeviceSettings::instance()->setIsDeveloper(false);
        Screen s;
        QCOMPARE(s.open(), QString());
        QVERIFY(!s.item("developerSection")->isVisible());
        s.view->setProperty("showDevAlert", true);
        QTRY_VERIFY(s.opened("developerPasscodeAlert"));
        s.typePasscode(typed);
        QCOMPARE(s.view->property("devPasscode").toString(), typed);
        s.press(button);
        QTRY_VERIFY(s.closed("developerPasscodeAlert"));
        QVERIFY(!s.view->property("showDevAlert").toBool());
        QCOMPARE(DeviceSettings::instance()->isDeveloper(), unlocked);
        QCOMPARE(s.item("developerSection")->isVisible(), unlocked);
        QCOMPARE(s.view->property("devPasscode").toString(), QString());

        s.view->setProperty("showDevAlert", true);
        QTRY_VERIFY(s.opened("developerPasscodeAlert"));
        QCOMPARE(s.item("developerPasscodeField")->property("text").toString(), QString());
        s.press("developerPasscodeCancel");
        QTRY_VERIFY(s.closed("developerPasscodeAlert"));
        DeviceSettings::instance()->setIsDeveloper(false);
    }

    // Developer mode is a device setting: a restarted application (a new store on the same
    // settings) still shows the group; "Exit Developer Mode" removes it at once.
    void developerModePersistsUntilExit()
    {
        DeviceSettings::instance()->setIsDeveloper(false);
        {
            Screen s;
            QCOMPARE(s.open(), QString());
            QVERIFY(s.model()->checkDeveloperPasscode(builtInPasscode()));
            QTRY_VERIFY(s.item("developerSection")->isVisible());
        }
        {
            DeviceSettings restarted(nullptr);
            QVERIFY(restarted.isDeveloper());
        }
        Screen s;
        QCOMPARE(s.open(), QString());
        QVERIFY(s.item("developerSection")->isVisible());
        s.press("adminDashboardLink");
        QTRY_COMPARE(s.view->property("depth").toInt(), 2);
        QTRY_VERIFY(s.item("adminDashboard"));
        QVERIFY(QMetaObject::invokeMethod(s.view.get(), "dismiss"));
        QTRY_COMPARE(s.view->property("depth").toInt(), 1);
        s.press("exitDeveloperButton");
        QVERIFY(!s.item("developerSection")->isVisible());
        QVERIFY(!DeviceSettings::instance()->isDeveloper());
        DeviceSettings restarted(nullptr);
        QVERIFY(!restarted.isDeveloper());
    }

    // "Cancel" in the deletion alert changes nothing: the account stays and so does the flag.
    void deleteAlertCancelChangesNothing()
    {
        Screen s;
        QCOMPARE(s.open(), QString());
        QTRY_COMPARE(s.model()->username(), QString("ada"));
        DeviceSettings::instance()->setHasSyncedCloudSettings(true);
        s.press("deleteAccountButton");
        QTRY_VERIFY(s.opened("deleteAccountAlert"));
        QCOMPARE(
            s.popup("deleteAccountAlert")->property("title").toString(), QString("Delete Account"));
        QCOMPARE(s.popup("deleteAccountAlert")->property("message").toString(),
            QString("Are you sure? This action cannot be undone. (You may need to log in again if "
                    "this fails)."));
        s.press("deleteAccountCancel");
        QTRY_VERIFY(s.closed("deleteAccountAlert"));
        QVERIFY(!s.view->property("showDeleteConfirm").toBool());
        QVERIFY(DeviceSettings::instance()->hasSyncedCloudSettings());
        QCOMPARE(ada().uid().isEmpty(), false);
        QCOMPARE(readProfile().value("username"), quorvina::cloud::Value("ada"));
    }

    // The two sheets: a new page at every presentation, and closing clears the flag. The
    // contact and copyright rows push their pages onto the settings stack.
    void sheetsAndPages()
    {
        Screen s;
        QCOMPARE(s.open(), QString());
        for (const char *flag : {"showWhatsNew", "showApiHelp"}) {
            const char *sheet
                = QByteArray(flag) == "showWhatsNew" ? "whatsNewSheet" : "apiHelpSheet";
            s.press(QByteArray(flag) == "showWhatsNew" ? "whatsNewButton" : "apiHelpButton");
            QVERIFY(s.view->property(flag).toBool());
            QTRY_VERIFY(s.opened(sheet));
            auto *stack = s.popup(sheet)->property("stack").value<QQuickItem *>();
            QVERIFY(stack);
            QPointer<QQuickItem> first = stack->property("currentItem").value<QQuickItem *>();
            QVERIFY(first);
            QVERIFY(QMetaObject::invokeMethod(first, "dismissed"));
            QTRY_VERIFY(s.closed(sheet));
            QVERIFY(!s.view->property(flag).toBool());
            s.view->setProperty(flag, true);
            QTRY_VERIFY(s.opened(sheet));
            QQuickItem *second = stack->property("currentItem").value<QQuickItem *>();
            QVERIFY(second);
            QVERIFY(second != first.data());
            QVERIFY(QMetaObject::invokeMethod(s.popup(sheet), "close"));
            QTRY_VERIFY(!s.view->property(flag).toBool());
        }
        for (const char *link : {"contactLink", "copyrightLink"}) {
            s.press(link);
            QTRY_COMPARE(s.view->property("depth").toInt(), 2);
            const QString page
                = QByteArray(link) == "contactLink" ? "contactPage" : "copyrightPage";
            QTRY_VERIFY(s.item(page));
            s.press("navigationBack");
            QTRY_COMPARE(s.view->property("depth").toInt(), 1);
        }
    }

    // The last two groups and their alerts, light and dark, with and without the developer
    // group; every text readable.
    void bottomGroupScreenshots_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("developer");
        for (const char *theme : {"light", "dark"}) {
            QTest::addRow("%s", theme) << theme << false;
            QTest::addRow("%s, developer", theme) << theme << true;
        }
    }
    void bottomGroupScreenshots()
    {
        QFETCH(QString, theme);
        QFETCH(bool, developer);
        const bool dark = theme == "dark";
        quorvina::test::setDesktopPalette(dark);
        DeviceSettings::instance()->setAppTheme(theme);
        DeviceSettings::instance()->setIsDeveloper(developer);
        Screen s;
        QCOMPARE(s.open(), QString());
        QTRY_COMPARE(s.model()->username(), QString("ada"));
        s.scrollToEnd();
        const QString name
            = QStringLiteral("settings-bottom-%1%2").arg(theme, developer ? "-developer" : "");
        QImage frame = s.window.grabWindow();
        quorvina::test::saveScreenshot(frame, name);
        QString faint = s.faintTexts(frame);
        QVERIFY2(faint.isEmpty(), qPrintable("too faint:\n" + faint));
        QCOMPARE(s.item("developerSection")->isVisible(), developer);

        if (!developer) {
            // Each alert shown, shot and checked for faint text, then cancelled.
            const auto checkAlert = [&](const char *shown, const char *alert, const char *cancel,
                                        const QString &shot, const QString &typed) {
                s.view->setProperty(shown, true);
                QTRY_VERIFY(s.opened(alert));
                if (!typed.isEmpty())
                    s.typePasscode(typed);
                QTest::qWait(250);
                const QImage alertFrame = s.window.grabWindow();
                quorvina::test::saveScreenshot(alertFrame, shot.arg(theme));
                const QString alertFaint = s.faintTextsOf(alert, alertFrame);
                QVERIFY2(alertFaint.isEmpty(), qPrintable("too faint:\n" + alertFaint));
                s.press(cancel);
                QTRY_VERIFY(s.closed(alert));
            };
            checkAlert("showDeleteConfirm", "deleteAccountAlert", "deleteAccountCancel",
                QStringLiteral("settings-delete-alert-%1"), {});
            if (QTest::currentTestFailed())
                return;
            checkAlert("showDevAlert", "developerPasscodeAlert", "developerPasscodeCancel",
                QStringLiteral("settings-passcode-alert-%1"), QStringLiteral("secret"));
        }
        DeviceSettings::instance()->setIsDeveloper(false);
        quorvina::test::setDesktopPalette(false);
    }

    // A deletion the server refuses keeps the screen, with the server's text in red on the
    // status line; the account and its document stay.
    void refusedDeletionShowsItsText()
    {
        TestApp dave(server_);
        QVERIFY(dave.waitRestored());
        QCOMPARE(dave.signInWithDevToken({"dave@example.com", "Dave", {}}), QString());
        const QString uid = dave.uid();
        QVERIFY(quorvina::test::waitWrite([&](QObject *context, auto callback) {
            dave.db().collection("users").document(uid).set(
                {{"uid", uid}, {"username", "dave"}}, context, callback);
        }));
        // The server refuses while a ban is in force: the ban would go with the account.
        QVERIFY(quorvina::test::waitWrite([&](QObject *context, auto callback) {
            people_[1]->db().collection("users").document(uid).set(
                {{"bannedUntil",
                    quorvina::cloud::Value(quorvina::cloud::Timestamp::fromDateTime(
                        QDateTime::currentDateTimeUtc().addDays(1)))}},
                true, context, callback);
        }));
        AppServices::setCurrent(&dave.services());
        const auto restore = qScopeGuard([this] { AppServices::setCurrent(&ada().services()); });
        Screen s;
        QCOMPARE(s.open(), QString());
        QTRY_COMPARE(s.model()->username(), QString("dave"));
        QSignalSpy loggedOut(s.view.get(), SIGNAL(logout()));
        s.press("deleteAccountButton");
        QTRY_VERIFY(s.opened("deleteAccountAlert"));
        s.press("deleteAccountConfirm");
        QTRY_VERIFY_WITH_TIMEOUT(s.item("statusLine")->isVisible(), 10000);
        QCOMPARE(s.item("statusLine")->property("text").toString(),
            QString("the account is not deleted while its ban lasts"));
        QCOMPARE(s.item("statusLine")->property("color").value<QColor>(),
            quorvina::Colors::set(false).red);
        QCOMPARE(loggedOut.count(), 0);
        QCOMPARE(dave.uid(), uid);
        const auto kept = quorvina::test::readDocument(ada(), "users/" + uid);
        QVERIFY(kept.has_value());
        QVERIFY(kept->exists());
    }
};

QUORVINA_TEST_MAIN(SettingsViewTest)
#include "tst_settingsview.moc"
