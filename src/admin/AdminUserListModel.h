#pragma once

#include "admin/AdminUser.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quorvina::friends::detail {
template <typename T, typename Model> struct ListModelSteps;
}

namespace quorvina::admin {

// The dashboard's shown rows, replaced whole by each new list but applied as the rows that
// differ (told apart by uid), so the rows keep their scroll state. Whether a row is banned is
// decided each time it is asked, against the clock.
class AdminUserListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the dashboard's controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1, // "userId"
        UsernameRole, // "username"
        EmailRole, // "email": "" when absent
        BannedRole, // "banned"
        StatusTextRole, // "statusText": "Banned until <date>" or "Active"
    };
    Q_ENUM(Role)

    using Clock = std::function<QDateTime()>;

    explicit AdminUserListModel(Clock clock, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const;
    const QList<AdminUser> &users() const;
    void setUsers(const QList<AdminUser> &users);

    // The badge of a user at `now`, in the default locale.
    static QString statusText(const AdminUser &user, const QDateTime &now);

signals:
    void countChanged();

private:
    template <typename, typename> friend struct friends::detail::ListModelSteps;
    Clock clock_;
    QList<AdminUser> users_;
};

} // namespace quorvina::admin
