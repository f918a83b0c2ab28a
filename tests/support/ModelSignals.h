/*
 * Each entry is recorded through a connection that uses the model as context, so the connections
 * end with the model. This ModelSignals must outlive the model, since the lambdas write through
 * this.
 */
#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QStringList>

namespace quorvina::test {

// Every change a model announced, in order, as text: "insert 2-2", "remove 0-0",
// "move 0->3", "change 1", "reset".
struct ModelSignals {
    QStringList seen;
    void watch(QAbstractItemModel *model)
    {
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
            [this](const QModelIndex &, int first, int last) {
                // Only the first and last rows are kept and the parent index is ignored, so
                // insertions under different parents read alike.
                seen << QStringLiteral("insert %1-%2").arg(first).arg(last);
            });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, model,
            [this](const QModelIndex &, int first, int last) {
                seen << QStringLiteral("remove %1-%2").arg(first).arg(last);
            });
        QObject::connect(model, &QAbstractItemModel::rowsMoved, model,
            [this](const QModelIndex &, int first, int, const QModelIndex &, int row) {
                // Only the first moved row and the destination row are kept; the last moved row
                // and both parents are dropped.
                seen << QStringLiteral("move %1->%2").arg(first).arg(row);
            });
        QObject::connect(model, &QAbstractItemModel::dataChanged, model,
            [this](const QModelIndex &from, const QModelIndex &) {
                // Only the top-left row is kept, so a change spanning rows 1 to 3 reads as "change
                // 1".
                seen << QStringLiteral("change %1").arg(from.row());
            });
        QObject::connect(model, &QAbstractItemModel::modelReset, model,
            [this] { seen << QStringLiteral("reset"); });
    }
};

} // namespace quorvina::test
