#pragma once

// The Presence gRPC service: one Connect stream per client connection. The stream's end is the
// client's disconnection, whether it hangs up, its process dies (the socket closes) or it stops
// answering the transport's keep-alive pings (the server's gRPC keep-alive closes it); then the
// values it registered for that moment are written. A stream also ends with its session
// (sign-out, deletion) or its access token, and then too its values for that moment are
// written (the user is no longer there); nothing else it asked for takes effect after that.

#include "presence.grpc.pb.h"
#include "server/auth/AuthService.h"
#include "server/auth/StreamSessions.h"
#include "server/presence/PresenceStore.h"
#include "server/rpc/CallQueues.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace quorvina::server {

class PresenceService final {
public:
    PresenceService(PresenceStore &store, const auth::Authenticator &authenticator,
        auth::StreamSessions &streams)
        : store_(store), authenticator_(authenticator), sessions_(streams)
    { }

    // Refuses new streams and ends the open ones (their on-disconnect values are written).
    void closeAll(const grpc::Status &status);

    // Registers the service with the builder and its method with the queues.
    void serve(grpc::ServerBuilder &builder, rpc::CallQueues &queues);

    PresenceReactor *Connect(grpc::ServerContext *context);

    // Stream side.
    void streamStarted(const std::shared_ptr<PresenceOutbox> &outbox);
    void streamDone(const PresenceOutbox *outbox);

private:
    v1::Presence::AsyncService service_;
    PresenceStore &store_;
    const auth::Authenticator &authenticator_;
    auth::StreamSessions &sessions_;
    std::mutex mutex_;
    bool accepting_ = true;
    std::unordered_map<const PresenceOutbox *, std::shared_ptr<PresenceOutbox>> streams_;
};

} // namespace quorvina::server
