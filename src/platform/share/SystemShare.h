#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace quorvina {

// The system share sheet's stand-in: Linux desktops have none, so a shared text goes to the
// clipboard, and the screen says so.
class SystemShare : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    static SystemShare *create(QQmlEngine *, QJSEngine *) { return new SystemShare; }

    // Puts `text` on the system clipboard as plain text.
    Q_INVOKABLE static void shareText(const QString &text);
};

} // namespace quorvina
