#pragma once

#include "model/Message.h"
#include "platform/cloud/Snapshots.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quorvina::chat {

// The messages of a conversation as its listener last delivered them, in the query's order.
// Each delivery is applied as the rows it inserts, removes, moves or changes, never as a
// reset, so a new message costs O(1) and views keep their scroll position. Documents that do
// not decode are left out.
class MessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by a chat view model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The id of the last row; empty without rows.
    Q_PROPERTY(QString lastMessageId READ lastMessageId NOTIFY lastMessageIdChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1, // "messageId": the document id
        TextRole, // "text"
        SenderIdRole, // "senderId"
        TimestampRole, // "timestamp": QDateTime
    };
    Q_ENUM(Role)

    explicit MessageListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const;
    QString lastMessageId() const;
    // The shown messages, in order.
    QList<model::Message> messages() const;

    // Applies one listener event: its changes in order (the first event carries everything as
    // added).
    void apply(const cloud::QuerySnapshot &snapshot);

signals:
    void countChanged();
    // Also when a change or a move puts another message last without changing the count.
    void lastMessageIdChanged();

private:
    // Rows before the document at `index` of the listener's list.
    qsizetype rowOf(qsizetype index) const;
    void insertDocuments(qsizetype index, const QList<cloud::DocumentSnapshot> &documents);
    void removeDocument(qsizetype index);
    void modifyDocument(qsizetype from, qsizetype to, const cloud::DocumentSnapshot &document);

    // One flag per document of the listener's list: whether it decoded and has a row.
    QList<bool> shown_;
    qsizetype hidden_ = 0;
    QList<model::Message> rows_;
};

} // namespace quorvina::chat
