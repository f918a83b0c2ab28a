#include "Screenshot.h"

#include "app/Application.h"
#include "platform/Colors.h"

#include <memory>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace quorvina::test {

QString saveScreenshot(const QImage &image, const QString &name)
{
    QDir().mkpath(QStringLiteral(QUORVINA_SCREENSHOT_DIR));
    const QString path = QStringLiteral(QUORVINA_SCREENSHOT_DIR "/%1.png").arg(name);
    return image.save(path) ? path : QString();
}

Screenshot renderComponent(QQmlEngine &engine, const QString &module, const QString &typeName,
    QSize size, const QString &name, const QVariantMap &properties, int settleMs,
    const std::function<void(QQuickWindow *, const QImage &)> &inspect)
{
    Screenshot shot;
    quorvina::configureEngine(engine);
    QQmlComponent component(&engine);
    // Qt 6.4 has no loadFromModule; a one-line document finds QML and C++ types alike.
    component.setData(QStringLiteral("import %1\n%2 {}\n").arg(module, typeName).toUtf8(),
        QUrl(QStringLiteral("qrc:/screenshot/%1.qml").arg(name)));
    if (component.isError()) {
        shot.error = component.errorString();
        return shot;
    }
    std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
    if (!object) {
        shot.error = component.errorString();
        return shot;
    }

    // A Window renders itself; an Item is put into a window of the requested size.
    std::unique_ptr<QQuickWindow> ownWindow;
    QQuickWindow *window = qobject_cast<QQuickWindow *>(object.get());
    if (window) {
        window->resize(size);
    } else if (auto *item = qobject_cast<QQuickItem *>(object.get())) {
        ownWindow = std::make_unique<QQuickWindow>();
        window = ownWindow.get();
        // As the application's window: the system background and colours, light or dark with
        // the desktop.
        const bool dark = Colors::isDark(QGuiApplication::palette());
        window->setColor(Colors::set(dark).systemBackground);
        qmlAttachedPropertiesObject<Colors>(window->contentItem())
            ->setProperty("scheme", int(Colors::Desktop));
        window->resize(size);
        item->setParentItem(window->contentItem());
        item->setSize(size);
    } else {
        shot.error = QStringLiteral("%1 is neither a Window nor an Item").arg(typeName);
        return shot;
    }
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) {
        shot.error = QStringLiteral("window was never exposed");
        return shot;
    }
    QTest::qWait(settleMs);
    shot.image = window->grabWindow();
    if (shot.image.isNull()) {
        shot.error = QStringLiteral("grabWindow returned no frame");
        return shot;
    }
    shot.path = saveScreenshot(shot.image, name);
    if (shot.path.isEmpty())
        shot.error = QStringLiteral("could not write the screenshot %1").arg(name);
    if (inspect)
        inspect(window, shot.image);
    // The item must go before the window it was put in.
    object.reset();
    return shot;
}

} // namespace quorvina::test
