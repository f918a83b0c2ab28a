#include "groups/GroupRoles.h"

#include <algorithm>

namespace quorvina::groups {

model::CustomRole builtInRole(const QString &id)
{
    model::CustomRole role;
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
    return it == group.customRoles->cend() ? nullptr : &*it;
}

model::CustomRole storedOrBuiltIn(const model::GroupChannel &group, const QString &id)
{
    if (const model::CustomRole *stored = storedRole(group, id))
        return *stored;
    return builtInRole(id == kModeratorRole ? kModeratorRole : kMemberRole);
}

} // namespace

model::CustomRole roleFor(const model::GroupChannel &group, const QString &uid)
{
    if (uid == group.operatorId)
        return builtInRole(kOperatorRole);
    const QString id = group.roles ? group.roles->value(uid, kMemberRole) : kMemberRole;
    return storedOrBuiltIn(group, id);
}

QList<model::CustomRole> allRoles(const model::GroupChannel &group)
{
    QList<model::CustomRole> roles {
        storedOrBuiltIn(group, kModeratorRole), storedOrBuiltIn(group, kMemberRole)};
    QList<model::CustomRole> custom;
    if (group.customRoles) {
        for (const model::CustomRole &role : *group.customRoles) {
            if (role.id != kModeratorRole && role.id != kMemberRole)
                custom.append(role);
        }
    }
    // Code point order of the NFC forms: UTF-32 compares by code point, UTF-16 would not.
    std::stable_sort(custom.begin(), custom.end(), [](const auto &a, const auto &b) {
        return a.name.normalized(QString::NormalizationForm_C).toUcs4()
            < b.name.normalized(QString::NormalizationForm_C).toUcs4();
    });
    return roles + custom;
}

} // namespace quorvina::groups
