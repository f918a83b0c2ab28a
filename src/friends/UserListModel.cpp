/*
 * Presents user documents to QML as list rows and as field maps. setUsers diffs the new list
 * against users_ by rowKey through applyModelRows, so views get row-level inserts, moves and
 * changes, and countChanged fires only when the size changes; userAt and userFieldMap turn one row
 * into the map screens take, with optional fields present only when set.
 */
#include "friends/UserListModel.h"

#include "friends/RowDiff.h"

namespace quorvina::friends {

namespace {

QString text(const std::optional<QString> &value)
{
    return value.value_or(QString());
}

// The document id when known, else the uid, so a decoded user without an id still has a distinct
// key.
QString rowKey(const model::AppUser &user)
{
    return user.id.value_or(user.uid);
}

} // namespace

QVariantMap userFieldMap(const model::AppUser &user)
{
    using Key = model::AppUser::CodingKeys;
    QVariantMap fields {
        {QStringLiteral("id"), rowKey(user)},
        {model::AppUser::key(Key::uid), user.uid},
        {model::AppUser::key(Key::username), user.username},
    };
    // Pointers, not copies, into the user's optional fields; each is added under its coding key
    // only when it holds a value, so an absent field leaves no key rather than an empty string.
    const std::pair<Key, const std::optional<QString> *> optional[] = {
        {Key::avatar, &user.avatar},
        {Key::bannerURL, &user.bannerURL},
        {Key::userDecoration, &user.userDecoration},
        {Key::bio, &user.bio},
        {Key::customStatus, &user.customStatus},
        {Key::pronouns, &user.pronouns},
    };
    for (const auto &[key, value] : optional) {
        if (value->has_value())
            fields.insert(model::AppUser::key(key), **value);
    }
    return fields;
}

UserListModel::UserListModel(QObject *parent) : QAbstractListModel(parent) { }

int UserListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(users_.size());
}

QVariant UserListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const model::AppUser &user = users_[index.row()];
    switch (role) {
    case IdRole:
        return rowKey(user);
    case UidRole:
        return user.uid;
    case Qt::DisplayRole:
    case UsernameRole:
        return user.username;
    case AvatarRole:
        return text(user.avatar);
    case CustomStatusRole:
        return text(user.customStatus);
    case DecorationRole:
        return text(user.userDecoration);
    case PronounsRole:
        return text(user.pronouns);
    default:
        return {};
    }
}

QHash<int, QByteArray> UserListModel::roleNames() const
{
    return {{IdRole, "userId"}, {UidRole, "uid"}, {UsernameRole, "username"},
        {AvatarRole, "avatar"}, {CustomStatusRole, "customStatus"},
        {DecorationRole, "userDecoration"}, {PronounsRole, "pronouns"}};
}

int UserListModel::count() const
{
    return int(users_.size());
}

const QList<model::AppUser> &UserListModel::users() const
{
    return users_;
}

QVariantMap UserListModel::userAt(int row) const
{
    // Negative or past-the-end rows give an empty map instead of indexing out of range.
    if (row < 0 || row >= users_.size())
        return {};
    return userFieldMap(users_[row]);
}

void UserListModel::setUsers(const QList<model::AppUser> &users)
{
    if (detail::applyModelRows(*this, users_, users, rowKey))
        emit countChanged();
}

} // namespace quorvina::friends
