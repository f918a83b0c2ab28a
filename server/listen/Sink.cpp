#include "server/listen/Sink.h"

#include <vector>

namespace quorvina::server {

void Sink::enqueue(v1::ListenResponse event)
{
    if (!event.has_change() || event.change().changes_size() < 2
        || event.ByteSizeLong() <= partBytes_) {
        StreamOutbox::enqueue(std::move(event));
        return;
    }
    auto *whole = event.mutable_change()->mutable_changes();
    const int count = whole->size();
    std::vector<v1::DocumentChange *> changes(static_cast<size_t>(count));
    whole->ExtractSubrange(0, count, changes.data()); // owned from here on, moved into the parts
    std::vector<v1::ListenResponse> parts;
    size_t bytes = 0;
    for (v1::DocumentChange *change : changes) {
        const size_t size = change->ByteSizeLong();
        if (parts.empty() || (bytes > 0 && bytes + size > partBytes_)) {
            if (!parts.empty())
                parts.back().mutable_change()->set_more(true);
            v1::ListenResponse &part = parts.emplace_back();
            auto *header = part.mutable_change();
            header->set_target_id(event.change().target_id());
            header->set_initial(event.change().initial());
            header->set_version(event.change().version());
            bytes = 0;
        }
        parts.back().mutable_change()->mutable_changes()->AddAllocated(change);
        bytes += size;
    }
    enqueueParts(std::move(parts));
}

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
