/*
 * Classifies the signed-in user's relation to a viewed user by checking, in order, identity, the
 * viewed user's friends, then their requests.
 */
#include "friends/FriendshipStatus.h"

namespace quorvina::friends {

FriendshipStatus friendshipStatus(const model::AppUser &viewed, const QString &currentUid)
{
    if (viewed.uid == currentUid)
        return FriendshipStatus::isSelf;
    // An absent list matches nobody.
    if (viewed.friends && viewed.friends->contains(currentUid))
        return FriendshipStatus::friends;
    if (viewed.friendRequests && viewed.friendRequests->contains(currentUid))
        return FriendshipStatus::pending;
    return FriendshipStatus::none;
}

} // namespace quorvina::friends
