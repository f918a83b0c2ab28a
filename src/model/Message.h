#pragma once

#include "platform/cloud/Snapshots.h"

#include <QDateTime>
#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvina::model {

// A document of private_chats/<chat id>/messages or groups/<group id>/messages. Written whole
// as a new document; the five optional fields are declared but no feature sets them.
struct Message {
    enum class CodingKeys {
        id,
        chatRoomId,
        text,
        senderId,
        timestamp,
        imageBase64,
        fileURL,
        isRead,
        isNSFW,
        deletedForUsers,
    };
    static QLatin1String key(CodingKeys key);

    std::optional<QString> id; // the document id, never a stored key
    QString chatRoomId;
    QString text;
    QString senderId;
    QDateTime timestamp; // the sender's clock when the message was built
    std::optional<QString> imageBase64;
    std::optional<QString> fileURL;
    std::optional<bool> isRead;
    std::optional<bool> isNSFW;
    std::optional<QStringList> deletedForUsers;

    static std::optional<Message> decode(const cloud::DocumentSnapshot &snapshot);
    static std::optional<Message> decode(const QString &documentId, const cloud::ValueMap &fields);
    // The fields of a new document: never `id`, never a key for an unset optional.
    cloud::ValueMap encode() const;

    friend bool operator==(const Message &, const Message &) = default;
};

} // namespace quorvina::model
