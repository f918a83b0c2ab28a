#include "app/Application.h"

#include "app/Translations.h"
#include "platform/Fonts.h"
#include "platform/settings/DeviceSettings.h"
#include "ui/PictureImageProvider.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

namespace quorvina {

void configureApplication(QGuiApplication &app)
{
    app.setApplicationName(QStringLiteral("Quorvina"));
    app.setOrganizationName(QStringLiteral("Quorvina"));
    app.setApplicationVersion(QStringLiteral(QUORVINA_VERSION));
    app.setDesktopFileName(QStringLiteral("quorvina"));
    // Basic is the one style that honours every colour we set, in light and dark alike.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    quorvina::registerFonts();
}

void configureEngine(QQmlEngine &engine)
{
    // Qt 6.4 does not look in the resource root of qt_add_qml_module by itself.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    quorvina::registerImageProviders(engine);
}

bool loadMainWindow(QQmlApplicationEngine &engine)
{
    configureEngine(engine);
    // The first screens already show in the chosen language; later changes go through the
    // window's WindowLanguage.
    Translations::instance().applyWithLocale(DeviceSettings::instance()->appLanguage());
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Quorvina/Main.qml")));
    return !engine.rootObjects().isEmpty();
}

} // namespace quorvina
