#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QString>

namespace quorvina::friends::detail {

// What a list model does for one step of turning its rows into a new list; the model wraps
// each in its begin/end calls.
template <typename T> struct RowSteps {
    virtual ~RowSteps() = default;
    virtual void remove(int first, int last) = 0;
    virtual void insert(int row, const T &value) = 0;
    virtual void move(int from, int to) = 0; // `to` is the row it ends at
    virtual void replace(int row, const T &value) = 0;
};

// Turns `rows` into `next` by the rows that differ, told apart by `key`: removes rows whose key
// is gone, then walks `next` moving, inserting or replacing, then drops what is left over.
// `rows` is read before the first step only, so it may be the list the steps change.
template <typename T, typename Key>
void applyRows(const QList<T> &rows, const QList<T> &next, Key key, RowSteps<T> &steps)
{
    QList<QString> current;
    current.reserve(rows.size());
    for (const T &row : rows)
        current.append(key(row));
    QList<QString> wanted;
    wanted.reserve(next.size());
    for (const T &row : next)
        wanted.append(key(row));

    for (int row = int(current.size()) - 1; row >= 0; --row) {
        if (wanted.contains(current[row]))
            continue;
        int first = row;
        while (first > 0 && !wanted.contains(current[first - 1]))
            --first;
        steps.remove(first, row);
        current.remove(first, row - first + 1);
        row = first;
    }

    for (int row = 0; row < next.size(); ++row) {
        const QString &id = wanted[row];
        if (row < current.size() && current[row] == id) {
            steps.replace(row, next[row]);
            continue;
        }
        const qsizetype from = current.indexOf(id, row);
        if (from >= 0) {
            steps.move(int(from), row);
            current.move(from, row);
            steps.replace(row, next[row]);
        } else {
            steps.insert(row, next[row]);
            current.insert(row, id);
        }
    }
    if (current.size() > next.size())
        steps.remove(int(next.size()), int(current.size()) - 1);
}

// The steps of a list model `Model` that keeps its rows in `rows`, each wrapped in the model's
// begin/end calls (the model names this its friend). A replaced row that compares equal tells
// the views nothing unless `refreshEqual`: a row whose shown state depends on the clock.
template <typename T, typename Model> struct ListModelSteps final : RowSteps<T> {
    ListModelSteps(Model &model, QList<T> &rows, bool refreshEqual = false)
        : model(model), rows(rows), refreshEqual(refreshEqual)
    { }
    void remove(int first, int last) override
    {
        model.beginRemoveRows({}, first, last);
        rows.remove(first, last - first + 1);
        model.endRemoveRows();
    }
    void insert(int row, const T &value) override
    {
        model.beginInsertRows({}, row, row);
        rows.insert(row, value);
        model.endInsertRows();
    }
    void move(int from, int to) override
    {
        // The destination names a position in the list before the move.
        model.beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        rows.move(from, to);
        model.endMoveRows();
    }
    void replace(int row, const T &value) override
    {
        if (!refreshEqual && rows[row] == value)
            return;
        rows[row] = value;
        const QModelIndex at = model.index(row);
        emit model.dataChanged(at, at);
    }

    Model &model;
    QList<T> &rows;
    const bool refreshEqual;
};

// Turns the model's `rows` into `next` (see applyRows); true when the count changed.
template <typename T, typename Model, typename Key>
bool applyModelRows(
    Model &model, QList<T> &rows, const QList<T> &next, Key key, bool refreshEqual = false)
{
    const qsizetype before = rows.size();
    ListModelSteps<T, Model> steps(model, rows, refreshEqual);
    applyRows(rows, next, key, steps);
    return rows.size() != before;
}

} // namespace quorvina::friends::detail
