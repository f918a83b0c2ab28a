/*
 * Turns Listen events into wire messages for one stream's outbox. An event with at least two
 * documents that serialises past the part size is split by partsOf into consecutive parts. Each
 * part repeats the target id, initial flag and version, and every part but the last has more set.
 * A SharedChange serialises its TargetChange once, without a target id; each stream's
 * ListenMessage then writes only a small header of its own and references those shared bytes.
 * Plain and encoded events are serialised into one slice, using sizes already cached by
 * ByteSizeLong.
 */
#include "server/listen/Sink.h"

#include <google/protobuf/io/coded_stream.h>

#include <vector>

namespace quorvina::server {

namespace {

// Splits one change event into consecutive parts of about `partBytes` each.
template <typename Response> std::vector<Response> partsOf(Response event, size_t partBytes)
{
    // The changes are taken out of the event, not copied, and each is then added into exactly one
    // part, so ownership passes from this vector to the parts.
    auto *whole = event.mutable_change()->mutable_changes();
    const int count = whole->size();
    using Change = std::remove_pointer_t<decltype(whole->Mutable(0))>;
    std::vector<Change *> changes(static_cast<size_t>(count));
    whole->ExtractSubrange(0, count, changes.data()); // owned from here on, moved into the parts
    std::vector<Response> parts;
    size_t bytes = 0;
    for (Change *change : changes) {
        const size_t size = change->ByteSizeLong();
        // A new part starts for the first document, or when this document would push a non-empty
        // part past partBytes. Example with 1 MiB parts and documents of 600, 600 and 300 KiB: the
        // parts hold [600] and [600, 300].
        if (parts.empty() || (bytes > 0 && bytes + size > partBytes)) {
            // Every part but the last is flagged more, so the client knows the event goes on.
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
    // A single document cannot be divided, so an event of one change goes out whole however large
    // it is.
    return event.has_change() && event.change().changes_size() >= 2
        && event.ByteSizeLong() > partBytes;
}

template <typename Response>
std::vector<ListenMessage> messagesOf(
    std::vector<Response> parts, const std::shared_ptr<void> &mark)
{
    std::vector<ListenMessage> messages;
    messages.reserve(parts.size());
    for (auto &part : parts)
        messages.emplace_back(std::move(part), mark);
    return messages;
}

using google::protobuf::io::CodedOutputStream;

// Protobuf tags are the field number shifted left three bits, or'd with the wire type (2
// length-delimited, 0 varint).
constexpr std::uint8_t kChangeTag = (1 << 3) | 2; // ListenResponse.change, length-delimited
constexpr std::uint8_t kTargetIdTag = (1 << 3) | 0; // TargetChange.target_id, varint

// target_id as the TargetChange's own serialiser writes it: absent when 0, an int32 as a
// sign-extended varint.
size_t targetIdBytes(int targetId)
{
    // The 1 is the tag byte; a negative id takes a ten-byte varint. Example: id 5 takes 2 bytes.
    return targetId == 0 ? 0 : 1 + CodedOutputStream::VarintSize32SignExtended(targetId);
}

size_t changeBytes(int targetId, const SharedChange &change)
{
    return targetIdBytes(targetId) + GRPC_SLICE_LENGTH(change.body());
}

} // namespace

SharedChange::SharedChange(v1::ListenResponse event) : event_(std::move(event))
{
    const v1::TargetChange &change = event_.change();
    // The body is the TargetChange without a target id. ByteSizeLong caches the sizes that
    // SerializeWithCachedSizesToArray relies on, so these two calls must stay in this order.
    body_ = grpc_slice_malloc(change.ByteSizeLong());
    change.SerializeWithCachedSizesToArray(GRPC_SLICE_START_PTR(body_));
}

SharedChange::~SharedChange()
{
    grpc_slice_unref(body_);
}

int ListenMessage::targetId() const
{
    return std::visit(
        [](const auto &event) {
            if constexpr (std::is_same_v<std::decay_t<decltype(event)>, Shared>)
                return event.targetId;
            else
                return event.has_change() ? event.change().target_id() : event.error().target_id();
        },
        message_);
}

size_t ListenMessage::ByteSizeLong() const
{
    return std::visit(
        [](const auto &event) -> size_t {
            if constexpr (std::is_same_v<std::decay_t<decltype(event)>, Shared>) {
                const size_t change = changeBytes(event.targetId, *event.change);
                // One tag byte, the length varint, then the TargetChange. Example: id 5 and a
                // 300-byte body give change 302, a 2-byte length and 305 in all.
                return 1 + CodedOutputStream::VarintSize64(change) + change;
            } else {
                return event.ByteSizeLong();
            }
        },
        message_);
}

void ListenMessage::toWire(size_t size, grpc::ByteBuffer *out) const
{
    if (const auto *shared = std::get_if<Shared>(&message_)) {
        // A small header of its own, then the shared bytes, referenced, not copied.
        const grpc_slice &body = shared->change->body();
        const size_t change = changeBytes(shared->targetId, *shared->change);
        // The header gets whatever part of `size` the body does not cover, which holds only when
        // size is this message's ByteSizeLong().
        grpc_slice header = grpc_slice_malloc(size - GRPC_SLICE_LENGTH(body));
        std::uint8_t *at = GRPC_SLICE_START_PTR(header);
        *at++ = kChangeTag;
        at = CodedOutputStream::WriteVarint64ToArray(change, at);
        if (shared->targetId != 0) {
            *at++ = kTargetIdTag;
            at = CodedOutputStream::WriteVarint32SignExtendedToArray(shared->targetId, at);
        }
        // The header slice is handed over. The body gains a reference, so the buffer stays valid
        // even if the SharedChange is destroyed first.
        grpc::Slice slices[] = {
            grpc::Slice(header, grpc::Slice::STEAL_REF), grpc::Slice(body, grpc::Slice::ADD_REF)};
        *out = grpc::ByteBuffer(slices, 2);
        return;
    }
    // Sized once, when queued, and written into one slice: gRPC's own serialiser sizes the
    // event twice more, which shows on a first result of thousands of documents.
    grpc_slice bytes = grpc_slice_malloc(size);
    std::visit(
        [&](const auto &event) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(event)>, Shared>)
                event.SerializeWithCachedSizesToArray(GRPC_SLICE_START_PTR(bytes));
        },
        message_);
    grpc::Slice slice(bytes, grpc::Slice::STEAL_REF);
    *out = grpc::ByteBuffer(&slice, 1);
}

void Sink::enqueue(v1::ListenResponse event, std::shared_ptr<void> mark)
{
    if (!isLarge(event, partBytes_)) {
        StreamOutbox::enqueue(ListenMessage(std::move(event), std::move(mark)));
        return;
    }
    // Every part holds a copy of the same mark, so the mark is released only after the last part
    // is gone.
    enqueueParts(messagesOf(partsOf(std::move(event), partBytes_), mark));
}

void Sink::enqueue(v1::EncodedListenResponse event, std::shared_ptr<void> mark)
{
    if (!isLarge(event, partBytes_)) {
        StreamOutbox::enqueue(ListenMessage(std::move(event), std::move(mark)));
        return;
    }
    enqueueParts(messagesOf(partsOf(std::move(event), partBytes_), mark));
}

void Sink::enqueue(
    int targetId, std::shared_ptr<const SharedChange> change, std::shared_ptr<void> mark)
{
    if (change->event().change().changes_size() >= 2
        && GRPC_SLICE_LENGTH(change->body()) > partBytes_) {
        // Parts are this stream's own.
        v1::ListenResponse event = change->event();
        event.mutable_change()->set_target_id(targetId);
        enqueue(std::move(event), std::move(mark));
        return;
    }
    StreamOutbox::enqueue(ListenMessage(targetId, std::move(change), std::move(mark)));
}

void Sink::dropTarget(int targetId)
{
    // Matches by targetId(), which for a shared message is this stream's id rather than anything
    // in the shared event.
    dropUnsent([targetId](const ListenMessage &event) { return event.targetId() == targetId; });
}

void Sink::redact(v1::ListenResponse *event) const
{
    // An error event carries no documents, so only change events are redacted.
    if (!redact_ || !event->has_change())
        return;
    for (auto &change : *event->mutable_change()->mutable_changes())
        redact_(change.mutable_document());
}

} // namespace quorvina::server
