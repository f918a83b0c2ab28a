#pragma once

#include "model/CustomRole.h"
#include "model/GroupChannel.h"

#include <QList>
#include <QString>

namespace quorvina::groups {

// The ids of the built-in roles; each equals its name.
inline const QString kOperatorRole = QStringLiteral("Operator");
inline const QString kModeratorRole = QStringLiteral("Moderator");
inline const QString kMemberRole = QStringLiteral("Member");

// The built-in role with this id ("Operator", "Moderator"; anything else gives "Member").
model::CustomRole builtInRole(const QString &id);

// The role `uid` has in `group`: the operator's is always the built-in "Operator"; everyone
// else has their `roles` entry ("Member" without one), taken from `customRoles` when stored
// there, else the built-in of that id, else "Member".
model::CustomRole roleFor(const model::GroupChannel &group, const QString &uid);

// The roles a member can be given: Moderator, Member (stored copies when edited), then every
// other stored role by name (exact code point order after canonical normalisation, stable).
QList<model::CustomRole> allRoles(const model::GroupChannel &group);

} // namespace quorvina::groups
