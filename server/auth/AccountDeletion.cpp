/*
 * Deletes an account in two steps that cannot share a transaction. Accounts::beginDeletion removes
 * the auth account and records the deletion. deleteDocument then removes users/<uid> through the
 * storage's commit queue. Only after that commit succeeds does finishDeletion drop the record.
 * finishPending retries the document delete for each uid still recorded.
 */
#include "server/auth/AccountDeletion.h"

#include "server/auth/Accounts.h"
#include "server/Log.h"
#include "server/storage/Storage.h"

#include <chrono>
#include <future>

namespace quorvina::server::auth {

namespace {

// True only when bannedUntil is a timestamp still ahead of the clock; a missing field or one of
// another type means no ban. Seconds are compared first, then nanos within the same second: at now
// 12.5 s, a ban ending at 12 s 600000000 ns still holds.
bool banInForce(const v1::Document &user)
{
    const auto &fields = user.fields().fields();
    const auto until = fields.find("bannedUntil");
    if (until == fields.end() || !until->second.has_timestamp_value())
        return false;
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const v1::Timestamp &end = until->second.timestamp_value();
    return end.seconds() > now / 1000000000
        || (end.seconds() == now / 1000000000 && end.nanos() > now % 1000000000);
}

} // namespace

grpc::Status AccountDeletion::run(const std::string &uid)
{
    bool banned = false;
    // The ban is read before anything changes, so a refusal leaves both files untouched; a missing
    // user document counts as no ban.
    if (const grpc::Status read = storage_.read([&](StateReader &state) {
            const auto user = state.document("users/" + uid);
            banned = user && banInForce(*user);
        });
        !read.ok())
        return read;
    if (banned)
        return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION,
            "the account is not deleted while its ban lasts");
    accounts_.beginDeletion(uid);
    if (const grpc::Status status = deleteDocument(uid); !status.ok()) {
        logError("deleting the user document of a deleted account failed (" + status.error_message()
            + "); it is deleted at the next start");
        // OK all the same: the account is already gone, and its deletion record stays in place for
        // finishPending to retry.
        return grpc::Status::OK;
    }
    accounts_.finishDeletion(uid);
    return grpc::Status::OK;
}

bool AccountDeletion::finishPending()
{
    bool finished = true;
    for (const std::string &uid : accounts_.pendingDeletions()) {
        if (const grpc::Status status = deleteDocument(uid); !status.ok()) {
            logError("finishing an account deletion failed: " + status.error_message());
            finished = false;
            continue;
        }
        accounts_.finishDeletion(uid);
    }
    return finished;
}

grpc::Status AccountDeletion::deleteDocument(const std::string &uid)
{
    // The server's own write: no rule applies, and it goes through the storage's commit queue
    // so that every listener of the document hears of it.
    v1::CommitRequest request;
    v1::Write *write = request.add_writes();
    write->set_path("users/" + uid);
    write->mutable_delete_();
    // Held through a shared_ptr so the callback, which captures it by copy, can set it;
    // outcome.get() then blocks this thread until the commit reports.
    auto done = std::make_shared<std::promise<grpc::Status>>();
    std::future<grpc::Status> outcome = done->get_future();
    storage_.commit(
        std::move(request), [done](const grpc::Status &status, const v1::CommitResponse &) {
            done->set_value(status);
        });
    return outcome.get();
}

} // namespace quorvina::server::auth
