/*
 * Maps each AppUser::CodingKeys value to its stored field name and decodes a users/<uid> document
 * into an AppUser through one FieldReader. A snapshot that does not exist gives no user; otherwise
 * the document id becomes id, uid and username are required, and every other field is optional.
 * One missing required field, or any field of the wrong type, empties the whole result.
 */
#include "model/AppUser.h"

#include "model/DocumentCoding.h"

namespace quorvina::model {

using K = AppUser::CodingKeys;

QLatin1String AppUser::key(CodingKeys key)
{
    // The names follow the enum's order, since key() indexes by the enumerator's value:
    // CodingKeys::bio is 7 and names[7] is "bio"; a moved or added enumerator needs its name at
    // the same place.
    static constexpr const char *names[] = {"id", "uid", "username", "usernameLower", "avatar",
        "bannerURL", "userDecoration", "bio", "customStatus", "pronouns", "allowNSFW",
        "requireRequestApproval", "appTheme", "customGradStart", "customGradEnd", "appLanguage",
        "summarizeMode", "aiModel", "aiApiKey", "friends", "friendRequests"};
    return QLatin1String(names[static_cast<int>(key)]);
}

std::optional<AppUser> AppUser::decode(const cloud::DocumentSnapshot &snapshot)
{
    if (!snapshot.exists())
        return std::nullopt;
    return decode(snapshot.id(), snapshot.fields());
}

std::optional<AppUser> AppUser::decode(const QString &documentId, const cloud::ValueMap &fields)
{
    coding::FieldReader read(fields);
    AppUser user;
    // Taken from the document id; no field named id is read.
    user.id = documentId;
    user.uid = read.requiredString(key(K::uid));
    user.username = read.requiredString(key(K::username));
    user.usernameLower = read.optionalString(key(K::usernameLower));
    user.avatar = read.optionalString(key(K::avatar));
    user.bannerURL = read.optionalString(key(K::bannerURL));
    user.userDecoration = read.optionalString(key(K::userDecoration));
    user.bio = read.optionalString(key(K::bio));
    user.customStatus = read.optionalString(key(K::customStatus));
    user.pronouns = read.optionalString(key(K::pronouns));
    user.allowNSFW = read.optionalBool(key(K::allowNSFW));
    user.requireRequestApproval = read.optionalBool(key(K::requireRequestApproval));
    user.appTheme = read.optionalString(key(K::appTheme));
    user.customGradStart = read.optionalString(key(K::customGradStart));
    user.customGradEnd = read.optionalString(key(K::customGradEnd));
    user.appLanguage = read.optionalString(key(K::appLanguage));
    user.summarizeMode = read.optionalString(key(K::summarizeMode));
    user.aiModel = read.optionalString(key(K::aiModel));
    user.aiApiKey = read.optionalString(key(K::aiApiKey));
    user.friends = read.optionalStringList(key(K::friends));
    user.friendRequests = read.optionalStringList(key(K::friendRequests));
    // Checked once at the end: after a failure the reader returns defaults, so the partly filled
    // user is discarded here.
    if (!read.ok())
        return std::nullopt;
    return user;
}

} // namespace quorvina::model
