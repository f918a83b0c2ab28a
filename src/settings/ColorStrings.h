#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quorvina::settings {

// A colour as its colour string: red, green and blue as two or more upper-case hexadecimal
// digits each, no "#", alpha ignored.
QString toHex(const QColor &color);

// The colour a colour string gives the pickers: non-alphanumerics trimmed from both ends, then a
// hexadecimal number read from the start ("0x" allowed, up to the first non-digit, 0 when
// none); six characters give its red, green and blue bytes, any other length orange.
QColor pickerColorFromHex(const QString &hex);

// The two conversions for the settings screen's QML.
class ColorStrings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ColorStrings(QObject *parent = nullptr) : QObject(parent) { }

    Q_INVOKABLE QString toHex(const QColor &color) const { return settings::toHex(color); }
    Q_INVOKABLE QColor pickerColorFromHex(const QString &hex) const
    {
        return settings::pickerColorFromHex(hex);
    }
};

} // namespace quorvina::settings
