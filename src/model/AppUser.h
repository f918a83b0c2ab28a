#pragma once

#include "platform/cloud/Snapshots.h"

#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvina::model {

// The document users/<uid>, as every reader decodes it. Nothing encodes an AppUser: the user
// document is written only as field maps, with the keys named here (and those of UserKeys).
struct AppUser {
    enum class CodingKeys {
        id,
        uid,
        username,
        usernameLower,
        avatar,
        bannerURL,
        userDecoration,
        bio,
        customStatus,
        pronouns,
        allowNSFW,
        requireRequestApproval,
        appTheme,
        customGradStart,
        customGradEnd,
        appLanguage,
        summarizeMode,
        aiModel,
        aiApiKey,
        friends,
        friendRequests,
    };
    static QLatin1String key(CodingKeys key);

    std::optional<QString> id; // the document id, never a stored key
    QString uid;
    QString username;
    std::optional<QString> usernameLower;
    std::optional<QString> avatar;
    std::optional<QString> bannerURL;
    std::optional<QString> userDecoration;
    std::optional<QString> bio;
    std::optional<QString> customStatus;
    std::optional<QString> pronouns;
    std::optional<bool> allowNSFW;
    std::optional<bool> requireRequestApproval;
    std::optional<QString> appTheme;
    std::optional<QString> customGradStart;
    std::optional<QString> customGradEnd;
    std::optional<QString> appLanguage;
    std::optional<QString> summarizeMode;
    std::optional<QString> aiModel;
    std::optional<QString> aiApiKey; // left by an earlier version; read, never written
    std::optional<QStringList> friends;
    std::optional<QStringList> friendRequests;

    // Empty when the document is missing or any declared field has the wrong form.
    static std::optional<AppUser> decode(const cloud::DocumentSnapshot &snapshot);
    static std::optional<AppUser> decode(const QString &documentId, const cloud::ValueMap &fields);

    friend bool operator==(const AppUser &, const AppUser &) = default;
};

} // namespace quorvina::model
