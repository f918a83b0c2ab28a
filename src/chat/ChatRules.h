#pragma once

#include "model/Message.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace quorvina::chat {

// The conversation of two uids: the smaller by code point, "_", the larger. Both participants
// compute the same id.
QString chatRoomId(const QString &uidA, const QString &uidB);

// How many of the newest messages a summary and the automatic rule look at.
inline constexpr int kSummaryWindow = 20;

// The transcript lines of the last kSummaryWindow messages, oldest first: "<label>: <text>",
// the label `me` for `currentUid`'s messages (none when it is empty) and `otherLabel` for every
// other sender.
QStringList summaryLines(const QList<model::Message> &messages, const QString &currentUid,
    const QString &me, const QString &otherLabel);
// The same with each other sender's label given by `labelOf(senderId)`: a group names each.
QStringList summaryLines(const QList<model::Message> &messages, const QString &currentUid,
    const QString &me, const std::function<QString(const QString &senderId)> &labelOf);

// Whether the automatic summary fires now for `mode` ("all", "long"; anything else never).
// "long" fires when the texts of the last kSummaryWindow messages together have more than 150
// user-perceived characters. The group chat applies the same rule.
bool shouldAutoSummarize(
    const QList<model::Message> &messages, const QString &mode, bool hasAutoSummarized);

} // namespace quorvina::chat
