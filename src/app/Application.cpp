#include "app/Application.h"

#include "app/ApplicationIdentity.h"
#include "app/Launch.h"
#include "app/Translations.h"
#include "platform/Colors.h"
#include "platform/Fonts.h"
#include "platform/settings/DeviceSettings.h"
#include "ui/PictureImageProvider.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

namespace quorvina {

void configureApplication(QGuiApplication &app)
{
    nameApplication(app);
    quorvina::registerFonts();
}

void configureEngine(QQmlEngine &engine)
{
    // Qt 6.4 does not look in the resource root of qt_add_qml_module by itself.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    quorvina::registerImageProviders(engine);
}

QUrl launchWindowUrl()
{
    return QUrl(QString::fromLatin1(kLaunchWindowUrl));
}

std::unique_ptr<QQmlComponent> prepareMainContent(QQmlEngine &engine)
{
    configureEngine(engine);
    // The first screens already show in the chosen language; later changes go through the
    // window's WindowLanguage.
    Translations::instance().applyWithLocale(DeviceSettings::instance()->appLanguage());
    return std::make_unique<QQmlComponent>(
        &engine, QUrl(QStringLiteral("qrc:/qt/qml/Quorvina/MainContent.qml")));
}

bool showMainContent(QQmlComponent &content, QQuickWindow &window)
{
    // Named on the window, as a background: controls under no scheme of their own would
    // otherwise fall back to their style's light palette, whatever the desktop.
    if (auto *colors = qobject_cast<ColorsAttached *>(qmlAttachedPropertiesObject<Colors>(&window)))
        colors->setScheme(Colors::Desktop);
    QObject *object = content.beginCreate(content.engine()->rootContext());
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        qWarning().noquote() << content.errorString();
        delete object;
        return false;
    }
    item->setParent(window.contentItem());
    item->setParentItem(window.contentItem());
    content.completeCreate();
    if (auto *launchScreen = window.findChild<QQuickItem *>(QStringLiteral("launchScreen")))
        launchScreen->setVisible(false);
    return true;
}

bool loadMainWindow(QQmlApplicationEngine &engine)
{
    const auto content = prepareMainContent(engine);
    engine.load(launchWindowUrl());
    if (engine.rootObjects().isEmpty())
        return false;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    return window && showMainContent(*content, *window);
}

} // namespace quorvina
