#pragma once

#include "model/AppUser.h"

#include <QObject>
#include <QString>

namespace quorvina::friends {

Q_NAMESPACE

// The signed-in user's relation to a viewed user, read from the viewed user's document only.
enum class FriendshipStatus { none, pending, friends, isSelf };
Q_ENUM_NS(FriendshipStatus)

// First match wins: self, then the viewed user's friends, then their requests.
FriendshipStatus friendshipStatus(const model::AppUser &viewed, const QString &currentUid);

} // namespace quorvina::friends
