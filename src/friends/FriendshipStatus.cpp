#include "friends/FriendshipStatus.h"

namespace quorvina::friends {

FriendshipStatus friendshipStatus(const model::AppUser &, const QString &)
{
    return FriendshipStatus::none;
}

} // namespace quorvina::friends
