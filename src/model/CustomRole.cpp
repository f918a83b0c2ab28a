/*
 * Names, creates, decodes, encodes and hashes one group role. create gives a fresh id from newId,
 * the given name, a default colour and every permission false. decode requires all ten keys with
 * the right types and rejects the role otherwise; encode writes the same ten keys, the id among
 * them. The hash covers the same fields that operator== compares.
 */
#include "model/CustomRole.h"

#include "model/DocumentCoding.h"

#include <QUuid>

namespace quorvina::model {

using K = CustomRole::CodingKeys;

QLatin1String CustomRole::key(CodingKeys key)
{
    // Same order as CodingKeys, as key() indexes by the enumerator's value: CodingKeys::colorHex
    // is 2 and names[2] is "colorHex".
    static constexpr const char *names[]
        = {"id", "name", "colorHex", "canKick", "canManageRoles", "canDeleteMessages",
            "canEditGroupInfo", "canMuteMembers", "canInviteUsers", "canPinMessages"};
    return QLatin1String(names[static_cast<int>(key)]);
}

QString CustomRole::newId()
{
    // QUuid text without braces is 36 characters; toUpper turns its hexadecimal letters upper
    // case.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

CustomRole CustomRole::create(const QString &name)
{
    CustomRole role;
    role.id = newId();
    role.name = name;
    // The permission flags keep their false defaults.
    role.colorHex = QStringLiteral("#808080");
    return role;
}

std::optional<CustomRole> CustomRole::decode(const cloud::ValueMap &map)
{
    coding::FieldReader read(map);
    CustomRole role;
    role.id = read.requiredString(key(K::id));
    role.name = read.requiredString(key(K::name));
    role.colorHex = read.requiredString(key(K::colorHex));
    role.canKick = read.requiredBool(key(K::canKick));
    role.canManageRoles = read.requiredBool(key(K::canManageRoles));
    role.canDeleteMessages = read.requiredBool(key(K::canDeleteMessages));
    role.canEditGroupInfo = read.requiredBool(key(K::canEditGroupInfo));
    role.canMuteMembers = read.requiredBool(key(K::canMuteMembers));
    role.canInviteUsers = read.requiredBool(key(K::canInviteUsers));
    role.canPinMessages = read.requiredBool(key(K::canPinMessages));
    // Any missing key or wrong type rejects the role as a whole.
    if (!read.ok())
        return std::nullopt;
    return role;
}

cloud::ValueMap CustomRole::encode() const
{
    return {
        {key(K::id), id},
        {key(K::name), name},
        {key(K::colorHex), colorHex},
        {key(K::canKick), canKick},
        {key(K::canManageRoles), canManageRoles},
        {key(K::canDeleteMessages), canDeleteMessages},
        {key(K::canEditGroupInfo), canEditGroupInfo},
        {key(K::canMuteMembers), canMuteMembers},
        {key(K::canInviteUsers), canInviteUsers},
        {key(K::canPinMessages), canPinMessages},
    };
}

size_t qHash(const CustomRole &role, size_t seed) noexcept
{
    // Hashes exactly the fields operator== compares, so equal roles hash alike in a QHash or QSet.
    return qHashMulti(seed, role.id, role.name, role.colorHex, role.canKick, role.canManageRoles,
        role.canDeleteMessages, role.canEditGroupInfo, role.canMuteMembers, role.canInviteUsers,
        role.canPinMessages);
}

} // namespace quorvina::model
