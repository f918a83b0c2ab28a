#pragma once

#include "platform/cloud/Error.h"
#include "platform/cloud/Paths.h"
#include "platform/cloud/Value.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <utility>

namespace quorvina::cloud {

class DocumentReference;
using WriteCallback = std::function<void(const Error &error)>; // error.ok() on success
using FieldUpdates = QList<std::pair<FieldPath, Value>>;

namespace detail {
class Core;
struct Access;

struct Mutation {
    enum class Kind { Set, Update, Delete };
    Kind kind = Kind::Set;
    QString path;
    ValueMap fields; // Set
    bool merge = false; // Set
    FieldUpdates updates; // Update
    bool mustNotExist = false; // add(): the generated id must be new
};
} // namespace detail

// Writes to several documents that commit together or not at all.
class WriteBatch {
public:
    WriteBatch() = default; // not tied to a database: commit fails

    WriteBatch &set(const DocumentReference &document, const ValueMap &fields, bool merge = false);
    // Keys are dotted field paths: {"roles.abc", "admin"} changes one key of the map "roles".
    WriteBatch &update(const DocumentReference &document, const ValueMap &fields);
    WriteBatch &update(const DocumentReference &document, const FieldUpdates &fields);
    WriteBatch &remove(const DocumentReference &document);

    bool isEmpty() const { return mutations_.isEmpty(); }
    int size() const { return int(mutations_.size()); }

    // The first invalid reference or field path given to the batch fails the commit with
    // InvalidArgument before anything reaches the server.
    void commit(QObject *context, WriteCallback callback = {}) const;

private:
    void adopt(const DocumentReference &document);

    std::weak_ptr<detail::Core> core_;
    bool bound_ = false;
    QList<detail::Mutation> mutations_;
    Error error_;
    friend struct detail::Access;
};

} // namespace quorvina::cloud
