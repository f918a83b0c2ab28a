/*
 * Holds the invite alert's text and visibility, with one shared instance handed to both C++ and
 * the QML engine.
 */
#include "app/AppState.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QPointer>

namespace quorvina {

AppState::AppState(QObject *parent) : QObject(parent) { }

AppState *AppState::instance()
{
    // Parented to the application and tracked by a QPointer, so a call after the application is
    // gone builds a new instance.
    static QPointer<AppState> shared;
    if (!shared)
        shared = new AppState(QCoreApplication::instance());
    return shared;
}

AppState *AppState::create(QQmlEngine *, QJSEngine *)
{
    AppState *state = instance();
    // Shared with C++: the engine must not delete it.
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

void AppState::setShowInviteAlert(bool show)
{
    // Equal values return early, so the change signals fire only on real changes.
    if (showInviteAlert_ == show)
        return;
    showInviteAlert_ = show;
    emit showInviteAlertChanged();
}

void AppState::setInviteMessage(const QString &message)
{
    if (inviteMessage_ == message)
        return;
    inviteMessage_ = message;
    emit inviteMessageChanged();
}

} // namespace quorvina
