#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace quorvina {

// Whether the screens use the dark variants of the system colours (Colors.qml).
//
// With `mode` "system" (the default) `dark` follows the application palette: Qt 6.4 has no
// colour-scheme hint, so a dark window colour means a dark desktop. "light" and "dark" force
// the variant; any other value (a theme such as "custom") follows the system too, so a theme
// setting can be passed straight in.
class ColorScheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)

public:
    static ColorScheme *instance();
    static ColorScheme *create(QQmlEngine *, QJSEngine *);

    QString mode() const { return m_mode; }
    void setMode(const QString &mode);
    bool dark() const { return m_dark; }

    // What the palette says, whatever the mode.
    static bool paletteIsDark();

signals:
    void modeChanged();
    void darkChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ColorScheme(QObject *parent);
    void update();

    QString m_mode = QStringLiteral("system");
    bool m_dark = false;
};

} // namespace quorvina
