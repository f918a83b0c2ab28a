/*
 * Keeps the registry of Listen targets and turns each commit into per-stream events. Targets on
 * the same document or an equal query share one View, found by viewKeyOf and indexed by document
 * path or by collection; each target also lists the paths its access rule read, in byLookup_.
 * addTarget reads a snapshot outside the lock and installs the target only if that snapshot is at
 * the version last delivered. A commit group runs beginGroup, which takes mutex_ through
 * groupLock_, then committed for each version, which rechecks access, updates views and queues
 * events in pending_, then endGroup, which hands the events to sinks, records the version,
 * releases the lock and returns the flush to run. Results keeps a query view's members ordered by
 * result key, with a by-id map viewing each key's trailing id.
 */
#include "server/listen/Registry.h"

#include "server/common/Values.h"
#include "server/documents/Paths.h"
#include "server/documents/Queries.h"
#include "server/Log.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <unordered_set>

namespace quorvina::server {

namespace {

// The key is dropped once its list is empty, so an index never holds empty lists.
template <typename Index, typename T> void unindex(Index &index, const std::string &key, T *target)
{
    const auto it = index.find(key);
    if (it == index.end())
        return;
    auto &list = it->second;
    list.erase(std::remove(list.begin(), list.end(), target), list.end());
    if (list.empty())
        index.erase(it);
}

struct PairHash {
    size_t operator()(const std::pair<std::uint64_t, const Sink *> &key) const
    {
        return std::hash<std::uint64_t>()(key.first) * 31 + std::hash<const Sink *>()(key.second);
    }
};

// A rule's lookups on `reader`, remembered in `paths`.
rules::Lookup recording(StateReader &reader, std::vector<std::string> *paths)
{
    // The reader is captured by reference, so the returned lookup is only usable while that reader
    // lives.
    return [&reader, paths](const std::string &path) {
        paths->push_back(path);
        return reader.document(path);
    };
}

// Logs, once the last of a version's messages is written (or dropped), how long that took
// from the version being durable.
class DeliveryMark {
public:
    DeliveryMark(std::uint64_t version, std::chrono::steady_clock::time_point durable)
        : version_(version), durable_(durable)
    { }
    ~DeliveryMark()
    {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - durable_)
                            .count();
        std::fprintf(stderr, "delivery: version=%llu streams=%zu written_us=%lld\n",
            static_cast<unsigned long long>(version_), streams, static_cast<long long>(us));
    }
    size_t streams = 0;

private:
    const std::uint64_t version_;
    const std::chrono::steady_clock::time_point durable_;
};

} // namespace

bool Registry::Results::contains(std::string_view path) const
{
    return byId_.count(values::documentId(path)) > 0;
}

std::string_view Registry::Results::idOf(ByKey::const_iterator node)
{
    // The key ends with the document id and second holds its length: a key ending in "abc" with
    // length 3 gives a view of "abc" inside the map node's own string.
    return std::string_view(node->first).substr(node->first.size() - node->second);
}

void Registry::Results::insert(std::string_view path, std::string key)
{
    insertKey(std::move(key), values::documentId(path).size());
}

void Registry::Results::insertKey(std::string key, size_t idLength)
{
    // An id has at most one key: an earlier entry for it leaves before the new key goes in.
    erase(std::string_view(key).substr(key.size() - idLength)); // an id is its own last segment
    // Hinting at the end makes an insert cheap when keys arrive in ascending order.
    const auto node = byKey_.emplace_hint(byKey_.end(), std::move(key), idLength);
    // byId_'s key is a view into the node's key string, which does not move while the node lives.
    byId_[idOf(node)] = node;
}

void Registry::Results::erase(std::string_view path)
{
    const auto it = byId_.find(values::documentId(path));
    if (it == byId_.end())
        return;
    const ByKey::const_iterator node = it->second;
    byId_.erase(it); // first: its key views the node's
    byKey_.erase(node);
}

std::string Registry::Results::lastPath(std::string_view collection) const
{
    std::string path(collection);
    path += '/';
    // The caller must make sure the results are not empty; the last node in key order is the end
    // of the window.
    path += idOf(std::prev(byKey_.end()));
    return path;
}

std::vector<std::string> Registry::Results::paths(std::string_view collection) const
{
    std::vector<std::string> out;
    out.reserve(byId_.size());
    for (const auto &[id, node] : byId_) {
        std::string path(collection);
        path += '/';
        path += id;
        out.push_back(std::move(path));
    }
    return out;
}

Registry::Registry(Storage &storage, bool logDelivery)
    : storage_(storage), logDelivery_(logDelivery), groupLock_(mutex_, std::defer_lock)
{
    deliveredVersion_ = storage.committedVersion();
}

Registry::~Registry() = default;

v1::ListenResponse Registry::targetError(int targetId, const grpc::Status &status)
{
    v1::ListenResponse response;
    auto *error = response.mutable_error();
    error->set_target_id(targetId);
    error->set_code(static_cast<int>(status.error_code()));
    error->set_message(status.error_message());
    return response;
}

void Registry::streamStarted(const std::shared_ptr<Sink> &sink)
{
    // adopt runs on the handler's thread, so a stream started on a delivery thread stays on it.
    delivery_.adopt(*sink);
    std::lock_guard lock(mutex_);
    sinks_[sink.get()] = sink;
}

void Registry::streamDone(const std::shared_ptr<Sink> &sink)
{
    std::lock_guard lock(mutex_);
    sinks_.erase(sink.get());
    // targets_ is ordered by (sink, id): starting at INT_MIN finds this sink's first target, and
    // the loop stops at the first key of another sink.
    for (auto it = targets_.lower_bound({sink.get(), INT_MIN});
         it != targets_.end() && it->first.first == sink.get();) {
        // The iterator moves on before eraseTarget invalidates its node.
        const TargetKey key = (it++)->first;
        eraseTarget(key);
    }
}

void Registry::closeAll(const grpc::Status &status)
{
    // The sinks are copied under the lock and closed after it is released, so close never runs
    // with mutex_ held.
    std::vector<std::shared_ptr<Sink>> sinks;
    {
        std::lock_guard lock(mutex_);
        for (const auto &[_, sink] : sinks_)
            sinks.push_back(sink);
    }
    for (const auto &sink : sinks)
        sink->close(status);
}

std::string Registry::viewKeyOf(bool isQuery, const std::string &path, const v1::Query &query)
{
    // The "d" and "q" prefixes keep document and query keys apart: path "a/b" gives "da/b".
    if (!isQuery)
        return "d" + path;
    // Deterministic: equal queries are equal bytes (within this process).
    std::string key = "q";
    {
        google::protobuf::io::StringOutputStream stream(&key);
        google::protobuf::io::CodedOutputStream out(&stream);
        // Deterministic bytes make equal queries find one View and share its results.
        out.SetSerializationDeterministic(true);
        query.SerializeToCodedStream(&out);
    }
    return key;
}

void Registry::eraseTarget(const TargetKey &key)
{
    const auto it = targets_.find(key);
    if (it == targets_.end())
        return;
    Target *target = it->second.get();
    // A target leaves its lookup indexes and its view; the view and its index entry go only with
    // its last target.
    for (const auto &path : target->lookedUp)
        unindex(byLookup_, path, target);
    View *view = target->view;
    auto &members = view->targets;
    members.erase(std::remove(members.begin(), members.end(), target), members.end());
    if (members.empty()) {
        unindex(view->isQuery ? byCollection_ : byDocument_, view->path, view);
        views_.erase(view->key);
    }
    targets_.erase(it);
}

void Registry::indexLookups(Target *target, std::vector<std::string> paths)
{
    // Sorting and removing duplicates give a canonical list: [b, a, b] becomes [a, b], so an
    // unchanged set of reads skips the reindexing.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    if (paths == target->lookedUp)
        return;
    for (const auto &path : target->lookedUp)
        unindex(byLookup_, path, target);
    for (const auto &path : paths)
        byLookup_[path].push_back(target);
    target->lookedUp = std::move(paths);
}

void Registry::install(NewTarget added, std::uint64_t version, std::vector<v1::Document> state,
    std::vector<EncodedDocument> encoded, std::vector<std::string> lookedUp)
{
    std::unique_ptr<Target> target = std::move(added.target);
    // A view found here is at this version too (nothing was delivered since the read): it
    // keeps its result, and the target's own first event comes from its read.
    View *view;
    bool fresh = false;
    if (const auto it = views_.find(added.viewKey); it != views_.end()) {
        view = it->second.get();
    } else {
        auto made = std::make_unique<View>();
        made->key = added.viewKey;
        made->isQuery = added.isQuery;
        made->path = std::move(added.path);
        // A query's path is already its collection; a document view's collection is its parent.
        made->collection = made->isQuery ? made->path : std::string(parentOf(made->path));
        made->query = std::move(added.query);
        // The result order follows the query's descending flag.
        if (made->isQuery)
            made->results = Results(made->query.order_by().descending());
        view = made.get();
        views_[view->key] = std::move(made);
        (view->isQuery ? byCollection_ : byDocument_)[view->path].push_back(view);
        fresh = true;
    }
    // The header is shared by the encoded and decoded forms of the initial event, which is always
    // marked initial at the snapshot's version.
    const auto header = [&](auto *change) {
        change->set_target_id(target->id);
        change->set_initial(true);
        change->set_version(version);
        change->mutable_changes()->Reserve(static_cast<int>(state.size() + encoded.size()));
    };
    // Only a new query view builds its results from this read; an existing one already holds them
    // at this version.
    const bool build = fresh && view->isQuery;
    if (build)
        view->results.reserve(state.size() + encoded.size());
    if (!encoded.empty()) {
        v1::EncodedListenResponse response;
        auto *change = response.mutable_change();
        header(change);
        for (auto &document : encoded) {
            auto *added = change->add_changes();
            added->set_kind(v1::DocumentChange::ADDED);
            added->set_document(std::move(document.bytes));
            if (build)
                view->results.insertKey(std::move(document.key), document.idLength);
        }
        // The emptied vector's storage is released before the response is queued.
        encoded = {};
        // No redact step here: this branch is taken only when the sink hides nothing in this
        // collection.
        target->sink->enqueue(std::move(response));
    } else {
        v1::ListenResponse response;
        auto *change = response.mutable_change();
        header(change);
        const bool empty = state.empty();
        for (auto &document : state) {
            auto *added = change->add_changes();
            added->set_kind(v1::DocumentChange::ADDED);
            if (build)
                view->results.insert(document.path(), resultKey(view->query, document));
            // Moved, not copied: a large first result would otherwise exist twice.
            *added->mutable_document() = std::move(document);
        }
        // This seeds applyDocument's choice between ADDED, MODIFIED and REMOVED.
        if (fresh && !view->isQuery)
            view->exists = !empty;
        target->sink->redact(&response);
        target->sink->enqueue(std::move(response));
    }
    Target *raw = target.get();
    raw->view = view;
    view->targets.push_back(raw);
    indexLookups(raw, std::move(lookedUp));
    // Keying by (sink, id) is what lets streamDone find a sink's targets as one range.
    targets_[{raw->sink.get(), raw->id}] = std::move(target);
}

void Registry::addTarget(
    const std::shared_ptr<Sink> &sink, const v1::AddTarget &add, AccessCheck check)
{
    auto fail = [&](const grpc::Status &status) {
        // Errors are flushed at once, since no commit group will flush them.
        sink->enqueue(targetError(add.target_id(), status));
        sink->flush();
    };
    NewTarget added;
    added.target = std::make_unique<Target>();
    Target *target = added.target.get();
    target->sink = sink;
    target->id = add.target_id();
    target->check = std::move(check);
    switch (add.target_case()) {
    case v1::AddTarget::kDocumentPath:
        if (auto status = checkDocumentPath(add.document_path()); !status.ok())
            return fail(status);
        added.path = add.document_path();
        break;
    case v1::AddTarget::kQuery:
        if (auto status = validateQuery(add.query()); !status.ok())
            return fail(status);
        added.isQuery = true;
        added.query = add.query();
        added.path = add.query().collection_path();
        break;
    default:
        return fail(
            grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "target has no document or query"));
    }
    bool taken;
    {
        std::lock_guard lock(mutex_);
        taken = targets_.count({sink.get(), target->id}) > 0;
    }
    if (taken) // answered outside the lock: flushing may run gRPC reactions inline
        return fail(grpc::Status(grpc::StatusCode::ALREADY_EXISTS,
            "target id " + std::to_string(target->id) + " is already in use on this stream"));

    std::vector<v1::Document> state;
    std::vector<EncodedDocument> encoded;
    // Documents that no field hiding touches go out as stored.
    const bool asStored = added.isQuery && !sink->redacts(added.path);
    added.viewKey = viewKeyOf(added.isQuery, added.path, added.query);
    std::vector<std::string> lookedUp;
    grpc::Status access;
    std::uint64_t version = 0;
    // The rule sees the snapshot that the initial event shows.
    const auto snapshot = [&](StateReader &reader) {
        version = reader.version();
        state.clear();
        encoded.clear();
        lookedUp.clear();
        // Lookups go through recording, so the paths the rule read are indexed for recheckAccess.
        access = target->check(recording(reader, &lookedUp));
        if (!access.ok())
            return;
        if (asStored) {
            if (auto stored = reader.queryEncoded(added.query))
                encoded = std::move(*stored);
            else
                state = reader.query(added.query);
        } else if (added.isQuery) {
            state = reader.query(added.query);
        } else if (auto document = reader.document(added.path)) {
            state.push_back(std::move(*document));
        }
    };
    // Read without holding up commits; the snapshot is usable only if no commit was delivered
    // since. After a few misses, read under the lock, which no commit passes.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Attempts 0 to 2 lock only after the read; attempt 3 holds mutex_ across it, so
        // deliveredVersion_, which endGroup sets under this mutex, cannot move during the read.
        std::unique_lock lock(mutex_, std::defer_lock);
        if (attempt == 3)
            lock.lock();
        // The lock is dropped before fail, because fail flushes.
        if (auto status = storage_.read(snapshot); !status.ok() || !access.ok()) {
            if (lock.owns_lock())
                lock.unlock();
            return fail(status.ok() ? access : status);
        }
        if (!lock.owns_lock())
            lock.lock();
        // The snapshot is at another version than the views: read at 7 while 6 is delivered, or at
        // 7 after 8 was, so it is read again.
        if (version != deliveredVersion_)
            continue;
        if (!sinks_.count(sink.get()) || targets_.count({sink.get(), target->id}))
            return; // the stream ended, or the id was taken meanwhile
        install(
            std::move(added), version, std::move(state), std::move(encoded), std::move(lookedUp));
        lock.unlock();
        sink->flush();
        return;
    }
    // Reached after four mismatched snapshots.
    fail(grpc::Status(grpc::StatusCode::UNAVAILABLE, "could not read a consistent snapshot"));
}

void Registry::removeTarget(const std::shared_ptr<Sink> &sink, int targetId)
{
    std::lock_guard lock(mutex_);
    // A no-op when the key is unknown; the sink is told to drop the id either way.
    eraseTarget({sink.get(), targetId});
    sink->dropTarget(targetId);
}

void Registry::beginGroup()
{
    // The lock is held until endGroup, which unlocks it; both must run on the same thread, since a
    // std::mutex must be unlocked by its owner.
    groupLock_.lock();
}

void Registry::committed(
    std::uint64_t version, const std::vector<DocumentChange> &changes, StateReader &state)
{
    // Access is checked first, so a target that loses it is erased before its view's changes are
    // queued for it.
    recheckAccess(version, changes, state);
    std::vector<View *> affected;
    std::unordered_map<View *, std::vector<const DocumentChange *>> perView;
    // affected keeps the order of first touch, and perView keeps each view's changes in commit
    // order.
    const auto touch = [&](View *view, const DocumentChange *change) {
        auto &list = perView[view];
        if (list.empty())
            affected.push_back(view);
        list.push_back(change);
    };
    for (const auto &change : changes) {
        // A change touches the document views on its own path and the query views on its parent
        // collection.
        if (const auto it = byDocument_.find(change.path); it != byDocument_.end())
            for (View *view : it->second)
                touch(view, &change);
        if (const auto it = byCollection_.find(change.parent); it != byCollection_.end())
            for (View *view : it->second)
                touch(view, &change);
    }
    for (View *view : affected) {
        // Applied even if no stream of it is live any more: a target may still join it.
        v1::ListenResponse response;
        auto *out = response.mutable_change();
        out->set_version(version);
        try {
            if (view->isQuery)
                applyQuery(*view, perView[view], state, out);
            else
                applyDocument(*view, *perView[view].front(), out);
        } catch (const std::exception &e) {
            // The view's state is no longer known to be right: end its targets rather than
            // drift (the last one takes the view along).
            logError(std::string("listener: ") + e.what());
            const grpc::Status failed(
                grpc::StatusCode::UNAVAILABLE, std::string("listener failed: ") + e.what());
            // A copy, since eraseTarget edits view->targets and may delete the view itself.
            const std::vector<Target *> members = view->targets;
            for (Target *target : members) {
                pending_.push_back(
                    {target->sink, target->id, version, targetError(target->id, failed), nullptr});
                eraseTarget({target->sink.get(), target->id});
            }
            continue;
        }
        // A commit that changes nothing visible in this view queues nothing.
        if (out->changes_size() == 0)
            continue;
        std::vector<Target *> sharing;
        for (Target *target : view->targets) {
            // A stream that is ending gets the shared bytes (dropped there): should the commit
            // fail to reach the disk, its target still ends with the rest.
            if (!target->sink->alive() || !target->sink->redacts(view->collection)) {
                sharing.push_back(target);
                continue;
            }
            // Its own copy, with what it may not see taken out.
            v1::ListenResponse own = response;
            own.mutable_change()->set_target_id(target->id);
            target->sink->redact(&own);
            pending_.push_back({target->sink, target->id, version, std::move(own), nullptr});
        }
        if (sharing.empty())
            continue;
        // A single immutable copy serves every target that hides nothing; each enqueue names its
        // own target id.
        const auto shared = std::make_shared<const SharedChange>(std::move(response));
        for (Target *target : sharing)
            pending_.push_back({target->sink, target->id, version, {}, shared});
    }
}

void Registry::recheckAccess(
    std::uint64_t version, const std::vector<DocumentChange> &changes, StateReader &state)
{
    // When no target's rule read any document, nothing can need a recheck.
    if (byLookup_.empty())
        return;
    std::vector<Target *> dependent;
    std::unordered_set<const Target *> seen;
    for (const auto &change : changes)
        if (const auto it = byLookup_.find(change.path); it != byLookup_.end())
            for (Target *target : it->second)
                if (seen.insert(target).second)
                    dependent.push_back(target);
    for (Target *target : dependent) {
        if (!target->sink->alive())
            continue;
        std::vector<std::string> lookedUp;
        grpc::Status access;
        try {
            // The rule sees this commit's state; a throw counts as a failed check.
            access = target->check(recording(state, &lookedUp));
        } catch (const std::exception &e) {
            logError(std::string("listener: ") + e.what());
            access = grpc::Status(
                grpc::StatusCode::UNAVAILABLE, std::string("listener failed: ") + e.what());
        }
        if (access.ok()) {
            // The rule may read other paths now, so its lookups are indexed again.
            indexLookups(target, std::move(lookedUp));
            continue;
        }
        pending_.push_back(
            {target->sink, target->id, version, targetError(target->id, access), {}});
        // Erased now; endGroup sees the error event and drops the target from the sink as well.
        eraseTarget({target->sink.get(), target->id});
    }
}

std::function<void()> Registry::endGroup(bool durable, std::uint64_t version)
{
    std::vector<std::shared_ptr<Sink>> touched;
    std::unordered_set<const Sink *> seen;
    // With logging: a mark per version, shared by its messages; its streams counted once each.
    std::unordered_map<std::uint64_t, std::shared_ptr<DeliveryMark>> marks;
    std::unordered_set<std::pair<std::uint64_t, const Sink *>, PairHash> counted;
    const auto durableAt = std::chrono::steady_clock::now();
    for (auto &pending : pending_) {
        // Failed means either the group did not reach the disk, or a non-shared event carries an
        // error; shared events never do.
        const bool failed = !durable || (!pending.shared && pending.event.has_error());
        if (failed) {
            // This target already took in a commit that is now lost or unreadable.
            eraseTarget({pending.sink.get(), pending.targetId});
            pending.sink->dropTarget(pending.targetId);
            // When the group is not durable, every pending event, data included, becomes an
            // UNAVAILABLE error.
            if (!durable) {
                pending.shared = nullptr;
                pending.event = targetError(pending.targetId,
                    grpc::Status(grpc::StatusCode::UNAVAILABLE,
                        "a commit failed to reach the disk; listen again"));
            }
        }
        std::shared_ptr<void> mark;
        if (logDelivery_) {
            // One mark per version, shared by all its messages; counted makes each sink count once
            // per version.
            auto &made = marks[pending.version];
            if (!made)
                made = std::make_shared<DeliveryMark>(pending.version, durableAt);
            if (counted.insert({pending.version, pending.sink.get()}).second)
                ++made->streams;
            mark = made;
        }
        if (pending.shared)
            pending.sink->enqueue(pending.targetId, std::move(pending.shared), std::move(mark));
        else
            pending.sink->enqueue(std::move(pending.event), std::move(mark));
        if (seen.insert(pending.sink.get()).second)
            touched.push_back(pending.sink);
    }
    pending_.clear();
    // Set before the unlock, so an addTarget holding the lock compares against this group's last
    // version.
    deliveredVersion_ = version;
    groupLock_.unlock();
    marks.clear(); // from here on the messages hold them
    if (touched.empty())
        return {};
    // The flush is returned rather than run, so the caller starts the writes after mutex_ is
    // released; touched lists each sink once.
    return [this, touched = std::move(touched)] { delivery_.flush(touched); };
}

void Registry::applyDocument(View &view, const DocumentChange &change, v1::TargetChange *out)
{
    // If the document was absent and now exists, the event is ADDED; present before and now gone
    // gives REMOVED with only the path; absent on both sides gives nothing.
    const bool was = view.exists, is = change.after.has_value();
    view.exists = is;
    if (!was && !is)
        return;
    auto *item = out->add_changes();
    if (!is) {
        item->set_kind(v1::DocumentChange::REMOVED);
        item->mutable_document()->set_path(change.path);
        return;
    }
    item->set_kind(was ? v1::DocumentChange::MODIFIED : v1::DocumentChange::ADDED);
    *item->mutable_document() = *change.after;
}

void Registry::applyQuery(View &view, const std::vector<const DocumentChange *> &changes,
    StateReader &state, v1::TargetChange *out)
{
    const v1::Query &query = view.query;
    // A limit of zero or less means no limit.
    const size_t limit = query.limit() > 0 ? static_cast<size_t>(query.limit()) : 0;
    Results &results = view.results;
    // Limit 2 with keys {k1, k5}: the boundary is k5, a new match at k7 stays outside, and one at
    // k3 goes in, after which the trim below drops k5.
    const bool wasFull = limit > 0 && results.size() >= limit;
    const std::string boundary = wasFull ? results.lastKey() : std::string();

    // Each path records its membership from before this commit, at its first touch.
    std::vector<std::pair<std::string, bool>> touched; // path, member before this commit
    std::unordered_set<std::string> touchedPaths;
    std::unordered_map<std::string, const v1::Document *> documents;
    const auto touch = [&](const std::string &path) {
        if (touchedPaths.insert(path).second)
            touched.emplace_back(path, results.contains(path));
    };

    std::unordered_set<std::string> written;
    for (const DocumentChange *change : changes) {
        touch(change->path);
        written.insert(change->path);
        // Every changed path leaves first and re-enters only if it still matches, with its new
        // key.
        results.erase(change->path);
        if (!change->after || !matchesQuery(query, *change->after))
            continue;
        documents[change->path] = &*change->after;
        std::string key = resultKey(query, *change->after);
        // Past the last result of a full window it stays outside; a refill finds it if needed.
        if (!wasFull || !resultBefore(query, boundary, key))
            results.insert(change->path, std::move(key));
    }
    // Trimming from the end keeps the first limit keys in order.
    while (limit > 0 && results.size() > limit) {
        const std::string path = results.lastPath(view.path);
        touch(path);
        results.erase(path);
    }
    std::vector<v1::Document> refill;
    if (wasFull && results.size() < limit) {
        // A result left a full window: the next ones come from the index, as of this commit.
        refill = state.query(query);
        std::unordered_set<std::string> now;
        for (const auto &document : refill)
            now.insert(document.path());
        for (const std::string &path : results.paths(view.path)) {
            if (!now.count(path)) {
                touch(path);
                results.erase(path);
            }
        }
        for (const auto &document : refill) {
            if (results.contains(document.path()))
                continue;
            touch(document.path());
            // A document changed in this commit keeps its own entry; refill outlives the loop
            // below, so the pointers stay valid.
            if (!documents.count(document.path()))
                documents[document.path()] = &document;
            results.insert(document.path(), resultKey(query, document));
        }
    }

    for (const auto &[path, was] : touched) {
        const bool is = results.contains(path);
        if (!was && !is)
            continue;
        // A member that stayed in and was not written has no new content, so it gets no event.
        if (was && is && !written.count(path))
            continue;
        auto *item = out->add_changes();
        if (!is) {
            item->set_kind(v1::DocumentChange::REMOVED);
            item->mutable_document()->set_path(path);
            continue;
        }
        item->set_kind(was ? v1::DocumentChange::MODIFIED : v1::DocumentChange::ADDED);
        *item->mutable_document() = *documents.at(path);
    }
}

} // namespace quorvina::server
