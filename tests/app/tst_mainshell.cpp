#include "AppFixture.h"
#include "QuickHelpers.h"
#include "QuorvinaTest.h"
#include "Screenshot.h"
#include "TextContrast.h"

#include "app/Application.h"
#include "app/RootViewModel.h"
#include "app/Translations.h"
#include "platform/cloud/DocumentDatabase.h"
#include "platform/settings/DeviceSettings.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTranslator>

using quorvina::DeviceSettings;
using quorvina::RootViewModel;
using quorvina::Translations;
using quorvina::cloud::Error;
using quorvina::cloud::Value;
using quorvina::test::DevAccount;
using quorvina::test::saveScreenshot;
using quorvina::test::setDesktopPalette;
using quorvina::test::TestApp;
using Screen = RootViewModel::Screen;

namespace {

const DevAccount alice {"alice@example.com", "Alice", {}};

// Below this, a text is hard to make out; white on the platform's green ("Start Chatting!",
// 2.2:1) is the faintest text meant to be read. Vanishing texts score 1.0 to 1.3.
constexpr double kMinimumContrast = 2.0;

// The window as the application loads it, for a user who has finished the onboarding.
struct OpenWindow {
    TestApp app;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;

    bool open(bool onboarded = true)
    {
        if (!app.waitRestored() || !app.signIn(alice).isEmpty())
            return false;
        bool written = false;
        QObject context;
        app.db().collection("users").document(app.uid()).set(
            {{"hasCompletedOnboarding", Value(onboarded)}}, &context,
            [&](const Error &error) { written = error.ok(); });
        if (!QTest::qWaitFor([&] { return written; }))
            return false;
        if (!quorvina::loadMainWindow(engine))
            return false;
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        return window;
    }

    QQuickItem *rootView() const { return window->findChild<QQuickItem *>("rootView"); }
    QQuickItem *mainTabView() const { return window->findChild<QQuickItem *>("mainTabView"); }
    // What the root's loader shows.
    QQuickItem *screenItem() const
    {
        QQuickItem *root = rootView();
        if (!root)
            return nullptr;
        for (QQuickItem *child : root->childItems()) {
            if (child->inherits("QQuickLoader"))
                return child->property("item").value<QQuickItem *>();
        }
        return nullptr;
    }
    Screen screen() const
    {
        QQuickItem *root = rootView();
        auto *vm = root ? root->property("viewModel").value<RootViewModel *>() : nullptr;
        return vm ? vm->screen() : Screen::Loading;
    }
};

} // namespace

class MainShellTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { desktopPalette = QGuiApplication::palette(); }

    void init()
    {
        DeviceSettings::instance()->setAppLanguage("en");
        DeviceSettings::instance()->setAppTheme("system");
    }

    void cleanup() { QGuiApplication::setPalette(desktopPalette); }

    void windowFrame()
    {
        OpenWindow w;
        QVERIFY(w.open());
        QCOMPARE(w.window->title(), QStringLiteral("Quorvina"));
        QCOMPARE(w.window->size(), QSize(420, 860));
        QCOMPARE(w.window->minimumSize(), QSize(340, 560));
        QTRY_COMPARE(w.screen(), Screen::Main);
    }

    // Another language discards the root: a new one, on the first tab, in that language.
    void languageChangeRebuildsRoot()
    {
        OpenWindow w;
        QVERIFY(w.open());
        QTRY_VERIFY(w.mainTabView());
        w.mainTabView()->setProperty("currentIndex", 2);
        const QPointer<QQuickItem> oldRoot = w.rootView();
        const QPointer<QQuickItem> oldTabs = w.mainTabView();

        DeviceSettings::instance()->setAppLanguage("de");
        QTRY_VERIFY(!oldRoot);
        QVERIFY(!oldTabs);
        QVERIFY(w.rootView());
        QTRY_VERIFY(w.mainTabView());
        QCOMPARE(w.mainTabView()->property("currentIndex").toInt(), 0);

        QCOMPARE(Translations::instance().current(), QStringLiteral("de"));
        QCOMPARE(Translations::instance().installedTranslator()->language(), QStringLiteral("de"));
        QCOMPARE(QLocale().language(), QLocale::German);

        // "system" follows the desktop's locale.
        DeviceSettings::instance()->setAppLanguage("system");
        QTRY_VERIFY(w.mainTabView());
        QCOMPARE(QLocale(), QLocale::system());
    }

    // The settings tab's "Log Out" ends the session and the sign-in screen replaces the tabs.
    void logOutFromSettings()
    {
        OpenWindow w;
        QVERIFY(w.open());
        DeviceSettings::instance()->setHasSyncedCloudSettings(true);
        QTRY_VERIFY(w.mainTabView());
        w.mainTabView()->setProperty("currentIndex", 2);
        auto *button = w.window->findChild<QQuickItem *>("logOutButton");
        QVERIFY(button);
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
        QCOMPARE(w.screen(), Screen::SignIn);
        QVERIFY(!DeviceSettings::instance()->hasSyncedCloudSettings());
        QVERIFY(w.app.uid().isEmpty());
        QTRY_VERIFY(!w.mainTabView());
    }

    // "Delete" in the settings' deletion alert removes the account with its document and the
    // sign-in screen replaces the tabs.
    void deleteAccountFromSettings()
    {
        OpenWindow w;
        QVERIFY(w.open());
        DeviceSettings::instance()->setHasSyncedCloudSettings(true);
        QTRY_VERIFY(w.mainTabView());
        w.mainTabView()->setProperty("currentIndex", 2);
        const QString uid = w.app.uid();
        auto *button = w.window->findChild<QQuickItem *>("deleteAccountButton");
        QVERIFY(button);
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
        QQuickItem *confirm = nullptr;
        QTRY_VERIFY(
            (confirm = quorvina::test::findItem(w.window->contentItem(), "deleteAccountConfirm")));
        QVERIFY(QMetaObject::invokeMethod(confirm, "clicked"));
        QVERIFY(!DeviceSettings::instance()->hasSyncedCloudSettings());
        QTRY_COMPARE_WITH_TIMEOUT(w.screen(), Screen::SignIn, 10000);
        QVERIFY(w.app.uid().isEmpty());
        QTRY_VERIFY(!w.mainTabView());
        QCOMPARE(w.app.signIn(alice), QString());
        QVERIFY(w.app.uid() != uid);
        const auto gone = quorvina::test::readDocument(w.app, "users/" + uid);
        QVERIFY(gone.has_value());
        QVERIFY(!gone->exists());
    }

    // The background theme lies under the whole tab view; the loading screen keeps its colour.
    // The screens' signals reach the model: finishing the onboarding fades the main screen in,
    // and a sign-in from the sign-in screen shows it at once.
    void screensReachTheModel()
    {
        OpenWindow w;
        QVERIFY(w.open(false));
        QTRY_COMPARE(w.screen(), Screen::Onboarding);
        QVERIFY(QMetaObject::invokeMethod(w.screenItem(), "completed"));
        QCOMPARE(w.screen(), Screen::Main);
        QVERIFY(w.mainTabView());
        QVERIFY(w.mainTabView()->opacity() < 1);
        QTRY_COMPARE(w.mainTabView()->opacity(), 1.0);

        QVERIFY(QMetaObject::invokeMethod(w.mainTabView(), "logout"));
        QCOMPARE(w.screen(), Screen::SignIn);
        QCOMPARE(w.app.signIn(alice), QString());
        QVERIFY(QMetaObject::invokeMethod(w.screenItem(), "signedIn"));
        QCOMPARE(w.screen(), Screen::Main);
    }

    // "Log Out" is destructive: its label is drawn red, not in the window's text colour.
    void logOutIsRed_data()
    {
        QTest::addColumn<bool>("darkDesktop");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QColor>("red");
        QTest::newRow("light") << false << "system" << QColor("#ff3b30");
        QTest::newRow("dark desktop") << true << "system" << QColor("#ff453a");
        QTest::newRow("dark theme") << false << "dark" << QColor("#ff453a");
    }

    void logOutIsRed()
    {
        QFETCH(bool, darkDesktop);
        QFETCH(QString, theme);
        QFETCH(QColor, red);
        setDesktopPalette(darkDesktop);
        DeviceSettings::instance()->setAppTheme(theme);
        OpenWindow w;
        QVERIFY(w.open());
        QTRY_VERIFY(w.mainTabView());
        w.mainTabView()->setProperty("currentIndex", 2);
        auto *button = w.window->findChild<QQuickItem *>("logOutButton");
        QVERIFY(button);
        auto *label = quorvina::test::findItem(button, "rowLabel");
        QVERIFY(label);
        QCOMPARE(label->property("color").value<QColor>(), red);
        // It sits in the last group of the settings column.
        auto *scroll = w.window->findChild<QQuickItem *>("settingsScroll");
        QVERIFY(scroll);
        scroll->setProperty(
            "contentY", scroll->property("contentHeight").toReal() - scroll->height());

        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        const QImage frame = w.window->grabWindow();
        const QRect area = button->mapRectToScene(button->boundingRect()).toAlignedRect();
        saveScreenshot(frame.copy(area),
            QStringLiteral("logout-button-%1")
                .arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')));
        int reddish = 0;
        int other = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = frame.pixelColor(x, y);
                reddish += c.red() > 200 && c.green() < 110 && c.blue() < 110;
                // Ink of another hue: black or white strokes where the label should be red.
                other += c.saturation() < 60
                    && qAbs(c.lightness() - frame.pixelColor(area.topLeft()).lightness()) > 100;
            }
        }
        QVERIFY2(reddish > 40, qPrintable(QString::number(reddish)));
        QCOMPARE(other, 0);
    }

    // Each screen's texts against what lies behind them, on a light and a dark desktop and
    // under each theme: only the themed screens follow the theme, the sign-in screen follows
    // the desktop and the onboarding and loading screens keep their own light background.
    void textFollowsBackground_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("darkDesktop");
        QTest::addColumn<QString>("theme");

        for (const char *screen : {"signin", "onboarding-identity", "onboarding-style", "loading"})
            for (bool dark : {false, true})
                for (const char *theme : {"light", "dark"})
                    QTest::addRow(
                        "%s, %s desktop, %s theme", screen, dark ? "dark" : "light", theme)
                        << screen << dark << theme;
        for (const char *screen : {"direct-messages", "groups", "settings"})
            for (bool dark : {false, true})
                for (const char *theme : {"system", "light", "dark", "custom"})
                    QTest::addRow(
                        "%s, %s desktop, %s theme", screen, dark ? "dark" : "light", theme)
                        << screen << dark << theme;
    }

    void textFollowsBackground()
    {
        QFETCH(QString, screen);
        QFETCH(bool, darkDesktop);
        QFETCH(QString, theme);
        setDesktopPalette(darkDesktop);
        DeviceSettings::instance()->setAppTheme(theme);
        const QString name = QStringLiteral("%1-%2-desktop-%3-theme")
                                 .arg(screen, darkDesktop ? "dark" : "light", theme);

        QImage frame;
        QList<quorvina::test::TextContrast> texts;
        if (screen == "loading") {
            // Shown only for a moment in the window: on its own, in a window as the app's.
            QQmlEngine engine;
            QQuickWindow *window = nullptr;
            const auto shot = quorvina::test::renderComponent(engine, "Quorvina", "LoadingView",
                QSize(420, 860), name, {}, 50, [&](QQuickWindow *shown, const QImage &image) {
                    window = shown;
                    texts = quorvina::test::textContrasts(shown, image);
                });
            QVERIFY2(shot.error.isEmpty(), qPrintable(shot.error));
            QVERIFY(window);
        } else {
            OpenWindow w;
            const bool main
                = screen == "direct-messages" || screen == "groups" || screen == "settings";
            QVERIFY(w.open(main || screen == "signin"));
            if (screen == "signin") {
                // As after "Log Out", where the sign-in screen first showed white on white.
                QTRY_COMPARE(w.screen(), Screen::Main);
                QVERIFY(QMetaObject::invokeMethod(w.mainTabView(), "logout"));
                QTRY_COMPARE(w.screen(), Screen::SignIn);
            } else if (main) {
                QTRY_VERIFY(w.mainTabView());
                w.mainTabView()->setProperty("currentIndex",
                    screen == "settings"     ? 2
                        : screen == "groups" ? 1
                                             : 0);
            } else {
                QTRY_COMPARE(w.screen(), Screen::Onboarding);
                if (screen == "onboarding-style") {
                    w.screenItem()->setProperty("currentStep", 1);
                    auto *page = w.window->findChild<QQuickItem *>("stylePage");
                    QVERIFY(page);
                    QTRY_COMPARE(page->mapToScene(QPointF(0, 0)).x(), 0.0);
                }
            }
            QVERIFY(QTest::qWaitForWindowExposed(w.window));
            QTest::qWait(50);
            frame = w.window->grabWindow();
            QVERIFY(!saveScreenshot(frame, name).isEmpty());
            texts = quorvina::test::textContrasts(w.window, frame);
        }
        QVERIFY2(!texts.isEmpty(), "no text on screen");
        const QString low = quorvina::test::lowContrasts(texts, kMinimumContrast);
        QVERIFY2(low.isEmpty(), qPrintable("too faint:\n" + low));
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QColor>("corner"); // the theme's colour at the top left
        QTest::newRow("light") << "light" << QColor(Qt::white);
        QTest::newRow("dark") << "dark" << QColor(Qt::black);
        // The start colour "FF7E5F" at 20 % over the white the shot is taken on.
        QTest::newRow("custom") << "custom" << QColor(0xFF, 0xE5, 0xDF);
    }

    void screenshots()
    {
        QFETCH(QString, theme);
        QFETCH(QColor, corner);
        DeviceSettings::instance()->setAppTheme(theme);
        QQmlEngine engine;
        quorvina::configureEngine(engine);
        for (const char *type : {"LoadingView", "MainTabView"}) {
            const auto shot = quorvina::test::renderComponent(engine, "Quorvina", type,
                QSize(420, 860), QStringLiteral("%1-%2").arg(QLatin1String(type), theme));
            QVERIFY2(shot.error.isEmpty(), qPrintable(shot.error));
            QCOMPARE(shot.image.size(), QSize(420, 860));
            const QColor expected = QLatin1String(type) == "LoadingView"
                ? QColor::fromRgbF(0.85f, 0.95f, 0.95f)
                : corner;
            const QColor got = shot.image.pixelColor(1, 1);
            QVERIFY2(qAbs(got.red() - expected.red()) <= 2
                    && qAbs(got.green() - expected.green()) <= 2
                    && qAbs(got.blue() - expected.blue()) <= 2,
                qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(type), got.name())));
        }
    }

private:
    QPalette desktopPalette;
};

QUORVINA_TEST_MAIN(MainShellTest)
#include "tst_mainshell.moc"
