#pragma once

#include "friends/UserListModel.h"
#include "platform/cloud/ListenerRegistration.h"
#include "platform/cloud/Result.h"
#include "platform/cloud/Snapshots.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quorvina {

class AppServices;

namespace friends {

// What the Direct Messages tab keeps: one listener on the signed-in user's own document, the
// friends and requesters it names (re-read by query at every delivery), and the friendship
// writes of the tab. Main thread only. The uid is the one signed in at creation, never
// refreshed. A query result applies only if it answers the latest delivery of its list.
// Writes belong to AppServices' database and complete even when the tab is gone.
class DirectMessagesController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString currentUid READ currentUid CONSTANT)
    Q_PROPERTY(quorvina::friends::UserListModel *friends READ friends CONSTANT)
    Q_PROPERTY(quorvina::friends::UserListModel *friendRequests READ friendRequests CONSTANT)
    Q_PROPERTY(bool listening READ listening NOTIFY listeningChanged)

public:
    // Over AppServices::current(), as QML makes it.
    explicit DirectMessagesController(QObject *parent = nullptr);
    explicit DirectMessagesController(AppServices &services, QObject *parent = nullptr);
    ~DirectMessagesController() override;

    QString currentUid() const;
    UserListModel *friends();
    UserListModel *friendRequests();
    bool listening() const;

    // Opens the listener unless one is held or nobody was signed in at creation.
    Q_INVOKABLE void listenToCurrentUser();
    // Deletes the messages of the conversation with each friend at these rows of `friends`.
    Q_INVOKABLE void deleteChatHistory(const QList<int> &rows);
    Q_INVOKABLE void acceptFriendRequest(const QString &requesterUid);
    // Ends the friendship, both sides, with each friend at these rows, in one batch.
    Q_INVOKABLE void removeFriend(const QList<int> &rows);

    // Test seam: each query result passes through `hold` with the list it is for and the step
    // that applies it, so a test can make an older result arrive after a newer one. Unset,
    // results apply at once. The step checks the delivery number itself.
    enum class List { friends, friendRequests };
    using ResultHold = std::function<void(List list, std::function<void()> apply)>;
    void setResultHold(ResultHold hold);

signals:
    void listeningChanged();

private:
    void deliver(const cloud::Result<cloud::DocumentSnapshot> &result);
    void fetchUsers(List list, const QStringList &uids);
    UserListModel &model(List list);
    quint64 &delivery(List list);

    QPointer<AppServices> services_;
    QString currentUid_;
    UserListModel friends_;
    UserListModel friendRequests_;
    cloud::ListenerRegistration listener_;
    bool listening_ = false;
    // Numbers of the latest delivery per list; a result for an older one is dropped.
    quint64 friendsDelivery_ = 0;
    quint64 requestsDelivery_ = 0;
    ResultHold hold_;
};

} // namespace friends
} // namespace quorvina
