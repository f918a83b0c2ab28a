/*
 * Converts a message document to and from its stored field map. decode fills a Message from one
 * FieldReader: four required fields and five optional ones. It returns no message if any required
 * key is missing or any value has the wrong type. encode writes the four required fields, with the
 * timestamp in the shared date form, and adds an optional key only for a set value. Booleans and
 * strings are stored as plain values, and the list goes through the coding helper.
 */
#include "model/Message.h"

#include "model/DocumentCoding.h"

namespace quorvina::model {

using K = Message::CodingKeys;

QLatin1String Message::key(CodingKeys key)
{
    // The list is indexed by the CodingKeys value, so its order must match the enum. "id" comes
    // first even though it is never a stored key.
    static constexpr const char *names[] = {"id", "chatRoomId", "text", "senderId", "timestamp",
        "imageBase64", "fileURL", "isRead", "isNSFW", "deletedForUsers"};
    return QLatin1String(names[static_cast<int>(key)]);
}

std::optional<Message> Message::decode(const cloud::DocumentSnapshot &snapshot)
{
    if (!snapshot.exists())
        return std::nullopt;
    return decode(snapshot.id(), snapshot.fields());
}

std::optional<Message> Message::decode(const QString &documentId, const cloud::ValueMap &fields)
{
    coding::FieldReader read(fields);
    Message message;
    message.id = documentId;
    message.chatRoomId = read.requiredString(key(K::chatRoomId));
    message.text = read.requiredString(key(K::text));
    message.senderId = read.requiredString(key(K::senderId));
    message.timestamp = read.requiredDate(key(K::timestamp));
    message.imageBase64 = read.optionalString(key(K::imageBase64));
    message.fileURL = read.optionalString(key(K::fileURL));
    message.isRead = read.optionalBool(key(K::isRead));
    message.isNSFW = read.optionalBool(key(K::isNSFW));
    message.deletedForUsers = read.optionalStringList(key(K::deletedForUsers));
    if (!read.ok())
        return std::nullopt;
    return message;
}

cloud::ValueMap Message::encode() const
{
    cloud::ValueMap fields {
        {key(K::chatRoomId), chatRoomId},
        {key(K::text), text},
        {key(K::senderId), senderId},
        {key(K::timestamp), coding::date(timestamp)},
    };
    coding::putOptional(fields, key(K::imageBase64), imageBase64);
    coding::putOptional(fields, key(K::fileURL), fileURL);
    coding::putOptional(fields, key(K::isRead), isRead);
    coding::putOptional(fields, key(K::isNSFW), isNSFW);
    coding::putOptional(fields, key(K::deletedForUsers), deletedForUsers, coding::stringList);
    return fields;
}

} // namespace quorvina::model
