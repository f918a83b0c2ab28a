#include "friends/UserProfileViewModel.h"

#include "app/AppServices.h"

namespace quorvina::friends {

UserProfileViewModel::UserProfileViewModel(QObject *parent)
    : QObject(parent), services_(AppServices::current())
{ }

UserProfileViewModel::UserProfileViewModel(AppServices &services, QObject *parent)
    : QObject(parent), services_(&services)
{ }

UserProfileViewModel::~UserProfileViewModel() = default;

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
    return {};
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
    return QStringLiteral("none");
}
bool UserProfileViewModel::isSendingRequest() const
{
    return isSendingRequest_;
}
void UserProfileViewModel::fetchUserProfile(const QString &) { }
void UserProfileViewModel::updateFriendshipStatus(const model::AppUser &) { }
void UserProfileViewModel::sendFriendRequest(const QString &) { }

} // namespace quorvina::friends
