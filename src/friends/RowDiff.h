#pragma once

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

} // namespace quorvina::friends::detail
