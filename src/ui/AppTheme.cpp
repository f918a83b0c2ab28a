/*
 * Maps an appTheme setting string to the background kind and the colour scheme QML uses. It also
 * parses hex colours, including the custom theme's faint gradient stops, through colorFromHex.
 */
#include "ui/AppTheme.h"

#include "ui/ColorHex.h"

namespace quorvina {

ThemeBackground themeBackground(const QString &appTheme)
{
    // Case-sensitive exact matches only. Everything else, including an empty string, falls through
    // to System.
    if (appTheme == QLatin1String("dark"))
        return ThemeBackground::Dark;
    if (appTheme == QLatin1String("light"))
        return ThemeBackground::Light;
    if (appTheme == QLatin1String("custom"))
        return ThemeBackground::Custom;
    return ThemeBackground::System;
}

QString AppTheme::background(const QString &appTheme) const
{
    // Goes through themeBackground, so any unknown input comes back normalised as "system".
    switch (themeBackground(appTheme)) {
    case ThemeBackground::Dark:
        return QStringLiteral("dark");
    case ThemeBackground::Light:
        return QStringLiteral("light");
    case ThemeBackground::Custom:
        return QStringLiteral("custom");
    case ThemeBackground::System:
        break;
    }
    return QStringLiteral("system");
}

Colors::Scheme AppTheme::scheme(const QString &appTheme) const
{
    // Custom and System both inherit the surrounding scheme; only dark and light force one.
    switch (themeBackground(appTheme)) {
    case ThemeBackground::Dark:
        return Colors::Dark;
    case ThemeBackground::Light:
        return Colors::Light;
    case ThemeBackground::Custom:
    case ThemeBackground::System:
        break;
    }
    return Colors::Inherited;
}

QColor AppTheme::colorFromHex(const QString &hex) const
{
    return quorvina::colorFromHex(hex);
}

QColor AppTheme::gradientColor(const QString &hex) const
{
    QColor color = quorvina::colorFromHex(hex);
    // Every gradient stop is drawn at 20% opacity. An unparseable string therefore gives a faint
    // white.
    color.setAlphaF(0.2f);
    return color;
}

} // namespace quorvina
