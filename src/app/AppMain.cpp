// The application module: everything after the launcher's first frame.

#include "ai/AIHelper.h"
#include "app/Application.h"
#include "app/AppServices.h"
#include "app/InviteLinks.h"
#include "app/Launch.h"
#include "app/PresenceManager.h"
#include "platform/config/AppConfiguration.h"
#include "platform/Fonts.h"

#include <cstdio>
#include <optional>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QTimer>

// The module's types, registered by hand: the launcher's engine looked for static plugins
// before this library was loaded, so it would not find the module's plugin. (The plugin is
// optional in the module's qmldir for this.)
void qml_register_types_Quorvina();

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

// Outlive the event loop; the launcher's engine, whose screens hold on to them, goes first.
std::optional<quorvina::AppServices> services;

} // namespace

extern "C" Q_DECL_EXPORT int quorvina_start(quorvina::Launch *launch)
{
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
    // The embedded server starts on its own thread while this one compiles the content.
    options.database.startEmbeddedAhead();
    quorvina::registerFonts();
    qml_register_types_Quorvina();
    const auto content = quorvina::prepareMainContent(*launch->engine);
    services.emplace(options);
    quorvina::AppServices::setCurrent(&*services);
    if (!quorvina::showMainContent(*content, *launch->window))
        return 1;

    setUpPresenceOnce(services->auth());
    // Links opened inside the application come back to the same router.
    QDesktopServices::setUrlHandler(
        QStringLiteral("quorvina"), quorvina::InviteLinkRouter::instance(), "openUrl");
    const auto open
        = [](const QString &link) { quorvina::InviteLinkRouter::instance()->open(link); };
    QTimer::singleShot(0, qApp, [open, links = launch->links] {
        for (const QString &link : links)
            open(link);
    });
    launch->openLink = open;
    return 0;
}

extern "C" Q_DECL_EXPORT void quorvina_stop()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("quorvina"));
    quorvina::AppServices::setCurrent(nullptr);
    services.reset();
}
