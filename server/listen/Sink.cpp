#include "server/listen/Sink.h"

#include <vector>

namespace quorvina::server {

namespace {

// Splits one change event into consecutive parts of about `partBytes` each.
template <typename Response> std::vector<Response> partsOf(Response event, size_t partBytes)
{
    auto *whole = event.mutable_change()->mutable_changes();
    const int count = whole->size();
    using Change = std::remove_pointer_t<decltype(whole->Mutable(0))>;
    std::vector<Change *> changes(static_cast<size_t>(count));
    whole->ExtractSubrange(0, count, changes.data()); // owned from here on, moved into the parts
    std::vector<Response> parts;
    size_t bytes = 0;
    for (Change *change : changes) {
        const size_t size = change->ByteSizeLong();
        if (parts.empty() || (bytes > 0 && bytes + size > partBytes)) {
            if (!parts.empty())
                parts.back().mutable_change()->set_more(true);
            Response &part = parts.emplace_back();
            auto *header = part.mutable_change();
            header->set_target_id(event.change().target_id());
            header->set_initial(event.change().initial());
            header->set_version(event.change().version());
            bytes = 0;
        }
        parts.back().mutable_change()->mutable_changes()->AddAllocated(change);
        bytes += size;
    }
    return parts;
}

template <typename Response> bool isLarge(const Response &event, size_t partBytes)
{
    return event.has_change() && event.change().changes_size() >= 2
        && event.ByteSizeLong() > partBytes;
}

} // namespace

int ListenMessage::targetId() const
{
    return std::visit(
        [](const auto &event) {
            return event.has_change() ? event.change().target_id() : event.error().target_id();
        },
        message_);
}

size_t ListenMessage::ByteSizeLong() const
{
    return std::visit([](const auto &event) { return event.ByteSizeLong(); }, message_);
}

std::uint8_t *ListenMessage::SerializeWithCachedSizesToArray(std::uint8_t *out) const
{
    return std::visit(
        [out](const auto &event) { return event.SerializeWithCachedSizesToArray(out); }, message_);
}

void Sink::enqueue(v1::ListenResponse event)
{
    if (!isLarge(event, partBytes_)) {
        StreamOutbox::enqueue(std::move(event));
        return;
    }
    auto parts = partsOf(std::move(event), partBytes_);
    enqueueParts(std::vector<ListenMessage>(
        std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end())));
}

void Sink::enqueue(v1::EncodedListenResponse event)
{
    if (!isLarge(event, partBytes_)) {
        StreamOutbox::enqueue(std::move(event));
        return;
    }
    auto parts = partsOf(std::move(event), partBytes_);
    enqueueParts(std::vector<ListenMessage>(
        std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end())));
}

void Sink::dropTarget(int targetId)
{
    dropUnsent([targetId](const ListenMessage &event) { return event.targetId() == targetId; });
}

void Sink::redact(v1::ListenResponse *event) const
{
    if (!redact_ || !event->has_change())
        return;
    for (auto &change : *event->mutable_change()->mutable_changes())
        redact_(change.mutable_document());
}

} // namespace quorvina::server
