/*
 * Backs the profile screen for one viewed user. fetchUserProfile opens a live listener on that
 * user's document and, in the same call, reads the signed-in user's groups once, keeping those
 * that also list the viewed uid. Every delivery and completion is re-posted through later(), so
 * published fields change only after the handler returns. Each carries a sequence number that is
 * checked against listenerNumber_ or groupsRead_, so results from a replaced listener or an older
 * read are dropped. sendFriendRequest keeps isSendingRequest_ set while an arrayUnion write runs
 * and moves the status to pending on success; QPointer checks keep every callback off a released
 * model.
 */
#include "friends/UserProfileViewModel.h"

#include "app/AppServices.h"
#include "friends/UserListModel.h"
#include "model/GroupChannel.h"
#include "model/StoredDocuments.h"

namespace quorvina::friends {

namespace {

// Each named case returns its case name; none, and any value the switch does not list, falls
// through to "none".
QString statusName(FriendshipStatus status)
{
    switch (status) {
    case FriendshipStatus::pending:
        return QStringLiteral("pending");
    case FriendshipStatus::friends:
        return QStringLiteral("friends");
    case FriendshipStatus::isSelf:
        return QStringLiteral("isSelf");
    case FriendshipStatus::none:
        break;
    }
    return QStringLiteral("none");
}

// Changes of published fields land after the handler that caused them has returned.
template <typename F> void later(QObject *context, F step)
{
    QMetaObject::invokeMethod(context, std::move(step), Qt::QueuedConnection);
}

} // namespace

// The uid is taken once here; when it is empty, fetchUserProfile and sendFriendRequest return at
// once.
UserProfileViewModel::UserProfileViewModel(QObject *parent)
    : QObject(parent), services_(AppServices::current()),
      currentUid_(AppServices::signedInUid(services_))
{ }

UserProfileViewModel::UserProfileViewModel(AppServices &services, QObject *parent)
    : QObject(parent), services_(&services), currentUid_(AppServices::signedInUid(&services))
{ }

UserProfileViewModel::~UserProfileViewModel()
{
    // Removing the listener stops further snapshot deliveries; steps already queued are stopped by
    // their QPointer checks.
    listener_.remove();
}

QString UserProfileViewModel::currentUid() const
{
    return currentUid_;
}
bool UserProfileViewModel::hasUser() const
{
    return user_.has_value();
}
const std::optional<model::AppUser> &UserProfileViewModel::user() const
{
    return user_;
}
QVariantMap UserProfileViewModel::userFields() const
{
    // Without a decoded user QML gets an empty map, so bindings see no keys at all.
    return user_ ? userFieldMap(*user_) : QVariantMap();
}
GroupListModel *UserProfileViewModel::mutualGroups()
{
    return &mutualGroups_;
}
FriendshipStatus UserProfileViewModel::friendshipStatus() const
{
    return friendshipStatus_;
}
QString UserProfileViewModel::friendshipStatusName() const
{
    return statusName(friendshipStatus_);
}
bool UserProfileViewModel::isSendingRequest() const
{
    return isSendingRequest_;
}

void UserProfileViewModel::setResultHold(ResultHold hold)
{
    hold_ = std::move(hold);
}

void UserProfileViewModel::fetchUserProfile(const QString &uid)
{
    // Without a uid or services nothing is fetched, not even the mutual groups.
    if (currentUid_.isEmpty() || !services_)
        return;
    // The old listener goes before the new one is made, so switching profiles never keeps two
    // documents live.
    listener_.remove();
    // For example, a second call makes number 2; a step queued by listener 1 then finds
    // listenerNumber_ at 2 and returns.
    const quint64 number = ++listenerNumber_;
    QPointer<UserProfileViewModel> self(this);
    listener_ = services_->db()
                    .collection(model::collections::users)
                    .document(uid)
                    .addSnapshotListener(
                        this, [self, number](const cloud::Result<cloud::DocumentSnapshot> &result) {
                            // A failed delivery leaves user_ as it was.
                            if (!self || !result.ok())
                                return;
                            // Missing or undecodable: the last state stays.
                            auto user = model::AppUser::decode(*result);
                            if (!user)
                                return;
                            later(self, [self, number, user = std::move(*user)] {
                                // Checked again because the model may have been released or
                                // refetched between the delivery and this queued step.
                                if (!self || number != self->listenerNumber_)
                                    return;
                                self->user_ = user;
                                emit self->userChanged();
                                // The status comes from the user just stored, after userChanged,
                                // so QML sees the user before the relation.
                                self->updateFriendshipStatus(user);
                            });
                        });
    // The groups are read once per fetch, not live; they change only on the next fetchUserProfile.
    fetchMutualGroups(uid);
}

void UserProfileViewModel::fetchMutualGroups(const QString &uid)
{
    // For example, with reads 1 and 2 in flight, read 1 finishing last finds groupsRead_ at 2 and
    // leaves the list alone.
    const quint64 number = ++groupsRead_;
    QPointer<UserProfileViewModel> self(this);
    // The server lists only the caller's own groups, which is what this asks for.
    services_->db()
        .collection(model::collections::groups)
        .whereArrayContains(
            model::GroupChannel::key(model::GroupChannel::CodingKeys::members), currentUid_)
        .get(this, [self, number, uid](const cloud::Result<cloud::QuerySnapshot> &result) {
            // A failed read keeps the list.
            if (!self || !result.ok())
                return;
            QList<model::GroupChannel> mutual;
            // The query filters only on the current uid, so the viewed uid is matched here on the
            // client.
            for (auto &group : model::decodeEach<model::GroupChannel>(result->documents())) {
                if (group.members.contains(uid))
                    mutual.append(std::move(group));
            }
            // This is the step a hold receives; it still posts through later(), so even a held
            // result lands after the caller returns.
            auto apply = [self, number, mutual] {
                if (!self)
                    return;
                later(self, [self, number, mutual] {
                    if (self && number == self->groupsRead_)
                        self->mutualGroups_.setGroups(mutual);
                });
            };
            // With a hold set, the hold decides when, or whether, apply runs.
            if (self->hold_)
                self->hold_(std::move(apply));
            else
                apply();
        });
}

void UserProfileViewModel::updateFriendshipStatus(const model::AppUser &user)
{
    setFriendshipStatus(friends::friendshipStatus(user, currentUid_));
}

void UserProfileViewModel::sendFriendRequest(const QString &targetUid)
{
    // A second tap while a write is in flight is ignored.
    if (isSendingRequest_ || currentUid_.isEmpty() || !services_)
        return;
    setSendingRequest(true);
    QPointer<UserProfileViewModel> self(this);
    // The services own the write, so it completes on the server even when the screen is gone.
    services_->db()
        .collection(model::collections::users)
        .document(targetUid)
        .update(cloud::ValueMap {{model::AppUser::key(model::AppUser::CodingKeys::friendRequests),
                    cloud::FieldValue::arrayUnion({cloud::Value(currentUid_)})}},
            services_, [self](const cloud::Error &error) {
                if (!self)
                    return;
                // Only the success flag is captured, not the error object.
                later(self, [self, sent = error.ok()] {
                    if (!self)
                        return;
                    // The flag clears on success and on failure; only success sets pending, and a
                    // failure keeps the former status.
                    self->setSendingRequest(false);
                    if (sent)
                        self->setFriendshipStatus(FriendshipStatus::pending);
                });
            });
}

void UserProfileViewModel::setFriendshipStatus(FriendshipStatus status)
{
    // Emitting only on change keeps repeated deliveries of the same relation from re-running QML
    // bindings.
    if (status == friendshipStatus_)
        return;
    friendshipStatus_ = status;
    emit friendshipStatusChanged();
}

void UserProfileViewModel::setSendingRequest(bool sending)
{
    if (sending == isSendingRequest_)
        return;
    isSendingRequest_ = sending;
    emit isSendingRequestChanged();
}

} // namespace quorvina::friends
