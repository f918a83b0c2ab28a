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
#include <QPointer>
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

// The passcode this build was configured with, handed to the tests only.
QString builtInPasscode()
{
    return QString::fromUtf8(QByteArray::fromHex(QUORVINA_TEST_DEVELOPER_PASSCODE_HEX));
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
            s.view->setProperty("showDeleteConfirm", true);
            QTRY_VERIFY(s.opened("deleteAccountAlert"));
            QTest::qWait(250);
            frame = s.window.grabWindow();
            quorvina::test::saveScreenshot(
                frame, QStringLiteral("settings-delete-alert-%1").arg(theme));
            faint = s.faintTextsOf("deleteAccountAlert", frame);
            QVERIFY2(faint.isEmpty(), qPrintable("too faint:\n" + faint));
            s.press("deleteAccountCancel");
            QTRY_VERIFY(s.closed("deleteAccountAlert"));

            s.view->setProperty("showDevAlert", true);
            QTRY_VERIFY(s.opened("developerPasscodeAlert"));
            s.typePasscode("secret");
            QTest::qWait(250);
            frame = s.window.grabWindow();
            quorvina::test::saveScreenshot(
                frame, QStringLiteral("settings-passcode-alert-%1").arg(theme));
            faint = s.faintTextsOf("developerPasscodeAlert", frame);
            QVERIFY2(faint.isEmpty(), qPrintable("too faint:\n" + faint));
            s.press("developerPasscodeCancel");
            QTRY_VERIFY(s.closed("developerPasscodeAlert"));
        }
        DeviceSettings::instance()->setIsDeveloper(false);
        quorvina::test::setDesktopPalette(false);
    }
};

QUORVINA_TEST_MAIN(SettingsViewTest)
#include "tst_settingsview.moc"
