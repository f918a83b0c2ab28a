#include "friends/UserListModel.h"

namespace quorvina::friends {

UserListModel::UserListModel(QObject *parent) : QAbstractListModel(parent) { }

int UserListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(users_.size());
}

QVariant UserListModel::data(const QModelIndex &, int) const
{
    return {};
}

QHash<int, QByteArray> UserListModel::roleNames() const
{
    return {{IdRole, "userId"}, {UidRole, "uid"}, {UsernameRole, "username"},
        {AvatarRole, "avatar"}, {CustomStatusRole, "customStatus"},
        {DecorationRole, "userDecoration"}};
}

int UserListModel::count() const
{
    return int(users_.size());
}

const QList<model::AppUser> &UserListModel::users() const
{
    return users_;
}

QVariantMap UserListModel::userAt(int) const
{
    return {};
}

void UserListModel::setUsers(const QList<model::AppUser> &) { }

} // namespace quorvina::friends
