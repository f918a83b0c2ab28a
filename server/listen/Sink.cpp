#include "server/listen/Sink.h"

namespace quorvina::server {

void Sink::dropTarget(int targetId)
{
    dropUnsent([targetId](const v1::ListenResponse &event) {
        const int target
            = event.has_change() ? event.change().target_id() : event.error().target_id();
        return target == targetId;
    });
}

} // namespace quorvina::server
