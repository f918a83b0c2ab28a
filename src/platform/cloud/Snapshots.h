#pragma once

#include "platform/cloud/Paths.h"
#include "platform/cloud/Value.h"

#include <QList>

#include <memory>
#include <optional>

namespace quorvina::cloud {

class DocumentReference;
namespace detail {
class Core;
struct Access;
} // namespace detail

// A document as read at one moment; exists() is false for a document that is not there.
class DocumentSnapshot {
public:
    DocumentSnapshot(); // no document, no path

    QString id() const;
    QString path() const; // "users/abc"
    bool exists() const;
    const ValueMap &fields() const;

    // The value at a dotted path ("roles.abc"); null when missing (contains() tells apart).
    Value value(const QString &dottedPath) const;
    Value value(const FieldPath &field) const;
    bool contains(const QString &dottedPath) const;
    bool contains(const FieldPath &field) const;

    std::optional<Timestamp> createTime() const;
    std::optional<Timestamp> updateTime() const;

    DocumentReference reference() const;

private:
    struct Data;
    std::shared_ptr<const Data> d_;
    friend struct detail::Access;
};

struct DocumentChange {
    enum class Type { Added, Modified, Removed };
    Type type = Type::Added;
    DocumentSnapshot document; // for Removed, the document as last seen
    // Applying the changes in order to the previous documents gives the new ones: oldIndex is
    // the position before this change (-1 for Added), newIndex after it (-1 for Removed).
    int oldIndex = -1;
    int newIndex = -1;
};

// The result of a query: its documents in query order and, for a listener, what changed
// since its previous event (everything as Added in the first one).
class QuerySnapshot {
public:
    QuerySnapshot() = default;

    const QList<DocumentSnapshot> &documents() const { return documents_; }
    const QList<DocumentChange> &documentChanges() const { return changes_; }
    int size() const { return int(documents_.size()); }
    bool isEmpty() const { return documents_.isEmpty(); }

private:
    QList<DocumentSnapshot> documents_;
    QList<DocumentChange> changes_;
    friend struct detail::Access;
};

} // namespace quorvina::cloud
