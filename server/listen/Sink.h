#pragma once

// The outgoing side of one Listen stream (see StreamOutbox), bounded by events and bytes, whose
// unsent events can be dropped by target.

#include "documents.pb.h"
#include "server/common/StreamOutbox.h"

#include <cstddef>

namespace quorvina::server {

namespace v1 = ::quorvina::v1;

using ListenStreamReactor = grpc::ServerBidiReactor<v1::ListenRequest, v1::ListenResponse>;

struct SinkLimits {
    size_t maxEvents = 10000;
    size_t maxBytes = 64u << 20;
};

class Sink : public StreamOutbox<v1::ListenRequest, v1::ListenResponse> {
public:
    Sink(ListenStreamReactor *reactor, SinkLimits limits)
        : StreamOutbox(reactor, {limits.maxEvents, limits.maxBytes},
            "listen stream fell too far behind; listen again", "listen stream broken")
    { }

    // Drops queued, unsent events of a removed target.
    void dropTarget(int targetId);
};

} // namespace quorvina::server
