/*
 * Keeps one application-wide dark flag for QML. The singleton is parented to the application
 * object and filters that object's events. A palette change and a new mode both run update().
 * update() uses the forced variant for "light" or "dark", otherwise asks the palette, and emits
 * darkChanged only when the result flips.
 */
#include "platform/ColorScheme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QQmlEngine>

namespace quorvina {

ColorScheme::ColorScheme(QObject *parent) : QObject(parent), m_dark(paletteIsDark())
{
    // The desktop switching theme arrives as a new application palette.
    if (parent)
        parent->installEventFilter(this);
}

ColorScheme *ColorScheme::instance()
{
    // Owned by the application object, whose palette it watches.
    static QPointer<ColorScheme> scheme;
    // The QPointer becomes null if the application deletes the object, so a later call makes a new
    // one.
    if (!scheme)
        scheme = new ColorScheme(QCoreApplication::instance());
    return scheme;
}

ColorScheme *ColorScheme::create(QQmlEngine *, QJSEngine *)
{
    ColorScheme *scheme = instance();
    // C++ ownership keeps the QML engine from deleting the shared instance when the engine is torn
    // down.
    QJSEngine::setObjectOwnership(scheme, QJSEngine::CppOwnership);
    return scheme;
}

void ColorScheme::setMode(const QString &mode)
{
    const QString normalised = mode == QLatin1String("light") || mode == QLatin1String("dark")
        ? mode
        : QStringLiteral("system");
    if (normalised == m_mode)
        return;
    m_mode = normalised;
    emit modeChanged();
    update();
}

bool ColorScheme::paletteIsDark()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

bool ColorScheme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::ApplicationPaletteChange)
        update();
    return QObject::eventFilter(watched, event);
}

void ColorScheme::update()
{
    bool dark = paletteIsDark();
    if (m_mode == QLatin1String("light"))
        dark = false;
    else if (m_mode == QLatin1String("dark"))
        dark = true;
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit darkChanged();
}

} // namespace quorvina
