#pragma once

// The outgoing side of one Listen stream (see StreamOutbox), bounded by events and bytes, whose
// unsent events can be dropped by target, which hides from its documents what the stream's
// caller may not see, and which sends a large event in parts (no message may outgrow what a
// client accepts).

#include "documents.pb.h"
#include "listen_encoded.pb.h"
#include "server/common/StreamOutbox.h"

#include <grpc/slice.h>
#include <grpcpp/support/slice.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <variant>

namespace quorvina::server {

namespace v1 = ::quorvina::v1;

// Bytes both ways: the service parses each request itself (see DocumentService).
using ListenStreamReactor = rpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer>;

struct SinkLimits {
    size_t maxEvents = 10000;
    size_t maxBytes = 64u << 20;
    // A change event bigger than this goes out as parts of about this size (at least one
    // document each).
    size_t partBytes = 1u << 20;
};

// One change event that many targets share: serialised once, without its target id, which
// each stream's copy puts in front (a field may come in any order, and target_id is the first
// anyway). Holds the event too, for a stream that must have it in parts.
class SharedChange {
public:
    // `event` has no target id.
    explicit SharedChange(v1::ListenResponse event);
    ~SharedChange();
    SharedChange(const SharedChange &) = delete;
    SharedChange &operator=(const SharedChange &) = delete;

    const v1::ListenResponse &event() const { return event_; }
    // The TargetChange's fields after target_id.
    const grpc_slice &body() const { return body_; }

private:
    v1::ListenResponse event_;
    grpc_slice body_;
};

// One message of a Listen stream: an event, one whose documents are already bytes (the same
// wire form), or a shared change with this stream's target id. `mark` stays with it until it
// is written or dropped.
class ListenMessage {
public:
    ListenMessage() = default;
    ListenMessage(v1::ListenResponse event, std::shared_ptr<void> mark = {})
        : message_(std::move(event)), mark_(std::move(mark))
    { }
    ListenMessage(v1::EncodedListenResponse event, std::shared_ptr<void> mark = {})
        : message_(std::move(event)), mark_(std::move(mark))
    { }
    ListenMessage(
        int targetId, std::shared_ptr<const SharedChange> change, std::shared_ptr<void> mark = {})
        : message_(Shared {targetId, std::move(change)}), mark_(std::move(mark))
    { }

    int targetId() const;
    size_t ByteSizeLong() const;
    // The message as written, `size` being ByteSizeLong().
    void toWire(size_t size, grpc::ByteBuffer *out) const;

private:
    struct Shared {
        int targetId;
        std::shared_ptr<const SharedChange> change;
    };
    std::variant<v1::ListenResponse, v1::EncodedListenResponse, Shared> message_;
    std::shared_ptr<void> mark_;
};

class Sink : public StreamOutbox<grpc::ByteBuffer, ListenMessage, grpc::ByteBuffer> {
public:
    // Removes from one document what the caller may not see; empty when nothing is hidden.
    using Redact = std::function<void(v1::Document *)>;
    // Whether Redact can change a document of the collection; empty: of any.
    using HidesIn = std::function<bool(std::string_view collection)>;

    Sink(ListenStreamReactor *reactor, SinkLimits limits, Redact redact = {}, HidesIn hidesIn = {})
        : StreamOutbox(reactor, {limits.maxEvents, limits.maxBytes},
            "listen stream fell too far behind; listen again", "listen stream broken"),
          partBytes_(limits.partBytes), redact_(std::move(redact)), hidesIn_(std::move(hidesIn))
    { }

    // Queues an event, in parts when it is large; `mark` goes with each part.
    void enqueue(v1::ListenResponse event, std::shared_ptr<void> mark = {});
    void enqueue(v1::EncodedListenResponse event, std::shared_ptr<void> mark = {});
    // Queues a shared change as the event of one target.
    void enqueue(
        int targetId, std::shared_ptr<const SharedChange> change, std::shared_ptr<void> mark = {});

    // Applied to every event before it is queued.
    void redact(v1::ListenResponse *event) const;
    // Whether redact() may change documents of the collection, which then must be decoded.
    bool redacts(std::string_view collection) const
    {
        return redact_ && (!hidesIn_ || hidesIn_(collection));
    }

    // Drops queued, unsent events of a removed target.
    void dropTarget(int targetId);

    // The delivery thread its call is bound to, set before it is shared; -1: none.
    int deliveryShard = -1;

private:
    const size_t partBytes_;
    const Redact redact_;
    const HidesIn hidesIn_;
};

} // namespace quorvina::server
