#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "platform/cloud/Result.h"
#include "platform/cloud/Snapshots.h"

namespace quorvina {

class AppServices;
class InviteLinkRouter;

// The main screen's side of group invites: it reads the group's name and asks before joining.
// Registered with the router for as long as it exists and is active, so the router hands it
// the group links it accepts.
class MainScreenInvites : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(
        bool showJoinAlert READ showJoinAlert WRITE setShowJoinAlert NOTIFY showJoinAlertChanged)
    Q_PROPERTY(QString joinGroupName READ joinGroupName NOTIFY joinGroupChanged)
    Q_PROPERTY(QString joinGroupId READ joinGroupId NOTIFY joinGroupChanged)

public:
    // Over AppServices::current() and the process's router.
    explicit MainScreenInvites(QObject *parent = nullptr);
    MainScreenInvites(AppServices &services, InviteLinkRouter *router, QObject *parent = nullptr);
    ~MainScreenInvites() override;

    bool active() const { return active_; }
    void setActive(bool active);
    bool showJoinAlert() const { return showJoinAlert_; }
    void setShowJoinAlert(bool show);
    QString joinGroupName() const { return joinGroupName_; }
    QString joinGroupId() const { return joinGroupId_; }

    // Offers to join the group of an accepted link once its name has been read; ignores
    // every other link.
    Q_INVOKABLE void handleInviteURL(const QString &raw);
    // After the user confirmed. Failures are not reported: the groups list shows the result.
    Q_INVOKABLE void joinGroup(const QString &groupId);

signals:
    void activeChanged();
    void showJoinAlertChanged();
    void joinGroupChanged();
    void joined(const QString &groupId);
    // A link is done with (read finished or link ignored): for instrumentation and tests.
    void inviteHandled(const QString &link);

private:
    void registerWithRouter();
    void offerToJoin(const QString &id, const cloud::Result<cloud::DocumentSnapshot> &result);

    QPointer<AppServices> services_;
    QPointer<InviteLinkRouter> router_;
    bool active_ = true;
    bool showJoinAlert_ = false;
    QString joinGroupName_;
    QString joinGroupId_;
};

} // namespace quorvina
