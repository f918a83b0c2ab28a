#include "app/Application.h"

#include "app/Translations.h"
#include "platform/Fonts.h"
#include "platform/settings/DeviceSettings.h"
#include "ui/PictureImageProvider.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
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

namespace {
const QUrl &mainWindowUrl()
{
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Quorvina/Main.qml"));
    return url;
}
} // namespace

bool loadMainWindow(QQmlApplicationEngine &engine)
{
    const auto compiled = prepareMainWindow(engine);
    return showMainWindow(engine);
}

std::unique_ptr<QQmlComponent> prepareMainWindow(QQmlApplicationEngine &engine)
{
    configureEngine(engine);
    // The first screens already show in the chosen language; later changes go through the
    // window's WindowLanguage.
    Translations::instance().applyWithLocale(DeviceSettings::instance()->appLanguage());
    // Loaded in full here; the engine keeps the compiled types while the component lives.
    return std::make_unique<QQmlComponent>(&engine, mainWindowUrl());
}

bool showMainWindow(QQmlApplicationEngine &engine)
{
    engine.load(mainWindowUrl());
    return !engine.rootObjects().isEmpty();
}

} // namespace quorvina
