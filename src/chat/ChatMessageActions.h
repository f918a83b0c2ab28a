#pragma once

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace quorvina::chat {

// What both chat screens do with a message, from QML: `ChatMessageActions.copyMessageText(t)`.
class ChatMessageActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    static ChatMessageActions *create(QQmlEngine *, QJSEngine *) { return new ChatMessageActions; }

    // Replaces the system clipboard's contents with `text` as plain text.
    Q_INVOKABLE static void copyMessageText(const QString &text);

    // Scrolls the ListView `list` so that the bottom of row `row` lies at the bottom of the view
    // (the end margin included for the last row). A short way is animated; a long one, such as
    // the first delivery of a long conversation, jumps, so the rows in between are never built.
    Q_INVOKABLE static void scrollToLastMessage(QQuickItem *list, int row);
};

} // namespace quorvina::chat
