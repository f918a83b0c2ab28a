/*
 * Collects set, update and delete mutations for documents of one database and sends them as one
 * commit request. Every adding method first calls adopt, which binds the batch to the reference's
 * database and keeps only the first error it sees. commit encodes the mutations; a kept error, an
 * encoding error or a closed database reaches the callback later in place of a request. Access
 * builds batches already bound to a database and appends mutations that carry their own error.
 */
#include "platform/cloud/WriteBatch.h"

#include "platform/cloud/detail/Access.h"
#include "platform/cloud/detail/Codec.h"
#include "platform/cloud/detail/Core.h"
#include "platform/cloud/References.h"

namespace quorvina::cloud {

using detail::Access;
using detail::Core;
using detail::Mutation;

// Databases are compared with owner_before in both directions, so two references count as one
// database when they share the Core's control block, even after it has expired. A set error_ is
// never replaced here or in Access::append, so commit reports the first problem.
void WriteBatch::adopt(const DocumentReference &document)
{
    const std::weak_ptr<Core> &core = Access::core(document);
    if (!bound_) {
        core_ = core;
        bound_ = true;
    } else if (error_.ok() && (core_.owner_before(core) || core.owner_before(core_))) {
        error_ = Error::make(
            Error::Code::InvalidArgument, QStringLiteral("a batch writes to one database only"));
    }
    if (error_.ok() && !document.isValid())
        error_ = document.pathError();
}

WriteBatch &WriteBatch::set(const DocumentReference &document, const ValueMap &fields, bool merge)
{
    adopt(document);
    Mutation m;
    m.kind = Mutation::Kind::Set;
    m.path = document.path();
    m.fields = fields;
    m.merge = merge;
    mutations_.append(std::move(m));
    return *this;
}

WriteBatch &WriteBatch::update(const DocumentReference &document, const ValueMap &fields)
{
    FieldUpdates updates;
    // A key that yields an empty segment is kept as is; toProto rejects it at commit with
    // InvalidArgument.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        updates.append({FieldPath::fromDotted(it.key()), it.value()});
    return update(document, updates);
}

WriteBatch &WriteBatch::update(const DocumentReference &document, const FieldUpdates &fields)
{
    adopt(document);
    Mutation m;
    m.kind = Mutation::Kind::Update;
    m.path = document.path();
    m.updates = fields;
    mutations_.append(std::move(m));
    return *this;
}

WriteBatch &WriteBatch::remove(const DocumentReference &document)
{
    adopt(document);
    Mutation m;
    m.kind = Mutation::Kind::Delete;
    m.path = document.path();
    mutations_.append(std::move(m));
    return *this;
}

void WriteBatch::commit(QObject *context, WriteCallback callback) const
{
    std::shared_ptr<Core> core = core_.lock();
    Error error = error_;
    detail::v1::CommitRequest request;
    if (error.ok()) {
        for (const Mutation &m : mutations_) {
            error = detail::toProto(m, request.add_writes());
            if (!error.ok())
                break;
        }
    }
    // This runs after encoding, so an encoding error wins over a closed database. A
    // default-constructed batch has no core and fails here.
    if (error.ok() && (!core || !core->isOpen()))
        error = Core::closedError();
    if (!error.ok()) {
        Core::deliverLater(core, context, [callback, error] {
            if (callback)
                callback(error);
        });
        return;
    }
    core->commit(std::move(request), context, std::move(callback));
}

namespace detail {

WriteBatch Access::batch(std::weak_ptr<Core> core)
{
    WriteBatch b;
    b.core_ = std::move(core);
    b.bound_ = true;
    return b;
}

void Access::append(WriteBatch &b, Mutation mutation, const Error &error)
{
    b.mutations_.append(std::move(mutation));
    if (b.error_.ok() && !error.ok())
        b.error_ = error;
}

} // namespace detail

} // namespace quorvina::cloud
