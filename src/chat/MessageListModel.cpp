/*
 * Keeps rows_ in step with the listener's document list through shown_, which has one flag per
 * listener document, and hidden_, the count of false flags, so that rowOf can map a listener index
 * to a row. apply checks each change of an event, groups adjacent additions, and hands them to
 * insertDocuments, removeDocument or modifyDocument. Each of these updates shown_ first and then
 * changes rows_ between the matching begin and end calls. count and lastMessageId are compared
 * once around the whole event, so each notifies at most once per event.
 */
#include "chat/MessageListModel.h"

#include <QDateTime>

#include <algorithm>

namespace quorvina::chat {

MessageListModel::MessageListModel(QObject *parent) : QAbstractListModel(parent) { }

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    // An out-of-range or foreign index gives an invalid variant instead of reading past rows_.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const model::Message &m = rows_[index.row()];
    switch (role) {
    case IdRole:
        // A message without an id reads as an empty string.
        return m.id.value_or(QString());
    case Qt::DisplayRole:
    case TextRole:
        return m.text;
    case SenderIdRole:
        return m.senderId;
    case TimestampRole:
        return m.timestamp;
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    return {
        {IdRole, "messageId"},
        {TextRole, "text"},
        {SenderIdRole, "senderId"},
        {TimestampRole, "timestamp"},
    };
}

int MessageListModel::count() const
{
    return int(rows_.size());
}

QString MessageListModel::lastMessageId() const
{
    return rows_.isEmpty() ? QString() : rows_.last().id.value_or(QString());
}

QList<model::Message> MessageListModel::messages() const
{
    return rows_;
}

qsizetype MessageListModel::rowOf(qsizetype index) const
{
    // Every document shows, so the listener index and the row are the same and no scan is needed.
    if (hidden_ == 0)
        return index;
    // The end position comes from the counter without a scan. Example: with shown_ [true, false,
    // true] and hidden_ 1, rowOf(3) is 3 - 1 = 2, and rowOf(2) counts one true before it, giving
    // 1.
    if (index == shown_.size())
        return shown_.size() - hidden_;
    return std::count(shown_.cbegin(), shown_.cbegin() + index, true);
}

void MessageListModel::insertDocuments(
    qsizetype index, const QList<cloud::DocumentSnapshot> &documents)
{
    // Computed before shown_ changes, so it counts only the documents already before `index`.
    const qsizetype row = rowOf(index);
    // Into an empty list the decoded rows go as they are, with room for the messages to come:
    // a copy of a long history would touch as much fresh memory again.
    const bool whole = rows_.isEmpty();
    QList<model::Message> decoded;
    // Example: 100 documents going into an empty list reserve room for 125.
    decoded.reserve(whole ? documents.size() + documents.size() / 4 : documents.size());
    QList<bool> flags;
    flags.reserve(documents.size());
    for (const auto &document : documents) {
        auto message = model::Message::decode(document);
        flags.append(message.has_value());
        if (message)
            decoded.append(std::move(*message));
    }
    // The flags go in even when nothing decoded, so later listener indexes stay aligned with
    // shown_.
    shown_.insert(index, flags.size(), false);
    std::copy(flags.cbegin(), flags.cend(), shown_.begin() + index);
    hidden_ += flags.size() - decoded.size();
    // Only undecodable documents arrived: no rows change, so views are told nothing.
    if (decoded.isEmpty())
        return;
    // For 3 messages at row 4, the new rows are 4 to 6.
    beginInsertRows({}, int(row), int(row + decoded.size() - 1));
    // With rows_ empty, no shown flag precedes the index, so row is 0 here.
    if (whole) {
        rows_ = std::move(decoded);
    } else if (row == rows_.size()) {
        rows_.append(std::move(decoded));
    } else {
        // Default messages open the gap so the decoded ones can be moved in rather than copied.
        rows_.insert(row, decoded.size(), model::Message());
        std::move(decoded.begin(), decoded.end(), rows_.begin() + row);
    }
    endInsertRows();
}

void MessageListModel::removeDocument(qsizetype index)
{
    // Both are read before the flag is removed, so row is the removed document's own row.
    const bool wasShown = shown_[index];
    const qsizetype row = rowOf(index);
    shown_.removeAt(index);
    // A hidden document has no row, so only the counter changes and views see nothing.
    if (!wasShown) {
        --hidden_;
        return;
    }
    beginRemoveRows({}, int(row), int(row));
    rows_.removeAt(row);
    endRemoveRows();
}

void MessageListModel::modifyDocument(
    qsizetype from, qsizetype to, const cloud::DocumentSnapshot &document)
{
    auto message = model::Message::decode(document);
    const bool wasShown = shown_[from];
    // The document is hidden before and after the change, so only its flag moves.
    if (!wasShown && !message) {
        shown_.move(from, to);
        return;
    }
    // Going from shown to hidden or back is a removal plus an insertion rather than a move, and
    // `to` then counts in the list without the document.
    if (wasShown != message.has_value()) {
        removeDocument(from);
        insertDocuments(to, {document});
        return;
    }
    const qsizetype oldRow = rowOf(from);
    shown_.removeAt(from);
    // Taken with the flag removed, so newRow is the row after the move; the removed flag was true,
    // so hidden_ still holds.
    const qsizetype newRow = rowOf(to);
    shown_.insert(to, true);
    // Example: row 2 moving to row 5 is named with destination 6, while a move to row 0 keeps
    // destination 0.
    if (newRow != oldRow) {
        // beginMoveRows names the destination as a position in the list before the move.
        beginMoveRows({}, int(oldRow), int(oldRow), {}, int(newRow > oldRow ? newRow + 1 : newRow));
        rows_.move(oldRow, newRow);
        endMoveRows();
    }
    // A pure move with unchanged content emits no dataChanged.
    if (rows_[newRow] != *message) {
        rows_[newRow] = std::move(*message);
        const QModelIndex changed = index(int(newRow));
        emit dataChanged(changed, changed);
    }
}

void MessageListModel::apply(const cloud::QuerySnapshot &snapshot)
{
    const qsizetype countBefore = rows_.size();
    const QString lastBefore = lastMessageId();
    const auto &changes = snapshot.documentChanges();
    for (qsizetype i = 0; i < changes.size();) {
        const cloud::DocumentChange &change = changes[i];
        const qsizetype size = shown_.size();
        // An addition may land at the end (index equal to size), a removal needs an existing old
        // index, and a modification needs both indexes inside the current list.
        const bool fits = change.type == cloud::DocumentChange::Type::Added
            ? change.newIndex >= 0 && change.newIndex <= size
            : change.oldIndex >= 0 && change.oldIndex < size
                && (change.type == cloud::DocumentChange::Type::Removed
                    || (change.newIndex >= 0 && change.newIndex < size));
        if (!fits) {
            ++i; // not from a listener of this list; nothing sensible to apply
            continue;
        }
        switch (change.type) {
        case cloud::DocumentChange::Type::Added: {
            // A run of adjacent additions (the whole first event, or a burst) is one insertion.
            QList<cloud::DocumentSnapshot> run {change.document};
            qsizetype next = i + 1;
            // Example: additions at 5, 6 and 7 become one insertion of three at 5, and a following
            // one at 9 starts a new run.
            while (next < changes.size() && changes[next].type == cloud::DocumentChange::Type::Added
                && changes[next].newIndex == change.newIndex + run.size()) {
                run.append(changes[next].document);
                ++next;
            }
            insertDocuments(change.newIndex, run);
            // The loop resumes after the run, so no member of it is applied twice.
            i = next;
            continue;
        }
        case cloud::DocumentChange::Type::Removed:
            removeDocument(change.oldIndex);
            break;
        case cloud::DocumentChange::Type::Modified:
            modifyDocument(change.oldIndex, change.newIndex, change.document);
            break;
        }
        ++i;
    }
    // Compared with the state before the event, so an insertion and a removal in the same event
    // emit no countChanged.
    if (rows_.size() != countBefore)
        emit countChanged();
    // This also catches a modification or move that puts another message last.
    if (lastMessageId() != lastBefore)
        emit lastMessageIdChanged();
}

} // namespace quorvina::chat
