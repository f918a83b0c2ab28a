/*
 * Reads documents as snapshots that share one immutable data block through a shared_ptr, so copies
 * are cheap. A default snapshot with no data has an empty path, an empty field map and exists()
 * false. value and contains walk a FieldPath through nested maps. Access builds document snapshots
 * from a set of fields and query snapshots from lists of documents and changes.
 */
#include "platform/cloud/Snapshots.h"

#include "platform/cloud/detail/Access.h"
#include "platform/cloud/References.h"

namespace quorvina::cloud {

// Data adds nothing to SnapshotFields; it gives the private nested type in the header a definition
// that Access can fill.
struct DocumentSnapshot::Data : detail::Access::SnapshotFields { };

DocumentSnapshot::DocumentSnapshot() = default;

QString DocumentSnapshot::id() const
{
    // lastIndexOf gives -1 for a path without a slash, so mid(0) returns the whole path;
    // "users/abc" gives "abc".
    return d_ ? d_->path.mid(d_->path.lastIndexOf(QLatin1Char('/')) + 1) : QString();
}

QString DocumentSnapshot::path() const
{
    return d_ ? d_->path : QString();
}

bool DocumentSnapshot::exists() const
{
    return d_ && d_->exists;
}

const ValueMap &DocumentSnapshot::fields() const
{
    // The static empty map lets a snapshot with no data still return a reference.
    static const ValueMap empty;
    return d_ ? d_->fields : empty;
}

Value DocumentSnapshot::value(const FieldPath &field) const
{
    const ValueMap &all = fields();
    const ValueMap *map = &all;
    // toMap returns a copy, so each nested map is kept alive in holder and map points at it. For
    // "roles.abc", "roles" is found, its map is copied into holder, then "abc" is looked up there
    // and returned.
    ValueMap holder;
    for (int i = 0; i < field.segments().size(); ++i) {
        const auto it = map->find(field.segments().at(i));
        // A missing segment or a non-map value partway down gives null; an empty path skips the
        // loop and also gives null.
        if (it == map->end())
            return Value();
        if (i == field.segments().size() - 1)
            return it.value();
        auto next = it.value().toMap();
        if (!next)
            return Value();
        holder = std::move(*next);
        map = &holder;
    }
    return Value();
}

Value DocumentSnapshot::value(const QString &dottedPath) const
{
    return value(FieldPath::fromDotted(dottedPath));
}

bool DocumentSnapshot::contains(const FieldPath &field) const
{
    const ValueMap &all = fields();
    const ValueMap *map = &all;
    ValueMap holder;
    // Same walk as value, but a field that exists and holds null answers true, which is how a
    // stored null differs from a missing one.
    for (int i = 0; i < field.segments().size(); ++i) {
        const auto it = map->find(field.segments().at(i));
        if (it == map->end())
            return false;
        if (i == field.segments().size() - 1)
            return true;
        auto next = it.value().toMap();
        if (!next)
            return false;
        holder = std::move(*next);
        map = &holder;
    }
    return false;
}

bool DocumentSnapshot::contains(const QString &dottedPath) const
{
    return contains(FieldPath::fromDotted(dottedPath));
}

std::optional<Timestamp> DocumentSnapshot::createTime() const
{
    if (!exists())
        return std::nullopt;
    return d_->createTime;
}

std::optional<Timestamp> DocumentSnapshot::updateTime() const
{
    if (!exists())
        return std::nullopt;
    return d_->updateTime;
}

DocumentReference DocumentSnapshot::reference() const
{
    if (!d_)
        return {};
    // Built from the snapshot's own core and path with no error, so it is valid whenever the path
    // is non-empty.
    return detail::Access::document(d_->core, d_->path, Error::none());
}

namespace detail {

DocumentSnapshot Access::snapshot(SnapshotFields fields)
{
    DocumentSnapshot s;
    auto data = std::make_shared<DocumentSnapshot::Data>();
    // The base-class assignment moves every SnapshotFields member into the block; d_ points to
    // const, so the snapshot never changes afterwards.
    static_cast<SnapshotFields &>(*data) = std::move(fields);
    s.d_ = std::move(data);
    return s;
}

QuerySnapshot Access::querySnapshot(
    QList<DocumentSnapshot> documents, QList<DocumentChange> changes)
{
    QuerySnapshot s;
    s.documents_ = std::move(documents);
    s.changes_ = std::move(changes);
    return s;
}

} // namespace detail

} // namespace quorvina::cloud
