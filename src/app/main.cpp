#include "app/Application.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(QuorvinaPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    quorvina::configureApplication(app);
    QQmlApplicationEngine engine;
    if (!quorvina::loadMainWindow(engine))
        return 1;
    return app.exec();
}
