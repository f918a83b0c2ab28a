// A commit applied write by write to documents held in memory, as the writer applies it to the
// stored ones, with properties every result must have.

#include "cases.pb.h"

#include "Checks.h"
#include "Init.h"

#include "server/documents/Paths.h"
#include "server/documents/Writes.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

using namespace quorvina;

namespace {

std::string bytesOf(const v1::MapValue &fields)
{
    return server::serializeDeterministic(fields);
}

// Unknown fields of the request's own MapValue are not entries, so they are not kept.
std::string knownBytesOf(v1::MapValue fields)
{
    fields.DiscardUnknownFields();
    return server::serializeDeterministic(fields);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::WriteCase input;
    if (!input.ParseFromArray(data, static_cast<int>(size)))
        return 0;

    // Stored documents only ever come out of applyWrite.
    v1::Timestamp created;
    created.set_seconds(1600000000);
    std::map<std::string, v1::Document> state;
    for (const auto &document : input.documents()) {
        v1::Write set;
        set.set_path(document.path());
        *set.mutable_set()->mutable_fields() = document.fields();
        server::WriteResult result;
        if (server::applyWrite(set, nullptr, created, &result).ok() && result.after)
            state[document.path()] = *result.after;
    }

    // The server's commit times: after every stored one, nanos in range.
    v1::Timestamp now;
    now.set_seconds(1700000000 + (input.commit_time().seconds() & 0xffff));
    now.set_nanos(static_cast<std::int32_t>(
        static_cast<std::uint32_t>(input.commit_time().nanos()) % 1000000000u));

    for (const auto &write : input.commit().writes()) {
        const auto it = state.find(write.path());
        const v1::Document *before = it == state.end() ? nullptr : &it->second;
        server::WriteResult result;
        if (!server::applyWrite(write, before, now, &result).ok()) {
            FUZZ_CHECK(!result.changed);
            break; // the commit fails as a whole
        }
        if (!result.changed) {
            FUZZ_CHECK(before
                    ? result.after && bytesOf(result.after->fields()) == bytesOf(before->fields())
                    : !result.after);
        } else if (before && result.after) {
            // Told apart without encoding: a change is one in the stored bytes too.
            FUZZ_CHECK(bytesOf(result.after->fields()) != bytesOf(before->fields()));
        }
        if (result.after) {
            const v1::Document &after = *result.after;
            FUZZ_CHECK(after.path() == write.path());
            fuzz::checkStored(after);
            const v1::Timestamp &expectedCreate = before ? before->create_time() : now;
            FUZZ_CHECK(
                after.create_time().SerializeAsString() == expectedCreate.SerializeAsString());
            if (result.changed)
                FUZZ_CHECK(after.update_time().SerializeAsString() == now.SerializeAsString());
            // A plain replacing set stores exactly what it was given.
            if (write.has_set() && !write.set().merge() && !fuzz::hasMarker(write.set().fields()))
                FUZZ_CHECK(knownBytesOf(after.fields()) == knownBytesOf(write.set().fields()));
        } else {
            FUZZ_CHECK(write.has_delete_());
        }

        // Every write is idempotent at one commit time: again, it changes nothing.
        v1::Write again = write;
        again.clear_precondition();
        server::WriteResult second;
        const bool reapplied
            = server::applyWrite(again, result.after ? &*result.after : nullptr, now, &second).ok();
        const bool missingForUpdate = write.has_update() && !result.after;
        FUZZ_CHECK(reapplied || missingForUpdate);
        if (reapplied)
            FUZZ_CHECK(!second.changed);

        if (result.after)
            state[write.path()] = std::move(*result.after);
        else
            state.erase(write.path());
    }
    return 0;
}
