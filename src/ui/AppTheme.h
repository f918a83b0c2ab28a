#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "platform/Colors.h"

namespace quorvina {

// What the background theme draws for an appTheme value. The comparison is exact: "Dark",
// "" and every unknown value mean the system background.
enum class ThemeBackground { System, Dark, Light, Custom };
ThemeBackground themeBackground(const QString &appTheme);

// The theme's pure helpers for QML (AppThemeModifier). Holds no state; the settings it is
// given come from the modifier's own bindings.
class AppTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit AppTheme(QObject *parent = nullptr) : QObject(parent) { }

    // "system", "dark", "light" or "custom".
    Q_INVOKABLE QString background(const QString &appTheme) const;
    // The colours of the text in front of that background.
    Q_INVOKABLE quorvina::Colors::Scheme scheme(const QString &appTheme) const;
    Q_INVOKABLE QColor colorFromHex(const QString &hex) const;
    // A gradient stop of the custom theme: the parsed colour at opacity 0.2.
    Q_INVOKABLE QColor gradientColor(const QString &hex) const;
};

} // namespace quorvina
