#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace quorvina {

// The window's invite-result alert: its text and whether it is shown. One per process; only the
// window-level link handler writes it, only the "Notification" alert reads it (and clears the
// flag when dismissed).
class AppState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool showInviteAlert READ showInviteAlert WRITE setShowInviteAlert NOTIFY
            showInviteAlertChanged)
    Q_PROPERTY(
        QString inviteMessage READ inviteMessage WRITE setInviteMessage NOTIFY inviteMessageChanged)

public:
    // Not default-constructible: Qt 6.4 would build the QML singleton itself instead of asking
    // create(). Tests make their own.
    explicit AppState(QObject *parent);

    static AppState *instance();
    static AppState *create(QQmlEngine *, QJSEngine *);

    bool showInviteAlert() const { return showInviteAlert_; }
    QString inviteMessage() const { return inviteMessage_; }
    void setShowInviteAlert(bool show);
    void setInviteMessage(const QString &message);

signals:
    void showInviteAlertChanged();
    void inviteMessageChanged();

private:
    bool showInviteAlert_ = false;
    QString inviteMessage_;
};

} // namespace quorvina
