#pragma once

#include "friends/FriendshipStatus.h"
#include "friends/GroupListModel.h"
#include "model/AppUser.h"
#include "platform/cloud/ListenerRegistration.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace quorvina {

class AppServices;

namespace friends {

// The profile screen's model of one viewed user: their live document, the groups both users
// are in, the relation, and the friend request. Main thread only. The current uid is the one
// signed in at creation. Each fetchUserProfile() replaces the listener; releasing the model
// removes it, and no late delivery or completion reaches a released model (a request already
// sent still completes on the server).
class UserProfileViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString currentUid READ currentUid CONSTANT)
    // False until the first delivery that decodes.
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY userChanged)
    // The viewed user's document as fields ("id", "uid", "username", "avatar", "bannerURL",
    // "userDecoration", "bio", "customStatus", "pronouns", ...): absent keys are left out.
    // Also the map PrivateChatView takes.
    Q_PROPERTY(QVariantMap user READ userFields NOTIFY userChanged)
    Q_PROPERTY(quorvina::friends::GroupListModel *mutualGroups READ mutualGroups CONSTANT)
    // The relation by its case name ("none", "pending", "friends", "isSelf"): QML reads enum
    // values only by capitalised names.
    Q_PROPERTY(QString friendshipStatus READ friendshipStatusName NOTIFY friendshipStatusChanged)
    Q_PROPERTY(bool isSendingRequest READ isSendingRequest NOTIFY isSendingRequestChanged)

public:
    // Over AppServices::current(), as QML makes it.
    explicit UserProfileViewModel(QObject *parent = nullptr);
    explicit UserProfileViewModel(AppServices &services, QObject *parent = nullptr);
    ~UserProfileViewModel() override;

    QString currentUid() const;
    bool hasUser() const;
    const std::optional<model::AppUser> &user() const;
    QVariantMap userFields() const;
    GroupListModel *mutualGroups();
    FriendshipStatus friendshipStatus() const;
    QString friendshipStatusName() const;
    bool isSendingRequest() const;

    // (Re)opens the listener on users/<uid> and reads the mutual groups again.
    Q_INVOKABLE void fetchUserProfile(const QString &uid);
    void updateFriendshipStatus(const model::AppUser &user);
    Q_INVOKABLE void sendFriendRequest(const QString &targetUid);

    // Test seam: each mutual-groups result passes through `hold` with the step that applies it,
    // so a test can make an older read finish after a newer one. Unset, results apply at once.
    using ResultHold = std::function<void(std::function<void()> apply)>;
    void setResultHold(ResultHold hold);

signals:
    void userChanged();
    void friendshipStatusChanged();
    void isSendingRequestChanged();

private:
    void fetchMutualGroups(const QString &uid);
    void setFriendshipStatus(FriendshipStatus status);
    void setSendingRequest(bool sending);

    QPointer<AppServices> services_;
    QString currentUid_;
    std::optional<model::AppUser> user_;
    GroupListModel mutualGroups_;
    FriendshipStatus friendshipStatus_ = FriendshipStatus::none;
    bool isSendingRequest_ = false;
    cloud::ListenerRegistration listener_;
    // Numbers of the latest listener and mutual-groups read; anything older is dropped.
    quint64 listenerNumber_ = 0;
    quint64 groupsRead_ = 0;
    ResultHold hold_;
};

} // namespace friends
} // namespace quorvina
