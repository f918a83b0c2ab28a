// Bytes as they arrive in a Commit, RunQuery or Listen call: decoded, validated, and the writes
// applied to a missing and to an existing document.

#include "Checks.h"
#include "Init.h"

#include "server/documents/Paths.h"
#include "server/documents/Writes.h"

#include <cstddef>
#include <cstdint>

using namespace quorvina;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Protobuf parses from an int length, and the same bytes are tried below as a Commit, a
    // RunQuery and a Listen request, each on its own.
    const int length = static_cast<int>(size);
    v1::Timestamp now;
    now.set_seconds(1700000000);

    v1::CommitRequest commit;
    if (commit.ParseFromArray(data, length)) {
        v1::Document existing;
        (*existing.mutable_fields()->mutable_fields())["a"].set_integer_value(1);
        existing.mutable_create_time()->set_seconds(1600000000);
        existing.mutable_update_time()->set_seconds(1600000000);
        for (const auto &write : commit.writes()) {
            const bool valid = server::validateWrite(write).ok();
            // Moves the existing document to the write's path, so that applying the write to it
            // targets that same document.
            existing.set_path(write.path());
            // Applies each write twice: once with no stored document (nullptr) and once over the
            // existing one.
            for (const v1::Document *before : {static_cast<const v1::Document *>(nullptr),
                     static_cast<const v1::Document *>(&existing)}) {
                server::WriteResult result;
                const bool applied = server::applyWrite(write, before, now, &result).ok();
                // An invalid write must never apply. A valid write may still fail against a given
                // before-state.
                FUZZ_CHECK(valid || !applied);
                // The result is checked only when a document remains after the write.
                if (applied && result.after) {
                    FUZZ_CHECK(result.after->path() == write.path());
                    fuzz::checkStored(*result.after);
                }
            }
        }
    }

    v1::RunQueryRequest run;
    if (run.ParseFromArray(data, length))
        fuzz::checkQuery(run.query());

    v1::ListenRequest listen;
    if (listen.ParseFromArray(data, length) && listen.has_add_target()) {
        const auto &add = listen.add_target();
        if (add.has_query())
            fuzz::checkQuery(add.query());
        else if (server::checkDocumentPath(add.document_path()).ok())
            FUZZ_CHECK(!server::parentOf(add.document_path()).empty());
    }
    return 0;
}
