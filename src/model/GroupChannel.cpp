/*
 * Converts a group document to and from its stored field map. decode reads every field through one
 * FieldReader and returns no group if any required key is missing or any value has the wrong type,
 * including one bad entry inside customRoles. encode writes the three required fields directly and
 * adds each optional field only when it is set. Both directions take their key strings from key(),
 * so the stored names and the enum are kept in one place.
 */
#include "model/GroupChannel.h"

#include "model/DocumentCoding.h"

namespace quorvina::model {

using K = GroupChannel::CodingKeys;

QLatin1String GroupChannel::key(CodingKeys key)
{
    // The list is indexed by the enum's integer value, so it must keep the CodingKeys order: "id"
    // is entry 0 and "pendingRequests" entry 8. A new key needs its name at the matching position.
    static constexpr const char *names[] = {"id", "name", "groupIcon", "operatorId", "members",
        "roles", "customRoles", "mutedUsers", "pendingRequests"};
    return QLatin1String(names[static_cast<int>(key)]);
}

std::optional<GroupChannel> GroupChannel::decode(const cloud::DocumentSnapshot &snapshot)
{
    // A missing document gives no group, rather than a group with empty fields.
    if (!snapshot.exists())
        return std::nullopt;
    return decode(snapshot.id(), snapshot.fields());
}

std::optional<GroupChannel> GroupChannel::decode(
    const QString &documentId, const cloud::ValueMap &fields)
{
    coding::FieldReader read(fields);
    GroupChannel group;
    // The id comes from the snapshot and not from the fields, so any stored "id" key is never
    // read.
    group.id = documentId;
    group.name = read.requiredString(key(K::name));
    group.groupIcon = read.optionalString(key(K::groupIcon));
    group.operatorId = read.requiredString(key(K::operatorId));
    group.members = read.requiredStringList(key(K::members));
    group.roles = read.optionalStringMap(key(K::roles));
    group.customRoles
        = read.optionalNestedMap<CustomRole>(key(K::customRoles), &CustomRole::decode);
    group.mutedUsers = read.optionalDateMap(key(K::mutedUsers));
    group.pendingRequests = read.optionalStringList(key(K::pendingRequests));
    if (!read.ok())
        return std::nullopt;
    return group;
}

cloud::ValueMap GroupChannel::encode() const
{
    cloud::ValueMap fields {
        {key(K::name), name},
        {key(K::operatorId), operatorId},
        {key(K::members), coding::stringList(members)},
    };
    coding::putOptional(fields, key(K::groupIcon), groupIcon);
    coding::putOptional(fields, key(K::roles), roles, coding::stringMap);
    // Each role becomes its own field map, nested under its role id. This is the form that
    // optionalNestedMap unpacks again in decode.
    coding::putOptional(
        fields, key(K::customRoles), customRoles, [](const QMap<QString, CustomRole> &roles) {
            cloud::ValueMap map;
            for (auto it = roles.cbegin(); it != roles.cend(); ++it)
                map.insert(it.key(), cloud::Value(it.value().encode()));
            return cloud::Value(map);
        });
    coding::putOptional(fields, key(K::mutedUsers), mutedUsers, coding::dateMap);
    coding::putOptional(fields, key(K::pendingRequests), pendingRequests, coding::stringList);
    return fields;
}

} // namespace quorvina::model
