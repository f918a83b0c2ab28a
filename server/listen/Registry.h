#pragma once

// Live listeners: targets (a document or a query) of every Listen stream. Targets of the same
// document or the same query share one view, indexed by document path and by collection path,
// so that a commit is matched only against the views it can affect, and each view's change is
// found and serialised once for all its targets. A view keeps its current result; its targets
// receive only the changes of each commit. A target whose access rule read other documents is
// checked again whenever one of them changes.

#include "server/listen/Delivery.h"
#include "server/listen/Sink.h"
#include "server/rules/Access.h"
#include "server/storage/Storage.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quorvina::server {

class Registry : public CommitObserver {
public:
    // `logDelivery`: one line on standard error per delivered commit version (see endGroup).
    explicit Registry(Storage &storage, bool logDelivery = false);
    ~Registry() override;

    // Whether the stream's caller may listen to one target, reading other documents through
    // `lookup`.
    using AccessCheck = std::function<grpc::Status(const rules::Lookup &lookup)>;

    // From the stream's handler, before anything is queued for it.
    void streamStarted(const std::shared_ptr<Sink> &sink);
    void streamDone(const std::shared_ptr<Sink> &sink);
    // Registers the target and queues its initial event (or a TargetError). `check` runs on the
    // snapshot that the initial event shows, and again on each commit that changes a document it
    // read; a refusal then ends the target.
    void addTarget(const std::shared_ptr<Sink> &sink, const v1::AddTarget &add, AccessCheck check);
    void removeTarget(const std::shared_ptr<Sink> &sink, int targetId);
    // Ends every stream (at shutdown).
    void closeAll(const grpc::Status &status);
    // Where Listen calls go (CallQueues::addStreamQueues): drained by the delivery threads,
    // open until the registry goes.
    std::vector<grpc::CompletionQueue *> streamQueues() const { return delivery_.queues(); }

    void beginGroup() override;
    void committed(std::uint64_t version, const std::vector<DocumentChange> &changes,
        StateReader &state) override;
    std::function<void()> endGroup(bool durable, std::uint64_t version) override;

private:
    struct KeyOrder {
        bool descending = false;
        bool operator()(const std::string &a, const std::string &b) const
        {
            return descending ? b < a : a < b;
        }
    };
    // A query target's current result: the result keys in order, found by document path. A
    // key ends with its document's id and the documents share the query's collection, so the
    // key is each document's only stored string (a first result of many documents is big).
    class Results {
    public:
        Results() = default;
        explicit Results(bool descending) : byKey_(KeyOrder {descending}) { }
        size_t size() const { return byId_.size(); }
        void reserve(size_t n) { byId_.reserve(n); }
        bool contains(std::string_view path) const;
        // Quickest for a key that sorts last.
        void insert(std::string_view path, std::string key);
        // The same for a key whose last `idLength` bytes are the document's id.
        void insertKey(std::string key, size_t idLength);
        void erase(std::string_view path);
        const std::string &lastKey() const { return byKey_.rbegin()->first; }
        std::string lastPath(std::string_view collection) const;
        std::vector<std::string> paths(std::string_view collection) const;

    private:
        using ByKey = std::map<std::string, size_t, KeyOrder>; // key -> length of its id
        static std::string_view idOf(ByKey::const_iterator node);
        ByKey byKey_;
        std::unordered_map<std::string_view, ByKey::const_iterator> byId_; // views of the keys
    };
    struct Target;
    // What targets of one document or one query share.
    struct View {
        std::string key; // in views_
        bool isQuery = false;
        std::string path; // the document, or the query's collection
        std::string collection; // of the document, or the query's
        v1::Query query;
        bool exists = false; // document views
        Results results; // query views
        std::vector<Target *> targets;
    };
    struct Target {
        std::shared_ptr<Sink> sink;
        int id = 0;
        View *view = nullptr;
        AccessCheck check;
        std::vector<std::string> lookedUp; // the documents its last access check read
    };
    using TargetKey = std::pair<const Sink *, int>;
    struct Pending {
        std::shared_ptr<Sink> sink;
        int targetId;
        std::uint64_t version;
        v1::ListenResponse event; // unless shared
        std::shared_ptr<const SharedChange> shared;
    };
    // A target not installed yet.
    struct NewTarget {
        std::unique_ptr<Target> target;
        std::string viewKey;
        bool isQuery = false;
        std::string path;
        v1::Query query;
    };

    static v1::ListenResponse targetError(int targetId, const grpc::Status &status);
    static std::string viewKeyOf(bool isQuery, const std::string &path, const v1::Query &query);
    // Queues the first event; a new view takes its result from the decoded `state` or else from
    // `encoded`.
    void install(NewTarget added, std::uint64_t version, std::vector<v1::Document> state,
        std::vector<EncodedDocument> encoded, std::vector<std::string> lookedUp);
    void eraseTarget(const TargetKey &key);
    void indexLookups(Target *target, std::vector<std::string> paths);
    // Checks again the access of targets whose rule read a document of this commit; a refused
    // one is ended here, before it takes in the commit.
    void recheckAccess(
        std::uint64_t version, const std::vector<DocumentChange> &changes, StateReader &state);
    void applyDocument(View &view, const DocumentChange &change, v1::TargetChange *out);
    void applyQuery(View &view, const std::vector<const DocumentChange *> &changes,
        StateReader &state, v1::TargetChange *out);

    Storage &storage_;
    const bool logDelivery_;
    std::mutex mutex_;
    std::unique_lock<std::mutex> groupLock_; // held by the writer from beginGroup to endGroup
    std::map<TargetKey, std::unique_ptr<Target>> targets_;
    std::unordered_map<std::string, std::unique_ptr<View>> views_;
    std::unordered_map<std::string, std::vector<View *>> byDocument_;
    std::unordered_map<std::string, std::vector<View *>> byCollection_;
    std::unordered_map<std::string, std::vector<Target *>> byLookup_; // looked-up path -> targets
    std::unordered_map<const Sink *, std::shared_ptr<Sink>> sinks_;
    std::uint64_t deliveredVersion_ = 0;
    std::vector<Pending> pending_;
    Delivery delivery_;
};

} // namespace quorvina::server
