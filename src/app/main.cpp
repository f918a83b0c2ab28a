#include "ai/AIHelper.h"
#include "app/Application.h"
#include "app/AppServices.h"
#include "app/InviteLinks.h"
#include "app/PresenceManager.h"
#include "app/SingleInstance.h"
#include "platform/config/AppConfiguration.h"

#include <atomic>
#include <cstdio>
#include <optional>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <QWindow>

Q_IMPORT_QML_PLUGIN(QuorvinaPlugin)

namespace {

// Presence is set up once, for whoever is signed in when the stored session has been restored.
void setUpPresenceOnce(quorvina::auth::AuthClient &auth)
{
    if (!auth.isRestoring()) {
        quorvina::PresenceManager::instance()->setupPresence();
        return;
    }
    auto *once = new QObject(&auth);
    QObject::connect(&auth, &quorvina::auth::AuthClient::currentUserChanged, once, [&auth, once] {
        if (auth.isRestoring())
            return;
        quorvina::PresenceManager::instance()->setupPresence();
        once->deleteLater();
    });
}

// A deployment may move a service (a proxy, a local model server) in the configuration; what it
// leaves unset keeps the build's address.
void useConfiguredAiServices(const quorvina::AppConfiguration &configuration)
{
    auto endpoints = quorvina::ai::AIEndpoints::builtIn();
    const auto use = [](QString &address, const QUrl &configured) {
        if (!configured.isEmpty())
            address = configured.toString(QUrl::StripTrailingSlash);
    };
    use(endpoints.openAIBaseURL, configuration.ai.openAi);
    use(endpoints.geminiBaseURL, configuration.ai.gemini);
    use(endpoints.claudeBaseURL, configuration.ai.anthropic);
    quorvina::ai::AIHelper::setEndpoints(endpoints);
}

// Start-up measurements (quorvina-bench-start) read one line on standard error once the window's
// first frame is out; nothing is written unless QUORVINA_REPORT_FIRST_FRAME is set.
void reportFirstFrame(QQmlApplicationEngine &engine, const QElapsedTimer &sinceMain)
{
    if (!qEnvironmentVariableIsSet("QUORVINA_REPORT_FIRST_FRAME"))
        return;
    for (QObject *root : engine.rootObjects()) {
        auto *window = qobject_cast<QQuickWindow *>(root);
        if (!window)
            continue;
        // Emitted on the render thread, which may be this one.
        auto reported = std::make_shared<std::atomic_bool>(false);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [reported, sinceMain] {
                if (!reported->exchange(true))
                    std::fprintf(stderr, "quorvina: first frame %lld ms\n", sinceMain.elapsed());
            },
            Qt::DirectConnection);
        return;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    QGuiApplication app(argc, argv);
    quorvina::configureApplication(app);
    // A later launch hands its links to the running window and ends, before it could open a
    // second embedded server on the same data.
    const QStringList links = quorvina::SingleInstance::linksFromArguments(app.arguments());
    if (quorvina::SingleInstance::forwardToRunning(links))
        return 0;
    quorvina::SingleInstance instance;
    if (!instance.listen(
            [](const QString &link) { quorvina::InviteLinkRouter::instance()->open(link); })) {
        std::fprintf(stderr, "quorvina: another instance is running but does not answer\n");
        return 1;
    }
    // A bad configuration stops here, with the file and key named, rather than failing later.
    const auto config = quorvina::AppConfiguration::load();
    if (!config.ok()) {
        std::fprintf(stderr, "quorvina: %s\n", qPrintable(config.error));
        return 2;
    }
    quorvina::AppConfiguration::setCurrent(config.configuration);
    useConfiguredAiServices(config.configuration);
    auto options = quorvina::AppServicesOptions::fromConfiguration(
        config.configuration, quorvina::AppServicesOptions::defaultDataDir());
    // The embedded server starts on its own thread while this one compiles the window. The
    // services outlive the engine, whose screens hold on to them.
    options.database.startEmbeddedAhead();
    std::optional<quorvina::AppServices> services;
    QQmlApplicationEngine engine;
    const auto compiledWindow = quorvina::prepareMainWindow(engine);
    services.emplace(options);
    quorvina::AppServices::setCurrent(&*services);
    if (!quorvina::showMainWindow(engine))
        return 1;
    reportFirstFrame(engine, sinceMain);

    setUpPresenceOnce(services->auth());
    // Links opened inside the application come back to the same router.
    QDesktopServices::setUrlHandler(
        QStringLiteral("quorvina"), quorvina::InviteLinkRouter::instance(), "openUrl");
    QTimer::singleShot(0, &app, [links] {
        for (const QString &link : links)
            quorvina::InviteLinkRouter::instance()->open(link);
    });
    QObject::connect(&instance, &quorvina::SingleInstance::activated, &app, [&engine] {
        for (QObject *root : engine.rootObjects()) {
            if (auto *window = qobject_cast<QWindow *>(root))
                window->requestActivate();
        }
    });
    const int code = app.exec();
    QDesktopServices::unsetUrlHandler(QStringLiteral("quorvina"));
    return code;
}
