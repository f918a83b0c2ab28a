#pragma once

#include "platform/cloud/Value.h"

#include <QHashFunctions>
#include <QLatin1String>
#include <QString>

#include <optional>

namespace quorvina::model {

// One role of a group, stored as the nested map customRoles.<id> of the group document. All
// ten keys are required; the id is stored with the role.
struct CustomRole {
    enum class CodingKeys {
        id,
        name,
        colorHex,
        canKick,
        canManageRoles,
        canDeleteMessages,
        canEditGroupInfo,
        canMuteMembers,
        canInviteUsers,
        canPinMessages,
    };
    static QLatin1String key(CodingKeys key);

    QString id;
    QString name;
    QString colorHex;
    bool canKick = false;
    bool canManageRoles = false;
    bool canDeleteMessages = false;
    bool canEditGroupInfo = false;
    bool canMuteMembers = false;
    bool canInviteUsers = false;
    bool canPinMessages = false;

    // A role made in memory: a new upper-case UUID as id, the name as given, "#808080" and
    // no permissions.
    static CustomRole create(const QString &name);
    // 36 characters, upper-case hexadecimal digits and hyphens (QUuid gives lower case).
    static QString newId();

    static std::optional<CustomRole> decode(const cloud::ValueMap &map);
    cloud::ValueMap encode() const;

    // The role editor notices edits by this: every field, strings compared exactly.
    friend bool operator==(const CustomRole &, const CustomRole &) = default;
};

size_t qHash(const CustomRole &role, size_t seed = 0) noexcept;

} // namespace quorvina::model
