#include "admin/AdminUser.h"

#include "model/StoredDocuments.h"

#include <QRegularExpression>

namespace quorvina::admin {

namespace {

// Lower-cases by the locale's rules (a Turkish dotted capital I, say), then folds what is left,
// so both sides of a search compare without letter case.
QString folded(const QString &text, const QLocale &locale)
{
    return locale.toLower(text).toCaseFolded();
}

} // namespace

AdminUser AdminUser::decode(const cloud::DocumentSnapshot &document)
{
    return decode(document.id(), document.fields());
}

AdminUser AdminUser::decode(const QString &id, const cloud::ValueMap &fields)
{
    AdminUser user;
    user.id = id;
    user.username
        = fields.value(QStringLiteral("username")).toString().value_or(QStringLiteral("Unknown"));
    user.email = fields.value(model::userkeys::email).toString();
    if (const auto until = fields.value(model::userkeys::bannedUntil).toTimestamp())
        user.bannedUntil = until->toDateTime();
    return user;
}

bool AdminUser::isBanned(const QDateTime &now) const
{
    return bannedUntil && *bannedUntil > now;
}

bool matchesSearch(const AdminUser &user, const QString &text, const QLocale &locale)
{
    if (text.isEmpty())
        return true;
    const QString wanted = folded(text, locale);
    return folded(user.username, locale).contains(wanted)
        || folded(user.id, locale).contains(wanted);
}

QString abbreviatedDate(const QDateTime &instant, const QLocale &locale)
{
    // Qt has no date skeletons: the locale's long date loses its weekday and shortens its
    // month, which keeps the locale's own order and separators.
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("[,، ]*dddd[,، ]*"));
    const QRegularExpressionMatch match = weekday.match(format);
    if (match.hasMatch()) {
        const bool atEdge = match.capturedStart() == 0 || match.capturedEnd() == format.size();
        format.replace(match.capturedStart(), match.capturedLength(),
            atEdge ? QString() : QStringLiteral(" "));
    }
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(instant.toLocalTime().date(), format.trimmed());
}

std::optional<qint64> parseDayCount(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    // toLongLong refuses what lies outside the 64-bit range.
    const qint64 days = QStringView(text).mid(text.startsWith(u'+') ? 1 : 0).toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return days;
}

QDateTime banEndDate(const QDateTime &now, qint64 days)
{
    const QDateTime end = now.toLocalTime().addDays(days);
    return end.isValid() ? end : now;
}

} // namespace quorvina::admin
