#include "server/rules/Access.h"

#include "server/documents/Paths.h"

#include <optional>
#include <utility>
#include <vector>

namespace quorvina::server::rules {

namespace {

using grpc::Status;
using grpc::StatusCode;

// Segments that a pattern bound by name. A query reads documents whose id it does not know, so
// the last segment of its documents binds to nothing.
class Match {
public:
    void bind(std::string_view name, std::optional<std::string_view> value)
    {
        vars_.emplace_back(name, value);
    }
    std::optional<std::string_view> operator[](std::string_view name) const
    {
        for (const auto &[n, v] : vars_)
            if (n == name)
                return v;
        return std::nullopt;
    }

private:
    std::vector<std::pair<std::string_view, std::optional<std::string_view>>> vars_;
};

// What one rule sees.
struct Request {
    const Caller &caller;
    const Match &match;
    std::string_view path;
    const v1::Write *write = nullptr; // null for reads
    const v1::Document *before = nullptr;
};

using Rule = Status (*)(const Request &);

struct PathRule {
    // Segments joined by "/"; "{name}" binds one segment, a trailing "**" any number of them
    // (none included).
    std::string_view pattern;
    Rule read; // get, query and listen
    Rule write;
};

Status denied(const std::string &why)
{
    return Status(StatusCode::PERMISSION_DENIED, "permission denied: " + why);
}

// --- the rules ---------------------------------------------------------------------------------

Status signedIn(const Request &)
{
    return Status::OK;
}

Status nobody(const Request &r)
{
    return denied(std::string(r.path) + " is not writable");
}

bool isCaller(const Request &r, std::string_view var)
{
    const auto value = r.match[var];
    return value && *value == r.caller.uid;
}

Status owner(const Request &r)
{
    if (isCaller(r, "uid"))
        return Status::OK;
    return denied(std::string(r.path) + " belongs to another user");
}

// private_chats/<a>_<b>: exactly two non-empty uids, and the caller is one of them.
Status chatParticipant(const Request &r)
{
    const auto chat = r.match["chat"];
    if (!chat)
        return denied("private chats are open only to their two participants");
    const size_t split = chat->find('_');
    const bool twoUids = split != std::string_view::npos && split > 0 && split + 1 < chat->size()
        && chat->find('_', split + 1) == std::string_view::npos;
    if (!twoUids)
        return denied("a private chat id is two uids joined by \"_\"");
    if (chat->substr(0, split) != r.caller.uid && chat->substr(split + 1) != r.caller.uid)
        return denied(
            "private_chats/" + std::string(*chat) + " is open only to its two participants");
    return Status::OK;
}

bool isOnlyOwnUid(const Request &r, const v1::ArrayValue &elements)
{
    return elements.values_size() == 1 && elements.values(0).has_string_value()
        && elements.values(0).string_value() == r.caller.uid;
}

// Another user may only add or remove their own uid in `friends` and `friendRequests`: that is
// how friend requests, acceptances, unfriending and invite links reach the other side.
Status ownProfileOrOwnUidInFriendLists(const Request &r)
{
    if (isCaller(r, "uid"))
        return Status::OK;
    const v1::Write &w = *r.write;
    bool onlyOwnUid = w.has_update() && w.update().fields_size() > 0;
    for (int i = 0; onlyOwnUid && i < w.update().fields_size(); ++i) {
        const auto &field = w.update().fields(i);
        const auto &segments = field.field().segments();
        const bool friendList
            = segments.size() == 1 && (segments[0] == "friends" || segments[0] == "friendRequests");
        const auto &value = field.value();
        const bool ownUid = (value.has_array_union() && isOnlyOwnUid(r, value.array_union()))
            || (value.has_array_remove() && isOnlyOwnUid(r, value.array_remove()));
        onlyOwnUid = friendList && ownUid;
    }
    if (onlyOwnUid)
        return Status::OK;
    return denied(std::string(r.path)
        + " is written only by its own user; others may only add or remove their own uid in"
          " friends and friendRequests");
}

const std::string *stringField(const v1::MapValue &fields, const std::string &key)
{
    const auto it = fields.fields().find(key);
    if (it == fields.fields().end() || !it->second.has_string_value())
        return nullptr;
    return &it->second.string_value();
}

// The message's senderId once `write` has been applied to `before`: null when it would be
// missing or not a plain string.
const std::string *senderAfter(const v1::Write &w, const v1::Document *before)
{
    const std::string *previous = before ? stringField(before->fields(), "senderId") : nullptr;
    if (w.has_set()) {
        const auto &fields = w.set().fields().fields();
        if (fields.count("senderId"))
            return stringField(w.set().fields(), "senderId");
        return w.set().merge() ? previous : nullptr;
    }
    const std::string *after = previous;
    for (const auto &field : w.update().fields()) {
        const auto &segments = field.field().segments();
        if (segments.empty() || segments[0] != "senderId")
            continue;
        if (segments.size() != 1 || !field.value().has_string_value())
            return nullptr;
        after = &field.value().string_value();
    }
    return after;
}

// A message is sent as oneself, and only its sender changes it afterwards; anyone who may write
// the conversation may delete it.
Status sendingAsSelf(const Request &r)
{
    const v1::Write &w = *r.write;
    if (w.has_delete_())
        return Status::OK;
    if (w.has_update() && !r.before)
        return Status::OK; // fails "not found" on its own and changes nothing
    if (r.before) {
        const std::string *sender = stringField(r.before->fields(), "senderId");
        if (!sender || *sender != r.caller.uid)
            return denied("only the sender of a message changes it");
    }
    const std::string *sender = senderAfter(w, r.before);
    if (!sender || *sender != r.caller.uid)
        return denied("a message's senderId must be the sender's own uid");
    return Status::OK;
}

Status participantSendingAsSelf(const Request &r)
{
    if (auto status = chatParticipant(r); !status.ok())
        return status;
    return sendingAsSelf(r);
}

// First match wins. Kept as a table on purpose.
// clang-format off
const PathRule kDocumentRules[] = {
    // path                                 read               write
    {"users/{uid}",                         signedIn,          ownProfileOrOwnUidInFriendLists},
    {"users/{uid}/**",                      owner,             owner},
    {"private_chats/{chat}/messages/{id}",  chatParticipant,   participantSendingAsSelf},
    {"private_chats/{chat}/**",             chatParticipant,   chatParticipant},
    {"groups/{group}",                      signedIn,          signedIn},
    {"groups/{group}/messages/{id}",        signedIn,          sendingAsSelf},
    // Collections the application does not use yet.
    {"**",                                  signedIn,          signedIn},
};

const PathRule kPresenceRules[] = {
    // path                                 read               write
    {"status/{uid}",                        signedIn,          owner},
    {"**",                                  signedIn,          nobody},
};
// clang-format on

// --- matching ------------------------------------------------------------------------------------

// `segments` are the path's; an unbound last segment stands for the unknown document id of a
// query.
bool matches(std::string_view pattern, const std::vector<std::string_view> &segments,
    bool lastUnbound, Match *match)
{
    size_t i = 0;
    while (!pattern.empty()) {
        const size_t slash = pattern.find('/');
        const std::string_view part = pattern.substr(0, slash);
        pattern = slash == std::string_view::npos ? std::string_view() : pattern.substr(slash + 1);
        if (part == "**")
            return true;
        if (i >= segments.size())
            return false;
        const bool unbound = lastUnbound && i + 1 == segments.size();
        if (part.front() == '{') {
            match->bind(part.substr(1, part.size() - 2),
                unbound ? std::nullopt : std::optional<std::string_view>(segments[i]));
        } else if (unbound || part != segments[i]) {
            return false;
        }
        ++i;
    }
    return i == segments.size();
}

template <size_t N>
Status evaluate(const PathRule (&table)[N], const Caller &caller, std::string_view path,
    bool isQuery, const v1::Write *write, const v1::Document *before)
{
    ParsedPath parsed;
    if (auto status = parsePath(path, &parsed); !status.ok())
        return status;
    if (isQuery)
        parsed.segments.emplace_back();
    for (const PathRule &rule : table) {
        Match match;
        if (!matches(rule.pattern, parsed.segments, isQuery, &match))
            continue;
        const Request request {caller, match, path, write, before};
        return write ? rule.write(request) : rule.read(request);
    }
    return denied(std::string(path) + " is not open to anyone");
}

} // namespace

Status checkRead(const Caller &caller, std::string_view documentPath)
{
    return evaluate(kDocumentRules, caller, documentPath, false, nullptr, nullptr);
}

Status checkQuery(const Caller &caller, std::string_view collectionPath)
{
    return evaluate(kDocumentRules, caller, collectionPath, true, nullptr, nullptr);
}

Status checkWrite(const Caller &caller, const v1::Write &write, const v1::Document *before)
{
    return evaluate(kDocumentRules, caller, write.path(), false, &write, before);
}

Status checkPresenceWrite(const Caller &caller, std::string_view path)
{
    static const v1::Write kValueWrite;
    return evaluate(kPresenceRules, caller, path, false, &kValueWrite, nullptr);
}

Status checkPresenceRead(const Caller &caller, std::string_view path)
{
    return evaluate(kPresenceRules, caller, path, false, nullptr, nullptr);
}

} // namespace quorvina::server::rules
