/*
 * Builds handles for documents, collections and queries that hold a weak pointer to the database
 * core, a path and an error carried from when they were built. Building a child or parent never
 * fails at once: a bad path or id is stored in the new reference's error. Each read, write or
 * listen checks that error first, then whether the core still exists and is open, and only then
 * calls into Core. On failure the error goes to the callback later instead. A write wraps a single
 * Mutation in a WriteBatch. Query builders copy and return a changed Query, and Access sets the
 * private fields of new references.
 */
#include "platform/cloud/References.h"

#include "platform/cloud/detail/Access.h"
#include "platform/cloud/detail/Codec.h"
#include "platform/cloud/detail/Core.h"

namespace quorvina::cloud {

using detail::Access;
using detail::Core;

namespace {
// QString::section with -1 takes the text after the final slash, so "users/abc" gives "abc" and a
// slashless "users" comes back whole.
QString lastSegment(const QString &path)
{
    return path.section(QLatin1Char('/'), -1);
}

// Everything before the final slash: "users/abc/posts" gives "users/abc", while a top-level
// "users" gives an empty string, which callers treat as having no parent.
QString parentPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// The checks run in this order so that an error already on the parent wins over the rest, and a
// bad id is reported with the full would-be path; the id is cut to 64 characters in the message
// only.
Error childError(const QString &parent, const Error &parentError, const QString &id)
{
    if (!parentError.ok())
        return parentError;
    if (parent.isEmpty())
        return Error::make(Error::Code::InvalidArgument, QStringLiteral("no parent reference"));
    if (!paths::isValidSegment(id))
        return paths::invalidPath(parent + QLatin1Char('/') + id,
            QStringLiteral("\"%1\" is not a valid id").arg(id.left(64)));
    return Error::none();
}

// The database behind a reference, or an error delivered to the callback.
template <typename Callback>
std::shared_ptr<Core> openCore(
    const std::weak_ptr<Core> &weak, const Error &error, QObject *context, const Callback &callback)
{
    // The lock yields null once the database is gone; that case and a closed database both become
    // the closed error, but only when no earlier error is pending, so a path error is reported
    // first.
    std::shared_ptr<Core> core = weak.lock();
    Error failure = error;
    if (failure.ok() && (!core || !core->isOpen()))
        failure = Core::closedError();
    if (failure.ok())
        return core;
    // The callback is copied into a deferred job rather than called here, so it never runs inside
    // the call that started the operation; an empty callback is skipped.
    Core::deliverLater(core, context, [callback, failure] {
        if (callback)
            callback(failure);
    });
    // Null tells the caller the request has already been answered and must not reach the core.
    return nullptr;
}
} // namespace

// ---- DocumentReference

QString DocumentReference::id() const
{
    return lastSegment(path_);
}

Error DocumentReference::pathError() const
{
    if (!error_.ok())
        return error_;
    // A default-constructed reference has neither an error nor a path, so the empty path is what
    // marks it invalid.
    if (path_.isEmpty())
        return Error::make(Error::Code::InvalidArgument, QStringLiteral("no document"));
    return Error::none();
}

CollectionReference DocumentReference::parent() const
{
    // The parent inherits this document's error, so an invalid document gives an invalid
    // collection; a path without a slash gives an empty collection path.
    return Access::collection(core_, parentPath(path_), pathError());
}

CollectionReference DocumentReference::collection(const QString &id) const
{
    // The child path is built even when it is invalid, and its error only surfaces when an
    // operation runs; "users/abc" with "posts" gives "users/abc/posts".
    return Access::collection(
        core_, path_ + QLatin1Char('/') + id, childError(path_, pathError(), id));
}

void DocumentReference::get(QObject *context, DocumentCallback callback) const
{
    if (auto core = openCore(core_, pathError(), context, callback))
        core->get(path_, context, std::move(callback));
}

void DocumentReference::commitOne(
    detail::Mutation mutation, QObject *context, WriteCallback callback) const
{
    // pathError() is not checked here but handed to the batch with the mutation, and the callback
    // goes only to commit, so a bad path reaches the caller through the same callback as any other
    // write result.
    WriteBatch batch = Access::batch(core_);
    Access::append(batch, std::move(mutation), pathError());
    batch.commit(context, std::move(callback));
}

void DocumentReference::set(const ValueMap &fields, QObject *context, WriteCallback callback) const
{
    set(fields, false, context, std::move(callback));
}

void DocumentReference::set(
    const ValueMap &fields, bool merge, QObject *context, WriteCallback callback) const
{
    detail::Mutation m;
    m.kind = detail::Mutation::Kind::Set;
    m.path = path_;
    m.fields = fields;
    m.merge = merge;
    commitOne(std::move(m), context, std::move(callback));
}

void DocumentReference::update(
    const ValueMap &fields, QObject *context, WriteCallback callback) const
{
    FieldUpdates updates;
    // Each key goes through FieldPath::fromDotted, so a key such as "roles.abc" names a nested
    // field rather than a top-level key containing a dot.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        updates.append({FieldPath::fromDotted(it.key()), it.value()});
    update(updates, context, std::move(callback));
}

void DocumentReference::update(
    const FieldUpdates &fields, QObject *context, WriteCallback callback) const
{
    detail::Mutation m;
    m.kind = detail::Mutation::Kind::Update;
    m.path = path_;
    m.updates = fields;
    commitOne(std::move(m), context, std::move(callback));
}

void DocumentReference::remove(QObject *context, WriteCallback callback) const
{
    detail::Mutation m;
    m.kind = detail::Mutation::Kind::Delete;
    // A delete carries only the path; no fields or updates are set.
    m.path = path_;
    commitOne(std::move(m), context, std::move(callback));
}

ListenerRegistration DocumentReference::addSnapshotListener(
    QObject *context, DocumentCallback callback) const
{
    // openCore is not usable here because a listener must return a registration even when it
    // fails, so the same checks are repeated and the failure goes to Core::failedListener.
    std::shared_ptr<Core> core = core_.lock();
    Error failure = pathError();
    if (failure.ok() && (!core || !core->isOpen()))
        failure = Core::closedError();
    if (!failure.ok())
        return Core::failedListener(core, failure, context, [callback](const Error &e) {
            if (callback)
                callback(e);
        });
    return core->listenDocument(path_, context, std::move(callback));
}

// ---- Query

Query Query::where(const FieldPath &field, Operator op, const Value &value) const
{
    // Each builder copies *this and returns the copy, so the original stays usable as the base of
    // other queries.
    Query q = *this;
    // Filters accumulate, one for each call.
    q.filters_.append({field, op, value});
    return q;
}

Query Query::whereEqualTo(const QString &field, const Value &value) const
{
    return where(FieldPath::fromDotted(field), Operator::Equal, value);
}

Query Query::whereLessThan(const QString &field, const Value &value) const
{
    return where(FieldPath::fromDotted(field), Operator::LessThan, value);
}

Query Query::whereLessThanOrEqualTo(const QString &field, const Value &value) const
{
    return where(FieldPath::fromDotted(field), Operator::LessThanOrEqual, value);
}

Query Query::whereGreaterThan(const QString &field, const Value &value) const
{
    return where(FieldPath::fromDotted(field), Operator::GreaterThan, value);
}

Query Query::whereGreaterThanOrEqualTo(const QString &field, const Value &value) const
{
    return where(FieldPath::fromDotted(field), Operator::GreaterThanOrEqual, value);
}

Query Query::whereArrayContains(const QString &field, const Value &value) const
{
    return where(FieldPath::fromDotted(field), Operator::ArrayContains, value);
}

Query Query::whereIn(const QString &field, const ValueList &values) const
{
    // The list becomes one array Value so In fits the same Filter shape as the other operators.
    return where(FieldPath::fromDotted(field), Operator::In, Value(values));
}

Query Query::orderBy(const FieldPath &field, bool descending) const
{
    Query q = *this;
    // Only one order is kept; a second orderBy replaces the first.
    q.order_ = Order {field, descending};
    return q;
}

Query Query::orderBy(const QString &field, bool descending) const
{
    return orderBy(FieldPath::fromDotted(field), descending);
}

Query Query::limit(int count) const
{
    Query q = *this;
    // Replaces any earlier limit; 0 means no limit.
    q.limit_ = count;
    return q;
}

static Error queryError(const Query &query, detail::v1::Query *proto)
{
    // An empty collection path with no error of its own marks a default-constructed Query; in
    // every other case, a carried error included, the result comes from toProto, which also
    // receives the proto to fill.
    if (query.collectionPath().isEmpty() && Access::error(query).ok())
        return Error::make(Error::Code::InvalidArgument, QStringLiteral("no collection"));
    return detail::toProto(query, proto);
}

void Query::get(QObject *context, QueryCallback callback) const
{
    detail::v1::Query proto;
    // The query error is found before the core is checked, so a malformed query is reported even
    // when the database is also closed.
    const Error error = queryError(*this, &proto);
    if (auto core = openCore(core_, error, context, callback))
        core->runQuery(proto, context, std::move(callback));
}

ListenerRegistration Query::addSnapshotListener(QObject *context, QueryCallback callback) const
{
    detail::v1::Query proto;
    std::shared_ptr<Core> core = core_.lock();
    // Same order of checks as get: the query's own error comes before the closed check.
    Error failure = queryError(*this, &proto);
    if (failure.ok() && (!core || !core->isOpen()))
        failure = Core::closedError();
    if (!failure.ok())
        return Core::failedListener(core, failure, context, [callback](const Error &e) {
            if (callback)
                callback(e);
        });
    return core->listenQuery(proto, context, std::move(callback));
}

// ---- CollectionReference

QString CollectionReference::id() const
{
    return lastSegment(collectionPath_);
}

DocumentReference CollectionReference::parent() const
{
    const QString parent = parentPath(collectionPath_);
    Error error = error_;
    // "users/abc/posts" has the parent "users/abc"; a top-level "users" has none, so the returned
    // reference carries InvalidArgument naming the collection unless an earlier error is already
    // present.
    if (error.ok() && parent.isEmpty())
        error = Error::make(Error::Code::InvalidArgument,
            QStringLiteral("the collection \"%1\" has no parent document").arg(collectionPath_));
    return Access::document(core_, parent, error);
}

DocumentReference CollectionReference::document(const QString &id) const
{
    // None for a valid collection, the carried error if there is one, otherwise "no collection"
    // for an empty path; childError then adds the id checks.
    const Error parentError = isValid() ? Error::none()
        : !error_.ok()                  ? error_
                       : Error::make(Error::Code::InvalidArgument, QStringLiteral("no collection"));
    return Access::document(core_, collectionPath_ + QLatin1Char('/') + id,
        childError(collectionPath_, parentError, id));
}

DocumentReference CollectionReference::document() const
{
    return document(paths::generateId());
}

DocumentReference CollectionReference::add(
    const ValueMap &fields, QObject *context, WriteCallback callback) const
{
    // The reference is made before the write so it can be returned at once, before the callback
    // reports the outcome; for an invalid collection it carries that error and the write fails
    // through the callback.
    DocumentReference reference = document();
    detail::Mutation m;
    m.kind = detail::Mutation::Kind::Set;
    m.path = reference.path();
    m.fields = fields;
    // mustNotExist makes the write fail rather than overwrite when a document already sits at the
    // generated id.
    m.mustNotExist = true;
    reference.commitOne(std::move(m), context, std::move(callback));
    return reference;
}

// ---- Access

namespace detail {

// Access is a friend of the reference classes and sets the core, path and error that are private
// to them.
DocumentReference Access::document(std::weak_ptr<Core> core, const QString &path, Error error)
{
    DocumentReference r;
    r.core_ = std::move(core);
    r.path_ = path;
    r.error_ = std::move(error);
    return r;
}

CollectionReference Access::collection(std::weak_ptr<Core> core, const QString &path, Error error)
{
    CollectionReference r;
    r.core_ = std::move(core);
    r.collectionPath_ = path;
    r.error_ = std::move(error);
    return r;
}

} // namespace detail

} // namespace quorvina::cloud
