#pragma once

#include "platform/cloud/Error.h"
#include "platform/cloud/ListenerRegistration.h"
#include "platform/cloud/Paths.h"
#include "platform/cloud/Result.h"
#include "platform/cloud/Snapshots.h"
#include "platform/cloud/Value.h"
#include "platform/cloud/WriteBatch.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace quorvina::cloud {

// Every completion and event runs later on the database's thread, never inside the call that
// started it, and only while `context` (when given) still exists; it is dropped otherwise.
using DocumentCallback = std::function<void(const Result<DocumentSnapshot> &result)>;
using QueryCallback = std::function<void(const Result<QuerySnapshot> &result)>;

class CollectionReference;

// A document by path. An invalid path makes every operation fail with InvalidArgument.
class DocumentReference {
public:
    DocumentReference() = default; // invalid

    QString id() const;
    QString path() const { return path_; }
    bool isValid() const { return error_.ok() && !path_.isEmpty(); }
    Error pathError() const;

    CollectionReference parent() const;
    CollectionReference collection(const QString &id) const;

    void get(QObject *context, DocumentCallback callback) const;

    // Replaces the document (creating it), or with merge, replaces only the given keys and
    // merges nested maps key by key.
    void set(const ValueMap &fields, QObject *context, WriteCallback callback = {}) const;
    void set(
        const ValueMap &fields, bool merge, QObject *context, WriteCallback callback = {}) const;
    // Fails with NotFound when the document is missing. Keys are dotted field paths.
    void update(const ValueMap &fields, QObject *context, WriteCallback callback = {}) const;
    void update(const FieldUpdates &fields, QObject *context, WriteCallback callback = {}) const;
    // No error when the document is missing.
    void remove(QObject *context, WriteCallback callback = {}) const;

    ListenerRegistration addSnapshotListener(QObject *context, DocumentCallback callback) const;

    friend bool operator==(const DocumentReference &a, const DocumentReference &b)
    {
        return a.path_ == b.path_ && a.error_ == b.error_;
    }

private:
    void commitOne(detail::Mutation mutation, QObject *context, WriteCallback callback) const;

    std::weak_ptr<detail::Core> core_;
    QString path_;
    Error error_;
    friend struct detail::Access;
    friend class CollectionReference;
};

// Documents of one collection that match filters, in order, perhaps limited. All filters and
// the order name one field (the server refuses other shapes); a query ordered by a field
// returns only documents that have it.
class Query {
public:
    enum class Operator {
        Equal,
        LessThan,
        LessThanOrEqual,
        GreaterThan,
        GreaterThanOrEqual,
        ArrayContains,
        In,
    };

    Query() = default; // invalid

    Query whereEqualTo(const QString &field, const Value &value) const;
    Query whereLessThan(const QString &field, const Value &value) const;
    Query whereLessThanOrEqualTo(const QString &field, const Value &value) const;
    Query whereGreaterThan(const QString &field, const Value &value) const;
    Query whereGreaterThanOrEqualTo(const QString &field, const Value &value) const;
    Query whereArrayContains(const QString &field, const Value &value) const;
    Query whereIn(const QString &field, const ValueList &values) const;
    Query where(const FieldPath &field, Operator op, const Value &value) const;
    Query orderBy(const QString &field, bool descending = false) const;
    Query orderBy(const FieldPath &field, bool descending = false) const;
    Query limit(int count) const; // 0: no limit

    QString collectionPath() const { return collectionPath_; }

    void get(QObject *context, QueryCallback callback) const;
    ListenerRegistration addSnapshotListener(QObject *context, QueryCallback callback) const;

protected:
    struct Filter {
        FieldPath field;
        Operator op = Operator::Equal;
        Value value;
    };
    struct Order {
        FieldPath field;
        bool descending = false;
    };

    std::weak_ptr<detail::Core> core_;
    QString collectionPath_;
    Error error_;
    QList<Filter> filters_;
    std::optional<Order> order_;
    int limit_ = 0;
    friend struct detail::Access;
};

class CollectionReference : public Query {
public:
    CollectionReference() = default; // invalid

    QString id() const;
    QString path() const { return collectionPath_; }
    bool isValid() const { return error_.ok() && !collectionPath_.isEmpty(); }

    // The parent document of a nested collection; invalid for a top-level one.
    DocumentReference parent() const;
    DocumentReference document(const QString &id) const;
    DocumentReference document() const; // a new generated id

    // Writes the document under a new generated id (failing rather than overwriting) and
    // returns its reference at once.
    DocumentReference add(
        const ValueMap &fields, QObject *context, WriteCallback callback = {}) const;

    friend struct detail::Access;
};

} // namespace quorvina::cloud
