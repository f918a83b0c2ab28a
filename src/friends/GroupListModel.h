#pragma once

#include "model/GroupChannel.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace quorvina::friends::detail {
template <typename T, typename Model> struct ListModelSteps;
}

namespace quorvina::friends {

// Groups as the last read returned them, applied as the rows that differ (by document id).
class GroupListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by a view model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1, // "groupId": the document id
        NameRole, // "name"
        IconRole, // "groupIcon": "" when absent
        MemberCountRole, // "memberCount": entries of `members`
    };
    Q_ENUM(Role)

    explicit GroupListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const;
    const QList<model::GroupChannel> &groups() const;
    void setGroups(const QList<model::GroupChannel> &groups);

signals:
    void countChanged();

private:
    template <typename, typename> friend struct detail::ListModelSteps;
    QList<model::GroupChannel> groups_;
};

} // namespace quorvina::friends
