#pragma once

// The outgoing side of one Listen stream (see StreamOutbox), bounded by events and bytes, whose
// unsent events can be dropped by target, which hides from its documents what the stream's
// caller may not see, and which sends a large event in parts (no message may outgrow what a
// client accepts).

#include "documents.pb.h"
#include "listen_encoded.pb.h"
#include "server/common/StreamOutbox.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <variant>

namespace quorvina::server {

namespace v1 = ::quorvina::v1;

// Bytes both ways: the service parses each request itself (see DocumentService).
using ListenStreamReactor = grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer>;

struct SinkLimits {
    size_t maxEvents = 10000;
    size_t maxBytes = 64u << 20;
    // A change event bigger than this goes out as parts of about this size (at least one
    // document each).
    size_t partBytes = 1u << 20;
};

// One message of a Listen stream: an event, or one whose documents are already bytes (the same
// wire form).
class ListenMessage {
public:
    ListenMessage() = default;
    ListenMessage(v1::ListenResponse event) : message_(std::move(event)) { }
    ListenMessage(v1::EncodedListenResponse event) : message_(std::move(event)) { }

    int targetId() const;
    size_t ByteSizeLong() const;
    std::uint8_t *SerializeWithCachedSizesToArray(std::uint8_t *out) const;

private:
    std::variant<v1::ListenResponse, v1::EncodedListenResponse> message_;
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

    // Queues an event, in parts when it is large.
    void enqueue(v1::ListenResponse event);
    void enqueue(v1::EncodedListenResponse event);

    // Applied to every event before it is queued.
    void redact(v1::ListenResponse *event) const;
    // Whether redact() may change documents of the collection, which then must be decoded.
    bool redacts(std::string_view collection) const
    {
        return redact_ && (!hidesIn_ || hidesIn_(collection));
    }

    // Drops queued, unsent events of a removed target.
    void dropTarget(int targetId);

private:
    const size_t partBytes_;
    const Redact redact_;
    const HidesIn hidesIn_;
};

} // namespace quorvina::server
