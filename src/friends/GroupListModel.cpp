/*
 * Exposes group channels to QML views, one row per group with id, name, icon and member-count
 * roles. setGroups hands the new list to applyModelRows, which edits groups_ through the model's
 * begin/end row calls, so views see moves, inserts and changed rows instead of a reset;
 * countChanged fires only when the row count differs.
 */
#include "friends/GroupListModel.h"

#include "friends/RowDiff.h"

namespace quorvina::friends {

namespace {

// Groups without a document id all share the empty key, so the diff cannot tell them apart.
QString rowKey(const model::GroupChannel &group)
{
    return group.id.value_or(QString());
}

} // namespace

GroupListModel::GroupListModel(QObject *parent) : QAbstractListModel(parent) { }

int GroupListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(groups_.size());
}

QVariant GroupListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const model::GroupChannel &group = groups_[index.row()];
    switch (role) {
    case IdRole:
        return rowKey(group);
    case Qt::DisplayRole:
    case NameRole:
        return group.name;
    case IconRole:
        return group.groupIcon.value_or(QString());
    case MemberCountRole:
        return int(group.members.size());
    default:
        return {};
    }
}

QHash<int, QByteArray> GroupListModel::roleNames() const
{
    return {{IdRole, "groupId"}, {NameRole, "name"}, {IconRole, "groupIcon"},
        {MemberCountRole, "memberCount"}};
}

int GroupListModel::count() const
{
    return int(groups_.size());
}

const QList<model::GroupChannel> &GroupListModel::groups() const
{
    return groups_;
}

void GroupListModel::setGroups(const QList<model::GroupChannel> &groups)
{
    if (detail::applyModelRows(*this, groups_, groups, rowKey))
        emit countChanged();
}

} // namespace quorvina::friends
