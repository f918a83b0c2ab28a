#include "QuorvinaTest.h"
#include "Screenshot.h"

#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <functional>

class AppFrameTest : public QObject {
    Q_OBJECT

private slots:
    void loadingScreenRenders()
    {
        QQmlEngine engine;
        const auto shot = quorvina::test::renderComponent(
            engine, "Quorvina", "LoadingView", QSize(420, 860), "loading-view-frame");
        QVERIFY2(shot.error.isEmpty(), qPrintable(shot.error));
        QCOMPARE(shot.image.size(), QSize(420, 860));
        // Something besides the background was drawn: the loading text.
        const QRgb background = shot.image.pixel(0, 0);
        bool drewText = false;
        for (int y = 400; y < 460 && !drewText; ++y)
            for (int x = 0; x < 420 && !drewText; ++x)
                drewText = shot.image.pixel(x, y) != background;
        QVERIFY(drewText);
    }

    // The launcher draws the loading screen before the module is loaded; the module's content
    // then covers it in the same window. The two must look alike, or the window visibly changes
    // as the module takes over.
    void launchScreenLooksAsTheLoadingView()
    {
        const QSize size(420, 860);
        // The spinner turns with time: its box is compared apart, as drawn at all.
        QRect spinner;
        std::function<void(QQuickItem *)> find = [&](QQuickItem *item) {
            if (item->inherits("QQuickBusyIndicator") && item->isVisible())
                spinner = item->mapRectToScene(item->boundingRect())
                              .adjusted(-8, -8, 8, 8)
                              .toAlignedRect();
            for (QQuickItem *child : item->childItems())
                find(child);
        };
        const auto findSpinner
            = [&](QQuickWindow *window, const QImage &) { find(window->contentItem()); };
        QQmlEngine launchEngine;
        const auto launch = quorvina::test::renderComponent(
            launchEngine, "\"qrc:/launch\"", "Launch", size, "launch-screen", {}, 50, findSpinner);
        QVERIFY2(launch.error.isEmpty(), qPrintable(launch.error));
        const QRect launchSpinner = spinner;
        QQmlEngine engine;
        const auto loading = quorvina::test::renderComponent(
            engine, "Quorvina", "LoadingView", size, "loading-view", {}, 50, findSpinner);
        QVERIFY2(loading.error.isEmpty(), qPrintable(loading.error));
        QCOMPARE(launchSpinner, spinner);
        QVERIFY(!spinner.isEmpty());

        QCOMPARE(launch.image.size(), loading.image.size());
        const QRgb background = loading.image.pixel(0, 0);
        int differing = 0;
        bool spinnerDrawn[2] = {false, false};
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb a = launch.image.pixel(x, y);
                const QRgb b = loading.image.pixel(x, y);
                if (spinner.contains(x, y)) {
                    spinnerDrawn[0] = spinnerDrawn[0] || a != background;
                    spinnerDrawn[1] = spinnerDrawn[1] || b != background;
                } else if (a != b) {
                    ++differing;
                }
            }
        }
        QVERIFY2(differing == 0,
            qPrintable(QString("%1 pixels differ: see %2 and %3")
                           .arg(differing)
                           .arg(launch.path, loading.path)));
        QVERIFY(spinnerDrawn[0] && spinnerDrawn[1]);
    }

    // The application starts, stays up and says nothing on the console until it is closed.
    void startsAndStaysUp_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("offscreen") << "offscreen";
        QTest::newRow("xvfb") << "xcb";
    }

    void startsAndStaysUp()
    {
        QFETCH(QString, platform);
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", tempHome.path());
        env.insert("XDG_CONFIG_HOME", tempHome.path() + "/config");
        env.insert("XDG_DATA_HOME", tempHome.path() + "/data");
        env.insert("QT_QPA_PLATFORM", platform);
        env.remove("QT_FORCE_STDERR_LOGGING");
        app.setProcessEnvironment(env);
        QProcess xvfb;
        if (platform == "xcb") {
            const QString xvfbPath = QStandardPaths::findExecutable("Xvfb");
            if (xvfbPath.isEmpty())
                QSKIP("Xvfb is not installed");
            // -displayfd picks a free display and prints its number when the server is ready.
            xvfb.start(
                xvfbPath, {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
            QVERIFY(xvfb.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine(), 10000);
            env.insert("DISPLAY", ":" + QString::fromLatin1(xvfb.readLine().trimmed()));
            app.setProcessEnvironment(env);
        }
        app.start(QUORVINA_APP_PATH, {});
        QVERIFY(app.waitForStarted());
        QVERIFY2(!app.waitForFinished(4000), app.readAllStandardError().constData());
        // A second launch hands its link to the running one and ends, before any window.
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QUORVINA_APP_PATH, {"quorvina://invite?type=friend&id=nobody"});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(!app.waitForFinished(500), app.readAllStandardError().constData());
        const QByteArray console = app.readAllStandardError() + app.readAllStandardOutput();
        app.terminate();
        QVERIFY(app.waitForFinished(10000));
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            xvfb.waitForFinished(5000);
        }
        QVERIFY2(console.trimmed().isEmpty(), console.constData());
    }

    // For start-up measurements: asked, it writes one line at its first frame, once.
    void reportsItsFirstFrameWhenAsked()
    {
        QTemporaryDir home;
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QUORVINA_REPORT_FIRST_FRAME", "1");
        env.remove("QT_FORCE_STDERR_LOGGING");
        app.setProcessEnvironment(env);
        app.start(QUORVINA_APP_PATH, {});
        QVERIFY(app.waitForStarted());
        QByteArray console;
        // Other lines may come first (no secret service here, say).
        QTRY_VERIFY_WITH_TIMEOUT(
            (console += app.readAllStandardError()).contains("first frame"), 20000);
        // Frames after the first (the loading screen animates) add nothing.
        QVERIFY2(!app.waitForFinished(1500), console.constData());
        console += app.readAllStandardError() + app.readAllStandardOutput();
        app.terminate();
        QVERIFY(app.waitForFinished(10000));
        const QRegularExpression line("^quorvina: first frame [0-9]+ ms$");
        QStringList reports;
        for (const QString &each : QString::fromUtf8(console).split('\n'))
            if (each.contains("first frame"))
                reports << each;
        QVERIFY2(reports.size() == 1, console.constData());
        QVERIFY2(line.match(reports.first()).hasMatch(), qPrintable(reports.first()));
    }

private:
    QTemporaryDir tempHome;
};

QUORVINA_TEST_MAIN(AppFrameTest)
#include "tst_appframe.moc"
