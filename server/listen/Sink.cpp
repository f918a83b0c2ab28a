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

void Sink::redact(v1::ListenResponse *event) const
{
    if (!redact_ || !event->has_change())
        return;
    for (auto &change : *event->mutable_change()->mutable_changes())
        redact_(change.mutable_document());
}

} // namespace quorvina::server
