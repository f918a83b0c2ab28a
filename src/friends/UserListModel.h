#pragma once

#include "model/AppUser.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>
#include <QVariantMap>

namespace quorvina::friends::detail {
template <typename T, typename Model> struct ListModelSteps;
}

namespace quorvina::friends {

// A list of user documents (friends, requesters), replaced whole by each query result but
// applied as the rows that differ (told apart by document id), so views keep their state.
class UserListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its screen's controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1, // "userId": the document id
        UidRole, // "uid"
        UsernameRole, // "username"
        AvatarRole, // "avatar": "" when absent
        CustomStatusRole, // "customStatus": "" when absent
        DecorationRole, // "userDecoration": "" when absent
        PronounsRole, // "pronouns": "" when absent
    };
    Q_ENUM(Role)

    explicit UserListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const;
    const QList<model::AppUser> &users() const;
    // Row `row`'s document as the field map PrivateChatView takes; empty when out of range.
    Q_INVOKABLE QVariantMap userAt(int row) const;

    void setUsers(const QList<model::AppUser> &users);

signals:
    void countChanged();

private:
    template <typename, typename> friend struct detail::ListModelSteps;
    QList<model::AppUser> users_;
};

// A user's document as the field map QML screens take ("id", "uid", "username" and the present
// ones of "avatar", "bannerURL", "userDecoration", "bio", "customStatus", "pronouns"). Settings
// and the stored AI key stay out: the map is handed to screens.
QVariantMap userFieldMap(const model::AppUser &user);

} // namespace quorvina::friends
