#pragma once

#include "model/CustomRole.h"
#include "platform/cloud/Snapshots.h"

#include <QDateTime>
#include <QLatin1String>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvina::model {

// The document groups/<group id>: written whole once at creation, then changed by field
// updates of single keys and dotted paths.
struct GroupChannel {
    enum class CodingKeys {
        id,
        name,
        groupIcon,
        operatorId,
        members,
        roles,
        customRoles,
        mutedUsers,
        pendingRequests,
    };
    static QLatin1String key(CodingKeys key);

    std::optional<QString> id; // the document id, never a stored key
    QString name;
    std::optional<QString> groupIcon;
    QString operatorId;
    QStringList members;
    std::optional<QMap<QString, QString>> roles; // uid -> role id
    std::optional<QMap<QString, CustomRole>> customRoles; // role id -> role
    std::optional<QMap<QString, QDateTime>> mutedUsers;
    std::optional<QStringList> pendingRequests;

    // One defective custom role fails the whole group.
    static std::optional<GroupChannel> decode(const cloud::DocumentSnapshot &snapshot);
    static std::optional<GroupChannel> decode(
        const QString &documentId, const cloud::ValueMap &fields);
    // The fields of a new document: never `id`; a set empty map or list stays an empty one.
    cloud::ValueMap encode() const;

    friend bool operator==(const GroupChannel &, const GroupChannel &) = default;
};

} // namespace quorvina::model
