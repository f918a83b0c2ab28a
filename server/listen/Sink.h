#pragma once

// The outgoing side of one Listen stream (see StreamOutbox), bounded by events and bytes, whose
// unsent events can be dropped by target, which hides from its documents what the stream's
// caller may not see, and which sends a large event in parts (no message may outgrow what a
// client accepts).

#include "documents.pb.h"
#include "server/common/StreamOutbox.h"

#include <cstddef>
#include <functional>
#include <utility>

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

class Sink : public StreamOutbox<grpc::ByteBuffer, v1::ListenResponse, grpc::ByteBuffer> {
public:
    // Removes from one document what the caller may not see; empty when nothing is hidden.
    using Redact = std::function<void(v1::Document *)>;

    Sink(ListenStreamReactor *reactor, SinkLimits limits, Redact redact = {})
        : StreamOutbox(reactor, {limits.maxEvents, limits.maxBytes},
            "listen stream fell too far behind; listen again", "listen stream broken"),
          partBytes_(limits.partBytes), redact_(std::move(redact))
    { }

    // Queues an event, in parts when it is large.
    void enqueue(v1::ListenResponse event);

    // Applied to every event before it is queued.
    void redact(v1::ListenResponse *event) const;

    // Drops queued, unsent events of a removed target.
    void dropTarget(int targetId);

private:
    const size_t partBytes_;
    const Redact redact_;
};

} // namespace quorvina::server
