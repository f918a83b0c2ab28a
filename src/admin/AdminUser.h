#pragma once

#include "platform/cloud/Snapshots.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace quorvina::admin {

// One row of the user-management dashboard, read from users/<uid>. Every document gives a row:
// a field of the wrong kind reads as absent.
struct AdminUser {
    QString id; // the document id, the user's uid
    QString username; // "Unknown" unless the field holds text
    std::optional<QString> email;
    std::optional<QDateTime> bannedUntil; // only from a stored timestamp; UTC

    static AdminUser decode(const cloud::DocumentSnapshot &document);
    static AdminUser decode(const QString &id, const cloud::ValueMap &fields);

    // Banned while the end date lies strictly after `now`.
    bool isBanned(const QDateTime &now) const;

    friend bool operator==(const AdminUser &, const AdminUser &) = default;
};

// Whether the search field's text finds `user`: no text finds everyone; otherwise the text is
// looked for, ignoring letter case by the rules of `locale`, in the username, then in the uid.
// Nothing is trimmed.
bool matchesSearch(const AdminUser &user, const QString &text, const QLocale &locale);

// A date as "Dec 16, 2026" or its form in `locale`: abbreviated month, day and year, no weekday
// and no time, in local time.
QString abbreviatedDate(const QDateTime &instant, const QLocale &locale);

// The day field of the custom ban: an optional sign, then decimal digits only, within 64 bits.
std::optional<qint64> parseDayCount(const QString &text);

// A ban's length in days is kept to a century either way.
inline constexpr qint64 kMaxBanDays = 36500;

// `now` plus `days` calendar days in local time (the time of day stays across a daylight-saving
// change); `now` itself when the calendar gives no date. `days` must lie within kMaxBanDays.
QDateTime banEndDate(const QDateTime &now, qint64 days);

} // namespace quorvina::admin
