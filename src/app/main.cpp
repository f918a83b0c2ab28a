#include "app/AppServices.h"
#include "app/Application.h"
#include "platform/config/AppConfiguration.h"

#include <cstdio>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(QuorvinaPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    quorvina::configureApplication(app);
    // A bad configuration stops here, with the file and key named, rather than failing later.
    const auto config = quorvina::AppConfiguration::load();
    if (!config.ok()) {
        std::fprintf(stderr, "quorvina: %s\n", qPrintable(config.error));
        return 2;
    }
    quorvina::AppConfiguration::setCurrent(config.configuration);
    quorvina::AppServices services(quorvina::AppServicesOptions::fromConfiguration(
        config.configuration, quorvina::AppServicesOptions::defaultDataDir()));
    quorvina::AppServices::setCurrent(&services);
    QQmlApplicationEngine engine;
    if (!quorvina::loadMainWindow(engine))
        return 1;
    return app.exec();
}
