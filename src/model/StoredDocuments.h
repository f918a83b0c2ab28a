#pragma once

#include "platform/cloud/Snapshots.h"

#include <QLatin1String>
#include <QList>

namespace quorvina::model {

// Where the documents live: users/<uid>, groups/<group id>, and the messages subcollections
// of private_chats/<chat id> and groups/<group id>.
namespace collections {
inline constexpr QLatin1String users("users");
inline constexpr QLatin1String groups("groups");
inline constexpr QLatin1String privateChats("private_chats");
inline constexpr QLatin1String messages("messages");
} // namespace collections

// Keys of users/<uid> that no model type declares; their writers use these names.
namespace userkeys {
inline constexpr QLatin1String email("email");
inline constexpr QLatin1String hasCompletedOnboarding("hasCompletedOnboarding");
inline constexpr QLatin1String createdAt("createdAt");
inline constexpr QLatin1String lastUpdated("lastUpdated");
inline constexpr QLatin1String bannedUntil("bannedUntil");
} // namespace userkeys

// The documents of a query result or collection listener that decode as T, in order; the
// others are skipped without a word.
template <typename T> QList<T> decodeEach(const QList<cloud::DocumentSnapshot> &documents)
{
    QList<T> decoded;
    decoded.reserve(documents.size());
    for (const cloud::DocumentSnapshot &document : documents) {
        if (auto value = T::decode(document))
            decoded.append(std::move(*value));
    }
    return decoded;
}

} // namespace quorvina::model
