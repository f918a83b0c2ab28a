#include "friends/GroupListModel.h"

#include "friends/RowDiff.h"

namespace quorvina::friends {

namespace {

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
    struct Steps : detail::RowSteps<model::GroupChannel> {
        GroupListModel &m;
        explicit Steps(GroupListModel &model) : m(model) { }
        void remove(int first, int last) override
        {
            m.beginRemoveRows({}, first, last);
            m.groups_.remove(first, last - first + 1);
            m.endRemoveRows();
        }
        void insert(int row, const model::GroupChannel &value) override
        {
            m.beginInsertRows({}, row, row);
            m.groups_.insert(row, value);
            m.endInsertRows();
        }
        void move(int from, int to) override
        {
            // The destination names a position in the list before the move.
            m.beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
            m.groups_.move(from, to);
            m.endMoveRows();
        }
        void replace(int row, const model::GroupChannel &value) override
        {
            if (m.groups_[row] == value)
                return;
            m.groups_[row] = value;
            const QModelIndex at = m.index(row);
            emit m.dataChanged(at, at);
        }
    };
    const qsizetype before = groups_.size();
    Steps steps(*this);
    detail::applyRows(groups_, groups, rowKey, steps);
    if (groups_.size() != before)
        emit countChanged();
}

} // namespace quorvina::friends
