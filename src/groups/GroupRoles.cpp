/*
 * Resolves group roles and builds the field updates that change them. A member's role comes from
 * operatorId, which gives the built-in operator role; otherwise from the roles map, where an
 * absent uid means member. That id is then looked up in customRoles, with built-in moderator and
 * member roles as the fallback. The update builders return nullopt for ids that cannot form a
 * field-path segment, or that target a role they may not touch. Otherwise they return one nested
 * update inside roles or customRoles.
 */
#include "groups/GroupRoles.h"

#include "platform/cloud/Paths.h"

#include <algorithm>

namespace quorvina::groups {

model::CustomRole builtInRole(const QString &id)
{
    model::CustomRole role;
    // Every built-in role is grey; the operator gets every permission, the moderator all but
    // managing roles, editing group info and pinning, and a member may only invite.
    role.colorHex = QStringLiteral("#808080");
    if (id == kOperatorRole) {
        role.id = role.name = kOperatorRole;
        role.canKick = role.canManageRoles = role.canDeleteMessages = role.canEditGroupInfo
            = role.canMuteMembers = role.canInviteUsers = role.canPinMessages = true;
    } else if (id == kModeratorRole) {
        role.id = role.name = kModeratorRole;
        role.canKick = role.canDeleteMessages = role.canMuteMembers = role.canInviteUsers = true;
    } else {
        role.id = role.name = kMemberRole;
        role.canInviteUsers = true;
    }
    return role;
}

namespace {

const model::CustomRole *storedRole(const model::GroupChannel &group, const QString &id)
{
    if (!group.customRoles)
        return nullptr;
    const auto it = group.customRoles->constFind(id);
    // The pointer is into the group's map and stays valid only while that group is alive and
    // unchanged.
    return it == group.customRoles->cend() ? nullptr : &*it;
}

model::CustomRole storedOrBuiltIn(const model::GroupChannel &group, const QString &id)
{
    if (const model::CustomRole *stored = storedRole(group, id))
        return *stored;
    // A stored entry overrides a built-in. An id that is neither stored nor moderator falls back
    // to member: a uid still assigned to a deleted custom role gets member permissions.
    return builtInRole(id == kModeratorRole ? kModeratorRole : kMemberRole);
}

} // namespace

model::CustomRole roleFor(const model::GroupChannel &group, const QString &uid)
{
    // The operator is never looked up in customRoles, so a stored entry under the operator id does
    // not change the operator's powers.
    if (uid == group.operatorId)
        return builtInRole(kOperatorRole);
    const QString id = group.roles ? group.roles->value(uid, kMemberRole) : kMemberRole;
    return storedOrBuiltIn(group, id);
}

QList<model::CustomRole> allRoles(const model::GroupChannel &group)
{
    // Moderator and member always come first, in their stored form where one exists.
    QList<model::CustomRole> roles {
        storedOrBuiltIn(group, kModeratorRole), storedOrBuiltIn(group, kMemberRole)};
    QList<model::CustomRole> custom;
    if (group.customRoles) {
        for (const model::CustomRole &role : *group.customRoles) {
            // Stored moderator and member entries are already at the front, so they are skipped
            // here rather than listed twice.
            if (role.id != kModeratorRole && role.id != kMemberRole)
                custom.append(role);
        }
    }
    sortByName(custom, [](const model::CustomRole &role) { return role.name; });
    return roles + custom;
}

QString roleLabel(const model::GroupChannel &group, const QString &uid)
{
    if (uid == group.operatorId)
        return kOperatorRole;
    const QString id = group.roles ? group.roles->value(uid, kMemberRole) : kMemberRole;
    if (const model::CustomRole *stored = storedRole(group, id))
        return stored->name;
    // An id with no stored role shows as the raw id, such as the moderator id.
    return id;
}

bool roleExists(const model::GroupChannel &group, const QString &roleId)
{
    // The built-in moderator and member roles exist even when customRoles stores nothing for them.
    return roleId == kModeratorRole || roleId == kMemberRole || storedRole(group, roleId);
}

namespace {

// A uid or role id becomes one segment of a field path; one the server could not store as a
// key is refused here, before anything is sent.
bool usableKey(const QString &id)
{
    return cloud::paths::isValidSegment(id);
}

cloud::FieldUpdates one(const QString &map, const QString &key, const cloud::Value &value)
{
    return {{cloud::FieldPath::fromSegments({map, key}), value}};
}

const QString kRoles = model::GroupChannel::key(model::GroupChannel::CodingKeys::roles);
const QString kCustomRoles = model::GroupChannel::key(model::GroupChannel::CodingKeys::customRoles);

} // namespace

std::optional<cloud::FieldUpdates> createRoleUpdate(const model::CustomRole &role)
{
    // The operator role cannot be stored as a custom role.
    if (!usableKey(role.id) || role.id == kOperatorRole)
        return std::nullopt;
    return one(kCustomRoles, role.id, role.encode());
}

std::optional<cloud::FieldUpdates> updateRoleUpdate(
    const model::GroupChannel &group, const model::CustomRole &role)
{
    // Only roles that already resolve, built-in or stored, may be updated; the write then replaces
    // the whole stored role, just as a create does.
    if (!roleExists(group, role.id))
        return std::nullopt;
    return createRoleUpdate(role);
}

std::optional<cloud::FieldUpdates> deleteRoleUpdate(const QString &roleId)
{
    // Built-in roles cannot be deleted; only custom roles can.
    if (roleId == kModeratorRole || roleId == kMemberRole || roleId == kOperatorRole
        || !usableKey(roleId))
        return std::nullopt;
    return one(kCustomRoles, roleId, cloud::FieldValue::deleteField());
}

std::optional<cloud::FieldUpdates> assignRoleUpdate(const QString &uid, const QString &roleId)
{
    if (!usableKey(uid) || !usableKey(roleId) || roleId == kOperatorRole)
        return std::nullopt;
    // Member is the default, so assigning it deletes the uid's entry instead of storing it.
    if (roleId == kMemberRole)
        return one(kRoles, uid, cloud::FieldValue::deleteField());
    return one(kRoles, uid, roleId);
}

// Normalising first makes composed and decomposed spellings of the same name give the same key.
QList<uint> nameOrderKey(const QString &name)
{
    // UTF-32 compares by code point; UTF-16 would not above U+FFFF.
    return name.normalized(QString::NormalizationForm_C).toUcs4();
}

} // namespace quorvina::groups
