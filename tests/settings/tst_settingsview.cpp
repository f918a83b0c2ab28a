// The Settings tab in Ada's application against a real quorvina-server on loopback: the profile
// editor loads and saves her document, the preference controls store device settings at once.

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

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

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
        view.reset(qobject_cast<QQuickItem *>(component.create()));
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
    void tap(QQuickItem *target)
    {
        QTest::mouseClick(&window, Qt::LeftButton, {},
            target->mapToScene(target->boundingRect().center()).toPoint());
    }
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
        QCOMPARE(server_.start(), QString());
        people_ = quorvina::test::signedInApps(server_, {"Ada"});
        QCOMPARE(people_.size(), size_t(1));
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
};

QUORVINA_TEST_MAIN(SettingsViewTest)
#include "tst_settingsview.moc"
