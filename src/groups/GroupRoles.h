#pragma once

#include "model/CustomRole.h"
#include "model/GroupChannel.h"
#include "platform/cloud/WriteBatch.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <optional>
#include <utility>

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

// The label of a member's row: "Operator" for the operator; else the name of the stored role
// their `roles` entry names; else that entry itself ("Member" without one), so a deleted
// custom role shows its raw id.
QString roleLabel(const model::GroupChannel &group, const QString &uid);

// Whether a role with this id can still be edited: "Moderator", "Member", or a role the group
// stores in `customRoles`.
bool roleExists(const model::GroupChannel &group, const QString &roleId);

// The one field update each role operation sends to the group document, keyed by segments so
// that an id with a "." stays one key; nothing when the operation writes nothing (an id that is
// no usable path segment among others).
// A new role (CustomRole::create) stored whole under its id.
std::optional<cloud::FieldUpdates> createRoleUpdate(const model::CustomRole &role);
// The edited role stored whole, unless it is gone from the group (see roleExists()).
std::optional<cloud::FieldUpdates> updateRoleUpdate(
    const model::GroupChannel &group, const model::CustomRole &role);
// The stored role removed; the built-in ids are never deleted.
std::optional<cloud::FieldUpdates> deleteRoleUpdate(const QString &roleId);
// The member's entry set to the role id, or removed for "Member".
std::optional<cloud::FieldUpdates> assignRoleUpdate(const QString &uid, const QString &roleId);

// The sort key of the name order that roles and members share: the code points of the
// canonical (NFC) form, compared with no locale rules and no case folding.
QList<uint> nameOrderKey(const QString &name);

// Sorts `items` by `nameOf(item)` in name order, keeping equal names in their order.
template <typename T, typename NameOf> void sortByName(QList<T> &items, NameOf nameOf)
{
    QList<std::pair<QList<uint>, qsizetype>> keys;
    keys.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        keys.append({nameOrderKey(nameOf(items.at(i))), i});
    std::stable_sort(
        keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<T> sorted;
    sorted.reserve(items.size());
    for (const auto &key : std::as_const(keys))
        sorted.append(std::move(items[key.second]));
    items = std::move(sorted);
}

} // namespace quorvina::groups
