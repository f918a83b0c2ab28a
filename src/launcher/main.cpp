// The launcher: the executable links Qt Quick alone, so that its first frame (the loading screen)
// waits neither for the loader to map gRPC, OpenSSL, protobuf and Qt Multimedia nor for the
// application's module. That module is opened with dlopen() once the frame is out, and fills the
// same window.

#include "app/ApplicationIdentity.h"
#include "app/Launch.h"
#include "app/SingleInstance.h"
#include "app/Translations.h"
#include "platform/Fonts.h"
#include "platform/settings/DeviceSettings.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QTranslator>
#include <utility>

#include <dlfcn.h>

namespace {

// The application module, next to this executable: never a path from the environment.
struct Module {
    quorvina::LaunchStart start = nullptr;
    quorvina::LaunchStop stop = nullptr;

    bool open()
    {
        const QByteArray path = QDir(QCoreApplication::applicationDirPath())
                                    .filePath(QString::fromLatin1(quorvina::kLaunchModuleFile))
                                    .toLocal8Bit();
        // Never closed: its objects live until the process ends. Lazy: a function of its
        // libraries is bound when first called, not all of them before the module's first step.
        void *handle = dlopen(path.constData(), RTLD_LAZY | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "quorvina: cannot load %s\n", dlerror());
            return false;
        }
        start
            = reinterpret_cast<quorvina::LaunchStart>(dlsym(handle, quorvina::kLaunchStartSymbol));
        stop = reinterpret_cast<quorvina::LaunchStop>(dlsym(handle, quorvina::kLaunchStopSymbol));
        if (!start || !stop) {
            std::fprintf(stderr, "quorvina: %s lacks its entry points\n", path.constData());
            return false;
        }
        return true;
    }
};

// The loading screen's texts in the chosen language, until the module installs its own.
std::unique_ptr<QTranslator> loadingTranslator()
{
    // Read once: the module keeps the settings from here on.
    const QString id
        = quorvina::Translations::resolve(quorvina::DeviceSettings(nullptr).appLanguage());
    for (const quorvina::Language &language : quorvina::Translations::catalogue()) {
        if (language.id != id)
            continue;
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(language.catalogue))
            return nullptr;
        QCoreApplication::installTranslator(translator.get());
        return translator;
    }
    return nullptr;
}

// Start-up measurements (quorvina-bench-start) read one line on standard error once the window's
// first frame is out; nothing is written unless QUORVINA_REPORT_FIRST_FRAME is set.
void reportFirstFrame(QQuickWindow *window, const QElapsedTimer &sinceMain)
{
    if (!qEnvironmentVariableIsSet("QUORVINA_REPORT_FIRST_FRAME"))
        return;
    // Emitted on the render thread, which may be this one.
    auto reported = std::make_shared<std::atomic_bool>(false);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [reported, sinceMain] {
            if (!reported->exchange(true))
                std::fprintf(stderr, "quorvina: first frame %lld ms\n", sinceMain.elapsed());
        },
        Qt::DirectConnection);
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    QGuiApplication app(argc, argv);
    quorvina::nameApplication(app);
    quorvina::useFallbackFonts();
    // A later launch hands its links to the running window and ends, before it could open a
    // second embedded server on the same data.
    quorvina::Launch launch;
    launch.links = quorvina::SingleInstance::linksFromArguments(app.arguments());
    if (quorvina::SingleInstance::forwardToRunning(launch.links))
        return 0;
    quorvina::SingleInstance instance;
    if (!instance.listen([&launch](const QString &link) {
            if (launch.openLink)
                launch.openLink(link);
            else
                launch.links.append(link);
        })) {
        std::fprintf(stderr, "quorvina: another instance is running but does not answer\n");
        return 1;
    }
    auto translator = loadingTranslator();

    Module module;
    auto engine = std::make_unique<QQmlApplicationEngine>();
    engine->load(QUrl(QString::fromLatin1(quorvina::kLaunchWindowUrl)));
    auto *window = engine->rootObjects().isEmpty()
        ? nullptr
        : qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
    if (!window)
        return 1;
    launch.engine = engine.get();
    launch.window = window;
    reportFirstFrame(window, sinceMain);
    QObject::connect(&instance, &quorvina::SingleInstance::activated, window,
        [window] { window->requestActivate(); });

    // The module opens once the first frame is out, or shortly after the window was asked for
    // where the platform draws nothing until the window is exposed.
    bool started = false;
    QMetaObject::Connection firstFrame;
    const auto startModule = [&] {
        QObject::disconnect(firstFrame);
        if (std::exchange(started, true))
            return;
        if (!module.open()) {
            QCoreApplication::exit(1);
            return;
        }
        if (const int code = module.start(&launch)) {
            QCoreApplication::exit(code);
            return;
        }
        if (translator)
            QCoreApplication::removeTranslator(translator.get());
    };
    firstFrame = QObject::connect(
        window, &QQuickWindow::frameSwapped, &app, startModule, Qt::QueuedConnection);
    QTimer::singleShot(500, &app, startModule);

    const int code = app.exec();
    engine.reset();
    if (module.stop)
        module.stop();
    return code;
}
