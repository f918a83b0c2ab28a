#pragma once

// The realtime key-value store behind presence: values by path, in memory and in their own
// SQLite file, observers of exact paths, and the values that streams registered for their
// disconnection. Those registrations are stored too, so that values a crashed server never
// wrote are written at its next start.

#include "presence.pb.h"
#include "server/common/StreamOutbox.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvina::server {

namespace sqlite {
class Database;
}

namespace v1 = ::quorvina::v1;

using PresenceReactor = rpc::ServerBidiReactor<v1::PresenceRequest, v1::PresenceEvent>;

// The outgoing side of one Connect stream (see StreamOutbox), bounded by events.
class PresenceOutbox : public StreamOutbox<v1::PresenceRequest, v1::PresenceEvent> {
public:
    PresenceOutbox(PresenceReactor *reactor, size_t maxEvents)
        : StreamOutbox(reactor, {maxEvents, SIZE_MAX}, "presence stream fell too far behind",
            "presence stream broken")
    { }
};

class PresenceStore {
public:
    // Writes what the last run's streams registered for their disconnection, then serves.
    static std::unique_ptr<PresenceStore> open(
        const std::filesystem::path &file, std::string *error);
    ~PresenceStore();

    // A null value removes the path. Observers of the path hear of a change.
    grpc::Status set(const std::string &path, const v1::Value &value);
    std::optional<v1::Value> value(const std::string &path) const;

    // Queues the current value for the observer, then every change.
    void observe(
        const std::shared_ptr<PresenceOutbox> &outbox, int observerId, const std::string &path);
    void unobserve(const PresenceOutbox *outbox, int observerId);
    void dropObservers(const PresenceOutbox *outbox);

    grpc::Status registerOnDisconnect(
        const std::string &stream, const std::string &path, const v1::Value &value);
    grpc::Status cancelOnDisconnect(const std::string &stream, const std::string &path);
    // Writes the stream's registered values (in the order they were registered) and forgets them.
    void disconnected(const std::string &stream);

private:
    PresenceStore() = default;
    // With mutex_ held; returns the outboxes to flush.
    void write(const std::string &path, const v1::Value &value,
        std::vector<std::shared_ptr<PresenceOutbox>> *touched);
    static void flushAll(const std::vector<std::shared_ptr<PresenceOutbox>> &outboxes);

    struct Observer {
        std::shared_ptr<PresenceOutbox> outbox;
        int id;
    };

    mutable std::mutex mutex_;
    std::unique_ptr<sqlite::Database> db_;
    std::unordered_map<std::string, v1::Value> values_;
    std::unordered_map<std::string, std::vector<Observer>> observers_; // by path
    std::map<std::pair<const PresenceOutbox *, int>, std::string> observed_; // -> path
};

} // namespace quorvina::server
