#pragma once

#include "friends/GroupListModel.h"
#include "model/GroupChannel.h"
#include "platform/cloud/ListenerRegistration.h"
#include "platform/cloud/Result.h"
#include "platform/cloud/Snapshots.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quorvina {

class AppServices;

namespace groups {

// What the Groups tab keeps: one listener on the groups that list the signed-in user, and the
// tab's create and join. Main thread only. The uid is the one signed in at creation, never
// refreshed; with none nothing is read or written. Writes belong to AppServices' database and
// complete even when the tab is gone.
class GroupsListController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString currentUid READ currentUid CONSTANT)
    Q_PROPERTY(quorvina::friends::GroupListModel *groups READ groups CONSTANT)
    Q_PROPERTY(bool listening READ listening NOTIFY listeningChanged)
    // The last join's result; the result dialog is shown while it is not empty.
    Q_PROPERTY(
        QString statusMessage READ statusMessage WRITE setStatusMessage NOTIFY statusMessageChanged)

public:
    // Over AppServices::current(), as QML makes it.
    explicit GroupsListController(QObject *parent = nullptr);
    explicit GroupsListController(AppServices &services, QObject *parent = nullptr);
    ~GroupsListController() override;

    QString currentUid() const;
    friends::GroupListModel *groups();
    bool listening() const;
    QString statusMessage() const;
    void setStatusMessage(const QString &text);
    std::optional<model::GroupChannel> groupById(const QString &id) const;

    // Opens the membership listener unless one is held or nobody was signed in at creation.
    Q_INVOKABLE void fetchGroups();
    // Creates a group named by the trimmed text; false (nothing written) when nothing is left,
    // so the dialog keeps the text.
    Q_INVOKABLE bool createGroup(const QString &name);
    // Joins the group a link, a bare id or a scanned payload names.
    Q_INVOKABLE void joinGroup(const QString &text);

    // The id a join text names: the trimmed text, or the "id" item of the link it is; not
    // yet checked.
    static QString joinTarget(const QString &text);

signals:
    void listeningChanged();
    void statusMessageChanged();
    // After each delivery of the listener has been applied to `groups`.
    void groupsDelivered();

private:
    void deliver(const cloud::Result<cloud::QuerySnapshot> &result);

    QPointer<AppServices> services_;
    QString currentUid_;
    friends::GroupListModel groups_;
    cloud::ListenerRegistration listener_;
    bool listening_ = false;
    QString statusMessage_;
};

} // namespace groups
} // namespace quorvina
