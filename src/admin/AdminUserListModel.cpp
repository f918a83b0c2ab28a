/*
 * Shows AdminUser rows to QML, one per user, with the uid as each row's identity. setUsers gets
 * the new rows from the controller and hands them to applyModelRows together with the current
 * ones; countChanged follows when that reports a change. The ban and status roles are computed
 * from the clock on each data() call, so they stay current only as far as rows are drawn again.
 */
#include "admin/AdminUserListModel.h"

#include "friends/RowDiff.h"

#include <QLocale>

namespace quorvina::admin {

namespace {

// Rows with the same uid count as the same row across setUsers calls.
QString rowKey(const AdminUser &user)
{
    return user.id;
}

} // namespace

AdminUserListModel::AdminUserListModel(Clock clock, QObject *parent)
    : QAbstractListModel(parent), clock_(std::move(clock))
{ }

int AdminUserListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(users_.size());
}

QString AdminUserListModel::statusText(const AdminUser &user, const QDateTime &now)
{
    // Strictly after `now`: an end equal to now already reads Active.
    if (user.isBanned(now))
        return tr("Banned until %1").arg(abbreviatedDate(*user.bannedUntil, QLocale()));
    return tr("Active");
}

QVariant AdminUserListModel::data(const QModelIndex &index, int role) const
{
    // Rejects rows out of range and indexes with a parent.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const AdminUser &user = users_[index.row()];
    switch (role) {
    case IdRole:
        return user.id;
    case Qt::DisplayRole:
    case UsernameRole:
        return user.username;
    case EmailRole:
        return user.email.value_or(QString());
    case BannedRole:
        // Asks the clock anew for each role, so one row's banned flag and status text can use
        // different instants.
        return user.isBanned(clock_());
    case StatusTextRole:
        return statusText(user, clock_());
    default:
        return {};
    }
}

QHash<int, QByteArray> AdminUserListModel::roleNames() const
{
    return {{IdRole, "userId"}, {UsernameRole, "username"}, {EmailRole, "email"},
        {BannedRole, "banned"}, {StatusTextRole, "statusText"}};
}

int AdminUserListModel::count() const
{
    return int(users_.size());
}

const QList<AdminUser> &AdminUserListModel::users() const
{
    return users_;
}

void AdminUserListModel::setUsers(const QList<AdminUser> &users)
{
    // Also a row stored the same is drawn again: its ban may have ended since.
    if (friends::detail::applyModelRows(*this, users_, users, rowKey, true))
        emit countChanged();
}

} // namespace quorvina::admin
