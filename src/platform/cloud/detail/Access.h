#pragma once

#include "platform/cloud/DocumentDatabase.h"
#include "platform/cloud/ListenerRegistration.h"
#include "platform/cloud/References.h"
#include "platform/cloud/Snapshots.h"
#include "platform/cloud/WriteBatch.h"

#include <atomic>
#include <memory>

namespace quorvina::cloud::detail {

class Core;

// Shared by a registration and the deliveries of its listener; read on the delivering thread.
struct ListenerToken {
    std::atomic<bool> active {true};
    int targetId = 0;
};

// The library's own view of the public types' insides.
struct Access {
    // The auth and presence clients share the database's connection and its lifetime.
    static const std::shared_ptr<Core> &core(const DocumentDatabase &db) { return db.core_; }
    static DocumentReference document(std::weak_ptr<Core> core, const QString &path, Error error);
    static CollectionReference collection(
        std::weak_ptr<Core> core, const QString &path, Error error);
    static const std::weak_ptr<Core> &core(const DocumentReference &r) { return r.core_; }
    static const std::weak_ptr<Core> &core(const Query &q) { return q.core_; }
    static const Error &error(const DocumentReference &r) { return r.error_; }
    static const Error &error(const Query &q) { return q.error_; }

    struct SnapshotFields {
        QString path;
        bool exists = false;
        ValueMap fields;
        Timestamp createTime;
        Timestamp updateTime;
        std::weak_ptr<Core> core;
    };
    static DocumentSnapshot snapshot(SnapshotFields fields);
    static QuerySnapshot querySnapshot(
        QList<DocumentSnapshot> documents, QList<DocumentChange> changes);

    static ListenerRegistration registration(
        std::weak_ptr<Core> core, std::shared_ptr<ListenerToken> token);

    static WriteBatch batch(std::weak_ptr<Core> core);
    // `error` (when set) fails the batch's commit.
    static void append(WriteBatch &b, Mutation mutation, const Error &error);
    static const Error &error(const WriteBatch &b) { return b.error_; }

    // Query's insides for the codec.
    using Filter = Query::Filter;
    using Order = Query::Order;
    static const QList<Filter> &filters(const Query &q) { return q.filters_; }
    static const std::optional<Order> &order(const Query &q) { return q.order_; }
    static int limit(const Query &q) { return q.limit_; }
};

} // namespace quorvina::cloud::detail
