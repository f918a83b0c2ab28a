#pragma once

// The one place that decides who may read, query, listen to and write which path, documents
// and presence alike. Every Get, RunQuery, Listen target, Commit write and presence request
// passes through here with the caller that its access token names. A path without a row is
// refused.

#include "documents.pb.h"
#include "server/documents/Writes.h"

#include <grpcpp/support/status.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvina::server::rules {

namespace v1 = ::quorvina::v1;

// A signed-in user; calls without a valid access token never get this far.
struct Caller {
    std::string uid;
    std::string email; // the verified address of the account, empty when it has none
    bool admin = false; // named an administrator by the server's options
};

// Another document as the request sees the database: the read's own snapshot, or within a
// commit, the state that the earlier writes of the commit left. Empty when missing.
using Lookup = std::function<std::optional<v1::Document>(const std::string &path)>;

// Get of a document, or a Listen target on one.
grpc::Status checkRead(const Caller &caller, std::string_view documentPath, const Lookup &lookup);
// RunQuery, or a Listen target on a query; the filters count, not only the collection.
grpc::Status checkQuery(const Caller &caller, const v1::Query &query, const Lookup &lookup);
// One write of a commit, with its document as it stands before it (within a batch, as the
// earlier writes of the batch left it) and as the write leaves it.
grpc::Status checkWrite(
    const Caller &caller, const v1::Write &write, const WriteStates &states, const Lookup &lookup);

// Removes the fields of a document that the caller may read the document without: those of
// another user's that the rules table hides (the address, a ban, a stored key).
void hideFields(const Caller &caller, v1::Document *document);
// Whether hideFields can ever change anything for this caller.
bool hidesFields(const Caller &caller);
// Whether hideFields can change a document of this collection for this caller.
bool hidesFieldsIn(const Caller &caller, std::string_view collection);

// Presence: value writes and on-disconnect registrations, and observation.
grpc::Status checkPresenceWrite(const Caller &caller, std::string_view path);
grpc::Status checkPresenceRead(const Caller &caller, std::string_view path);

} // namespace quorvina::server::rules
