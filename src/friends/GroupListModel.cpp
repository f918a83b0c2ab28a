#include "friends/GroupListModel.h"

namespace quorvina::friends {

GroupListModel::GroupListModel(QObject *parent) : QAbstractListModel(parent) { }

int GroupListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(groups_.size());
}

QVariant GroupListModel::data(const QModelIndex &, int) const
{
    return {};
}

QHash<int, QByteArray> GroupListModel::roleNames() const
{
    return {{IdRole, "groupId"}, {NameRole, "name"}, {IconRole, "groupIcon"}};
}

int GroupListModel::count() const
{
    return int(groups_.size());
}

const QList<model::GroupChannel> &GroupListModel::groups() const
{
    return groups_;
}

void GroupListModel::setGroups(const QList<model::GroupChannel> &) { }

} // namespace quorvina::friends
