#include "admin/AdminUserListModel.h"

#include "friends/RowDiff.h"

#include <QLocale>

namespace quorvina::admin {

namespace {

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
    return parent.isValid() ? 0 : int(users_.size());
}

QString AdminUserListModel::statusText(const AdminUser &user, const QDateTime &now)
{
    if (user.isBanned(now))
        return tr("Banned until %1").arg(abbreviatedDate(*user.bannedUntil, QLocale()));
    return tr("Active");
}

QVariant AdminUserListModel::data(const QModelIndex &index, int role) const
{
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
    struct Steps : friends::detail::RowSteps<AdminUser> {
        AdminUserListModel &m;
        explicit Steps(AdminUserListModel &model) : m(model) { }
        void remove(int first, int last) override
        {
            m.beginRemoveRows({}, first, last);
            m.users_.remove(first, last - first + 1);
            m.endRemoveRows();
        }
        void insert(int row, const AdminUser &value) override
        {
            m.beginInsertRows({}, row, row);
            m.users_.insert(row, value);
            m.endInsertRows();
        }
        void move(int from, int to) override
        {
            m.beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
            m.users_.move(from, to);
            m.endMoveRows();
        }
        void replace(int row, const AdminUser &value) override
        {
            m.users_[row] = value;
            // Also when the stored row is the same: its ban may have ended since it was drawn.
            const QModelIndex at = m.index(row);
            emit m.dataChanged(at, at);
        }
    };
    const qsizetype before = users_.size();
    Steps steps(*this);
    friends::detail::applyRows(users_, users, rowKey, steps);
    if (users_.size() != before)
        emit countChanged();
}

} // namespace quorvina::admin
