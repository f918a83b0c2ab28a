#include "AppFixture.h"
#include "QuorvinaTest.h"
#include "Screenshot.h"

#include "app/Application.h"
#include "app/RootViewModel.h"
#include "app/Translations.h"
#include "platform/cloud/DocumentDatabase.h"
#include "platform/ColorScheme.h"
#include "platform/settings/DeviceSettings.h"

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
using quorvina::test::TestApp;
using Screen = RootViewModel::Screen;

namespace {

const DevAccount alice {"alice@example.com", "Alice", {}};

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
    void init()
    {
        DeviceSettings::instance()->setAppLanguage("en");
        DeviceSettings::instance()->setAppTheme("system");
    }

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
        // As the window does, so the shot shows the theme's text colours too.
        quorvina::ColorScheme::instance()->setMode(theme);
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
};

QUORVINA_TEST_MAIN(MainShellTest)
#include "tst_mainshell.moc"
