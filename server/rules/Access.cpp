#include "server/rules/Access.h"

#include "server/common/Values.h"
#include "server/documents/Paths.h"
#include "server/documents/Writes.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <set>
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
    const v1::Query *query = nullptr; // set for queries
    const v1::Write *write = nullptr; // null for reads
    // Writes: the document before and after (null when missing). A write that fails on its own
    // (an update of a missing document, a precondition, a limit) changes nothing and reports its
    // own error in the commit; its `after` is null.
    const v1::Document *before = nullptr;
    const v1::Document *after = nullptr;
    bool fails = false;
    const v1::Timestamp *time = nullptr; // the commit's
    const Lookup *lookup = nullptr;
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

const v1::Value *field(const v1::Document *document, const std::string &key)
{
    if (!document)
        return nullptr;
    const auto it = document->fields().fields().find(key);
    return it == document->fields().fields().end() ? nullptr : &it->second;
}

const std::string *stringField(const v1::Document *document, const std::string &key)
{
    const v1::Value *value = field(document, key);
    return value && value->has_string_value() ? &value->string_value() : nullptr;
}

bool sameValue(const v1::Value *a, const v1::Value *b)
{
    if (!a || !b)
        return !a && !b;
    return values::equal(*a, *b);
}

bool changes(const Request &r, const std::string &key)
{
    return !sameValue(field(r.before, key), field(r.after, key));
}

bool isCaller(const Request &r, std::string_view var)
{
    const auto value = r.match[var];
    return value && *value == r.caller.uid;
}

bool isOnlyOwnUid(const Request &r, const v1::ArrayValue &elements)
{
    return elements.values_size() == 1 && elements.values(0).has_string_value()
        && elements.values(0).string_value() == r.caller.uid;
}

// An array union or removal of exactly the caller's uid.
bool isOwnUidChange(const Request &r, const v1::Value &value)
{
    return (value.has_array_union() && isOnlyOwnUid(r, value.array_union()))
        || (value.has_array_remove() && isOnlyOwnUid(r, value.array_remove()));
}

// An update of only `list` fields, each an array union or removal of exactly the caller's uid.
bool onlyOwnUidIn(const Request &r, std::initializer_list<std::string_view> lists)
{
    const v1::Write &w = *r.write;
    if (!w.has_update() || w.update().fields_size() == 0)
        return false;
    for (const auto &update : w.update().fields()) {
        const auto &segments = update.field().segments();
        const bool listed = segments.size() == 1
            && std::find(lists.begin(), lists.end(), segments[0]) != lists.end();
        if (!listed || !isOwnUidChange(r, update.value()))
            return false;
    }
    return true;
}

// --- the rules ---------------------------------------------------------------------------------

Status signedIn(const Request &)
{
    return Status::OK;
}

Status owner(const Request &r)
{
    if (isCaller(r, "uid"))
        return Status::OK;
    return denied(std::string(r.path) + " belongs to another user");
}

// The server owns three fields: `uid` is the document's own id (friend lists, searches and
// requests trust it), `email`, when present, is the verified address of the signed-in account
// (empty without one), and `bannedUntil` is an administrator's.
Status serverFieldsKept(const Request &r)
{
    const v1::Value *uid = field(r.after, "uid");
    if (changes(r, "uid") && uid
        && !(uid->has_string_value() && uid->string_value() == r.caller.uid))
        return denied("uid is the user's own; no other can be written");
    if (changes(r, "bannedUntil") && !r.caller.admin)
        return denied("bannedUntil is written only by an administrator");
    const v1::Value *email = field(r.after, "email");
    if (changes(r, "email") && email
        && !(email->has_string_value() && email->string_value() == r.caller.email))
        return denied("email is the account's verified address; no other can be written");
    return Status::OK;
}

bool banInForce(const Request &r)
{
    const v1::Value *until = field(r.before, "bannedUntil");
    if (!until || !until->has_timestamp_value())
        return false;
    const v1::Timestamp &end = until->timestamp_value();
    return end.seconds() > r.time->seconds()
        || (end.seconds() == r.time->seconds() && end.nanos() > r.time->nanos());
}

// Whether the write leaves every field but `keys` as it was.
bool changesOnly(const Request &r, std::initializer_list<std::string_view> keys)
{
    v1::Document was = r.before ? *r.before : v1::Document();
    v1::Document now = r.after ? *r.after : v1::Document();
    for (const auto key : keys) {
        was.mutable_fields()->mutable_fields()->erase(std::string(key));
        now.mutable_fields()->mutable_fields()->erase(std::string(key));
    }
    return serializeDeterministic(was.fields()) == serializeDeterministic(now.fields());
}

// The dashboard's profile reset: the public profile back to fixed values, `bio` to the
// dashboard's notice, so an administrator cannot put words of their own into a profile.
bool isProfileReset(const Request &r)
{
    static constexpr std::pair<std::string_view, std::string_view> kReset[] = {
        {"bio", "This profile was reset by an administrator for violating community guidelines."},
        {"avatar", ""}, {"bannerURL", ""}, {"customStatus", ""}, {"userDecoration", "none"}};
    if (!r.before
        || !changesOnly(r, {"bio", "avatar", "bannerURL", "customStatus", "userDecoration"}))
        return false;
    for (const auto &[key, value] : kReset) {
        if (!changes(r, std::string(key)))
            continue;
        const std::string *now = stringField(r.after, std::string(key));
        if (!now || *now != value)
            return false;
    }
    return true;
}

// Another user may only add or remove their own uid in `friends` and `friendRequests`: that is
// how friend requests, acceptances, unfriending and invite links reach the other side. An
// administrator also records and lifts bans (a ban may be the first field of a user's document)
// and resets profiles.
Status userWritable(const Request &r)
{
    const v1::Write &w = *r.write;
    if (isCaller(r, "uid")) {
        // A delete and a new document would drop the ban otherwise.
        if (w.has_delete_())
            return banInForce(r)
                ? denied(std::string(r.path) + " is not deleted while its ban lasts")
                : Status::OK; // deleting one's account
        if (r.fails)
            return Status::OK;
        return serverFieldsKept(r);
    }
    if (onlyOwnUidIn(r, {"friends", "friendRequests"}))
        return Status::OK;
    if (r.caller.admin && !w.has_delete_()) {
        if (r.fails)
            return Status::OK;
        // A ban is a time (or lifted): any other value would be stored and never enforced.
        const v1::Value *until = field(r.after, "bannedUntil");
        const bool ban = changesOnly(r, {"bannedUntil"}) && (r.before || until)
            && (!until || until->has_timestamp_value());
        if (ban || isProfileReset(r))
            return Status::OK;
    }
    return denied(std::string(r.path)
        + " is written only by its own user; others may only add or remove their own uid in"
          " friends and friendRequests");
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

// A message is sent as oneself, and only its sender changes it afterwards.
Status sendingAsSelf(const Request &r)
{
    if (r.before) {
        const std::string *sender = stringField(r.before, "senderId");
        if (!sender || *sender != r.caller.uid)
            return denied("only the sender of a message changes it");
    }
    if (r.fails)
        return Status::OK;
    const std::string *sender = stringField(r.after, "senderId");
    if (!sender || *sender != r.caller.uid)
        return denied("a message's senderId must be the sender's own uid");
    return Status::OK;
}

// In a private chat either participant deletes any message.
Status participantSendingAsSelf(const Request &r)
{
    if (auto status = chatParticipant(r); !status.ok())
        return status;
    if (r.write->has_delete_())
        return Status::OK;
    return sendingAsSelf(r);
}

bool hasString(const v1::ArrayValue &array, const std::string &text)
{
    return std::any_of(array.values().begin(), array.values().end(),
        [&](const v1::Value &v) { return v.has_string_value() && v.string_value() == text; });
}

bool isMember(const v1::Document &group, const std::string &uid)
{
    const v1::Value *members = field(&group, "members");
    return members && members->has_array_value() && hasString(members->array_value(), uid);
}

// A group's id is its invitation: whoever has it may read the group (the invitation alert
// shows its name before joining). Listing groups is for the caller's own: the query must ask
// for groups whose members contain the caller.
Status groupReadable(const Request &r)
{
    if (!r.query)
        return Status::OK;
    for (const auto &filter : r.query->filters()) {
        const auto &segments = filter.field().segments();
        if (segments.size() == 1 && segments[0] == "members"
            && filter.op() == v1::Filter::ARRAY_CONTAINS && filter.value().has_string_value()
            && filter.value().string_value() == r.caller.uid)
            return Status::OK;
    }
    return denied("groups are listed only by members array-contains the caller's own uid");
}

// A new group has the caller as its operator, only member and only role entry ("Operator").
Status groupCreatable(const Request &r, const v1::Document &after)
{
    const std::string *operatorId = stringField(&after, "operatorId");
    const v1::Value *members = field(&after, "members");
    const v1::Value *roles = field(&after, "roles");
    const bool soleMember = members && members->has_array_value()
        && members->array_value().values_size() == 1
        && hasString(members->array_value(), r.caller.uid);
    const bool operatorRole = roles && roles->has_map_value()
        && roles->map_value().fields_size() == 1 && roles->map_value().fields().count(r.caller.uid)
        && roles->map_value().fields().at(r.caller.uid).has_string_value()
        && roles->map_value().fields().at(r.caller.uid).string_value() == "Operator";
    if (operatorId && *operatorId == r.caller.uid && soleMember && operatorRole)
        return Status::OK;
    return denied("a new group has the caller as operatorId, as its only member and with the"
                  " only roles entry \"Operator\"");
}

// The seven permissions of a group role, stored as Bool flags of the role.
enum Permission : unsigned {
    kCanKick = 1u << 0,
    kCanManageRoles = 1u << 1,
    kCanDeleteMessages = 1u << 2,
    kCanEditGroupInfo = 1u << 3,
    kCanMuteMembers = 1u << 4,
    kCanInviteUsers = 1u << 5,
    kCanPinMessages = 1u << 6,
};

// clang-format off
const std::pair<Permission, std::string_view> kPermissionFlags[] = {
    {kCanKick,           "canKick"},
    {kCanManageRoles,    "canManageRoles"},
    {kCanDeleteMessages, "canDeleteMessages"},
    {kCanEditGroupInfo,  "canEditGroupInfo"},
    {kCanMuteMembers,    "canMuteMembers"},
    {kCanInviteUsers,    "canInviteUsers"},
    {kCanPinMessages,    "canPinMessages"},
};
// clang-format on

// The built-in roles where no edited copy is stored.
constexpr unsigned kModeratorGrants
    = kCanKick | kCanDeleteMessages | kCanMuteMembers | kCanInviteUsers;
constexpr unsigned kMemberGrants = kCanInviteUsers;

std::string flagOf(Permission permission)
{
    for (const auto &[p, flag] : kPermissionFlags)
        if (p == permission)
            return std::string(flag);
    return {};
}

// The client's role resolution: the operator may do everything; a member has their `roles`
// entry ("Member" without one) as stored in `customRoles`, else the built-in "Moderator", else
// the built-in "Member". A non-member may do nothing, or an edited "Member" would reach anyone
// with the group's id. An entry that is not text, and a stored flag that is not a Bool, grant
// nothing.
bool grants(const v1::Document &group, const std::string &uid, Permission permission)
{
    const std::string *operatorId = stringField(&group, "operatorId");
    if (operatorId && *operatorId == uid)
        return true;
    if (!isMember(group, uid))
        return false;
    std::string role = "Member";
    if (const v1::Value *roles = field(&group, "roles"); roles && roles->has_map_value()) {
        const auto &entries = roles->map_value().fields();
        if (const auto it = entries.find(uid); it != entries.end()) {
            if (!it->second.has_string_value())
                return false;
            role = it->second.string_value();
        }
    }
    if (const v1::Value *custom = field(&group, "customRoles"); custom && custom->has_map_value()) {
        const auto &stored = custom->map_value().fields();
        if (const auto it = stored.find(role); it != stored.end()) {
            if (!it->second.has_map_value())
                return false;
            const auto &flags = it->second.map_value().fields();
            const auto flag = flags.find(flagOf(permission));
            return flag != flags.end() && flag->second.has_boolean_value()
                && flag->second.boolean_value();
        }
    }
    return ((role == "Moderator" ? kModeratorGrants : kMemberGrants) & permission) != 0;
}

// Who besides the operator changes a field of a group. `operatorId` changes for nobody,
// `members` only by each user's own uid, and every field not listed is the operator's.
// clang-format off
const std::pair<std::string_view, Permission> kGroupFields[] = {
    // field          a member's role needs
    {"roles",         kCanManageRoles},
    {"customRoles",   kCanManageRoles},
    {"name",          kCanEditGroupInfo},
    {"groupIcon",     kCanEditGroupInfo},
};
// clang-format on

// The fields of a group that a write changes. One that fails on its own leaves no `after`: then
// every field it names counts, so that it is judged as if it had succeeded.
std::set<std::string> changedFields(const Request &r)
{
    std::set<std::string> keys;
    const v1::Write &w = *r.write;
    if (r.fails) {
        if (w.has_update())
            for (const auto &update : w.update().fields())
                keys.insert(update.field().segments(0));
        if (w.has_set()) {
            for (const auto &[key, value] : w.set().fields().fields())
                keys.insert(key);
            if (!w.set().merge() && r.before)
                for (const auto &[key, value] : r.before->fields().fields())
                    keys.insert(key);
        }
        return keys;
    }
    for (const v1::Document *document : {r.before, r.after})
        if (document)
            for (const auto &[key, value] : document->fields().fields())
                if (changes(r, key))
                    keys.insert(key);
    return keys;
}

// Whether every value that the write gives `key`, in an update, a set or a merge, is an array
// union or removal of exactly the caller's uid.
bool writesOwnUidOnly(const Request &r, const std::string &key)
{
    const v1::Write &w = *r.write;
    if (w.has_set()) {
        const auto &fields = w.set().fields().fields();
        const auto it = fields.find(key);
        return it != fields.end() && isOwnUidChange(r, it->second);
    }
    bool named = false;
    for (const auto &update : w.update().fields()) {
        const auto &segments = update.field().segments();
        if (segments[0] != key)
            continue;
        if (segments.size() != 1 || !isOwnUidChange(r, update.value()))
            return false;
        named = true;
    }
    return named;
}

// Whether every element of the list `now` that `was` lacks is the caller's uid; a value that is
// not a list counts as an empty one.
bool addsOnlyOwnUid(const Request &r, const v1::Value *was, const v1::Value *now)
{
    if (!now || !now->has_array_value())
        return true;
    for (const auto &element : now->array_value().values()) {
        const bool kept = was && was->has_array_value()
            && std::any_of(was->array_value().values().begin(), was->array_value().values().end(),
                [&](const v1::Value &v) { return values::equal(v, element); });
        if (!kept && !(element.has_string_value() && element.string_value() == r.caller.uid))
            return false;
    }
    return true;
}

const v1::Value *entryOf(
    const v1::Document *document, const std::string &key, const std::string &entry)
{
    const v1::Value *map = field(document, key);
    if (!map || !map->has_map_value())
        return nullptr;
    const auto it = map->map_value().fields().find(entry);
    return it == map->map_value().fields().end() ? nullptr : &it->second;
}

bool isOperatorText(const v1::Value *value)
{
    return value && value->has_string_value() && value->string_value() == "Operator";
}

// Whether some `roles` entry newly says "Operator", which the chat shows as the operator's
// badge; only the creator's entry, written with the new group, says it.
bool givesOperatorRole(const Request &r)
{
    const v1::Value *roles = field(r.after, "roles");
    if (!roles || !roles->has_map_value())
        return false;
    for (const auto &[uid, role] : roles->map_value().fields())
        if (isOperatorText(&role) && !isOperatorText(entryOf(r.before, "roles", uid)))
            return true;
    return false;
}

// Whether `customRoles` gains or changes a role under "Operator", which every stray `roles`
// entry "Operator" would then resolve to.
bool storesOperatorRole(const Request &r)
{
    const v1::Value *now = entryOf(r.after, "customRoles", "Operator");
    return now && !sameValue(now, entryOf(r.before, "customRoles", "Operator"));
}

// A stored role has exactly the ten fields the clients decode: id, name and colorHex as text,
// the seven permissions as Bools. One role that does not decode makes every member's client
// drop the whole group.
bool isDecodableRole(const v1::Value &role)
{
    if (!role.has_map_value())
        return false;
    const auto &fields = role.map_value().fields();
    const auto has = [&](std::string_view key, bool (v1::Value::*is)() const) {
        const auto it = fields.find(std::string(key));
        return it != fields.end() && (it->second.*is)();
    };
    if (fields.size() != 3 + std::size(kPermissionFlags))
        return false;
    for (const std::string_view key : {"id", "name", "colorHex"})
        if (!has(key, &v1::Value::has_string_value))
            return false;
    for (const auto &[permission, flag] : kPermissionFlags)
        if (!has(flag, &v1::Value::has_boolean_value))
            return false;
    return true;
}

// Every role that the write adds or changes must decode; the ones already stored are left as
// they are, readable or not.
Status customRolesDecodable(const Request &r)
{
    const v1::Value *now = field(r.after, "customRoles");
    if (!now || sameValue(now, field(r.before, "customRoles")))
        return Status::OK;
    if (!now->has_map_value())
        return denied("customRoles is a map of roles");
    for (const auto &[id, role] : now->map_value().fields())
        if (!sameValue(&role, entryOf(r.before, "customRoles", id)) && !isDecodableRole(role))
            return denied("a stored role has exactly id, name and colorHex as text and the seven"
                          " permission flags as Bools");
    return Status::OK;
}

// Whether the operator's own `roles` entry changes or goes; no one else may write it back.
bool changesOperatorEntry(const Request &r)
{
    const std::string *operatorId = stringField(r.before, "operatorId");
    return operatorId
        && !sameValue(
            entryOf(r.before, "roles", *operatorId), entryOf(r.after, "roles", *operatorId));
}

Status groupFieldWritable(const Request &r, const std::string &key, bool isOperator)
{
    const std::string where = key + " of " + std::string(r.path);
    if (key == "operatorId")
        return denied("a group's operatorId never changes");
    if (key == "members") {
        const v1::Value *was = field(r.before, "members");
        const v1::Value *now = field(r.after, "members");
        if (isOperator)
            return r.fails || addsOnlyOwnUid(r, was, now)
                ? Status::OK
                : denied("others join a group only by themselves");
        // A set without merge resolves a union against nothing: the list must still keep
        // everyone else.
        if (writesOwnUidOnly(r, key)
            && (r.fails || (addsOnlyOwnUid(r, was, now) && addsOnlyOwnUid(r, now, was))))
            return Status::OK;
        return denied(where + " is changed by others only to join or leave as themselves");
    }
    if (key == "roles" && !r.fails && givesOperatorRole(r))
        return denied("\"Operator\" is the operator's alone; no roles entry is given it");
    if (key == "roles" && !r.fails && !isOperator && changesOperatorEntry(r))
        return denied("the operator's own roles entry is changed only by the operator");
    if (key == "customRoles" && !r.fails && storesOperatorRole(r))
        return denied("no role is stored under \"Operator\"");
    if (key == "customRoles" && !r.fails)
        if (auto status = customRolesDecodable(r); !status.ok())
            return status;
    if (isOperator)
        return Status::OK;
    for (const auto &[name, permission] : kGroupFields) {
        if (name != key)
            continue;
        if (grants(*r.before, r.caller.uid, permission))
            return Status::OK;
        return denied(where + " is changed only by its operator or a member whose role has "
            + flagOf(permission));
    }
    return denied(where + " is changed only by its operator");
}

// The operator changes the group (kicks included) and deletes it, but never hands it over and
// never puts another user into it; a member whose role has the permission changes the roles, the
// name or the icon; everyone joins and leaves as themselves. Each changed field needs its own
// permission, resolved on the group as it stands before the write.
Status groupWritable(const Request &r)
{
    const v1::Write &w = *r.write;
    if (!r.before) {
        if (!w.has_set() || r.fails)
            return Status::OK; // changes nothing: a missing group is not updated or deleted
        if (auto status = customRolesDecodable(r); !status.ok())
            return status;
        return groupCreatable(r, *r.after);
    }
    const std::string *operatorId = stringField(r.before, "operatorId");
    const bool isOperator = operatorId && *operatorId == r.caller.uid;
    if (w.has_delete_())
        return isOperator ? Status::OK
                          : denied(std::string(r.path) + " is deleted only by its operator");
    for (const std::string &key : changedFields(r))
        if (auto status = groupFieldWritable(r, key, isOperator); !status.ok())
            return status;
    return Status::OK;
}

// The group of a message path, when the caller is one of its members.
std::optional<v1::Document> groupOfMember(const Request &r, Status *status)
{
    const std::string path = "groups/" + std::string(*r.match["group"]);
    auto group = (*r.lookup)(path);
    if (group && isMember(*group, r.caller.uid))
        return group;
    *status = denied("the messages of " + path + " are open only to its members");
    return std::nullopt;
}

Status groupMember(const Request &r)
{
    Status status;
    groupOfMember(r, &status);
    return status;
}

// Members send as themselves; a message is deleted by its sender, or by a member whose role
// may delete others' messages, resolved on the group as this commit sees it.
Status memberSendingAsSelf(const Request &r)
{
    Status status;
    const auto group = groupOfMember(r, &status);
    if (!group)
        return status;
    if (!r.write->has_delete_())
        return sendingAsSelf(r);
    if (!r.before)
        return Status::OK;
    const std::string *sender = stringField(r.before, "senderId");
    if (sender && *sender == r.caller.uid)
        return Status::OK;
    if (grants(*group, r.caller.uid, kCanDeleteMessages))
        return Status::OK;
    return denied("a group message is deleted only by its sender, the group's operator or a"
                  " role with canDeleteMessages");
}

// What others do not see of a user. Each field is stripped from another user's users/<uid> in
// every read, query result and listener event, and a query of users that filters or orders on
// it is refused to whom it is hidden from (its result would tell the field).
struct HiddenField {
    std::string_view key;
    bool administratorsRead;
};

// clang-format off
const HiddenField kHiddenUserFields[] = {
    // field              administrators read it
    {"email",             true},   // the dashboard lists it
    {"bannedUntil",       true},   // the dashboard's
    {"aiApiKey",          false},  // a secret, its owner's alone
};
// clang-format on

bool hiddenFrom(const Caller &caller, const HiddenField &hidden)
{
    return !(caller.admin && hidden.administratorsRead);
}

// One user is read by anyone signed in, and users are looked up by a field; a query without a
// filter lists them all, which is the dashboard's.
Status usersReadable(const Request &r)
{
    if (!r.query)
        return Status::OK;
    if (r.query->filters_size() == 0 && !r.caller.admin)
        return denied("only an administrator lists every user; query users by a field");
    const auto on = [](const v1::FieldPath &path, std::string_view key) {
        return path.segments_size() > 0 && path.segments(0) == key;
    };
    for (const HiddenField &hidden : kHiddenUserFields) {
        if (!hiddenFrom(r.caller, hidden))
            continue;
        bool used = on(r.query->order_by().field(), hidden.key);
        for (const auto &filter : r.query->filters())
            used = used || on(filter.field(), hidden.key);
        if (used)
            return denied("users are not searched or ordered by " + std::string(hidden.key));
    }
    return Status::OK;
}

// First match wins; a path that matches no row is refused. Kept as a table on purpose.
// clang-format off
const PathRule kDocumentRules[] = {
    // path                                 read               write
    {"users/{uid}",                         usersReadable,     userWritable},
    {"users/{uid}/**",                      owner,             owner},
    {"private_chats/{chat}/messages/{id}",  chatParticipant,   participantSendingAsSelf},
    {"private_chats/{chat}/**",             chatParticipant,   chatParticipant},
    {"groups/{group}",                      groupReadable,     groupWritable},
    {"groups/{group}/messages/{id}",        groupMember,       memberSendingAsSelf},
};

const PathRule kPresenceRules[] = {
    // path                                 read               write
    {"status/{uid}",                        signedIn,          owner},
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

// What a rule is asked about, besides the caller and the path.
struct Subject {
    const v1::Query *query = nullptr;
    const v1::Write *write = nullptr;
    WriteStates states;
    const Lookup *lookup = nullptr;
};

template <size_t N>
Status evaluate(
    const PathRule (&table)[N], const Caller &caller, std::string_view path, const Subject &subject)
{
    ParsedPath parsed;
    if (auto status = parsePath(path, &parsed); !status.ok())
        return status;
    const bool isQuery = subject.query != nullptr;
    if (isQuery)
        parsed.segments.emplace_back();
    for (const PathRule &rule : table) {
        Match match;
        if (!matches(rule.pattern, parsed.segments, isQuery, &match))
            continue;
        const Request request {caller, match, path, subject.query, subject.write,
            subject.states.before, subject.states.after, subject.states.fails, &subject.states.time,
            subject.lookup};
        if (!subject.write)
            return rule.read(request);
        // What a damaged document held is unknown (a group's operator, a message's sender), so
        // only an administrator or the owner of the path replaces or deletes it.
        if (subject.states.unreadable && !caller.admin && !isCaller(request, "uid"))
            return denied(std::string(path)
                + " cannot be read; only its owner or an"
                  " administrator replaces it");
        return rule.write(request);
    }
    return denied(std::string(path) + " is not open to anyone");
}

bool isOtherUsersDocument(const Caller &caller, std::string_view path)
{
    constexpr std::string_view kUsers = "users/";
    if (path.substr(0, kUsers.size()) != kUsers)
        return false;
    const std::string_view id = path.substr(kUsers.size());
    return id.find('/') == std::string_view::npos && id != caller.uid;
}

} // namespace

Status checkRead(const Caller &caller, std::string_view documentPath, const Lookup &lookup)
{
    return evaluate(kDocumentRules, caller, documentPath, {nullptr, nullptr, {}, &lookup});
}

Status checkQuery(const Caller &caller, const v1::Query &query, const Lookup &lookup)
{
    return evaluate(
        kDocumentRules, caller, query.collection_path(), {&query, nullptr, {}, &lookup});
}

Status checkWrite(
    const Caller &caller, const v1::Write &write, const WriteStates &states, const Lookup &lookup)
{
    return evaluate(kDocumentRules, caller, write.path(), {nullptr, &write, states, &lookup});
}

bool hidesFields(const Caller &caller)
{
    return std::any_of(std::begin(kHiddenUserFields), std::end(kHiddenUserFields),
        [&](const HiddenField &hidden) { return hiddenFrom(caller, hidden); });
}

bool hidesFieldsIn(const Caller &caller, std::string_view collection)
{
    return collection == "users" && hidesFields(caller);
}

void hideFields(const Caller &caller, v1::Document *document)
{
    if (!isOtherUsersDocument(caller, document->path()))
        return;
    auto &fields = *document->mutable_fields()->mutable_fields();
    for (const HiddenField &hidden : kHiddenUserFields)
        if (hiddenFrom(caller, hidden))
            fields.erase(std::string(hidden.key));
}

Status checkPresenceWrite(const Caller &caller, std::string_view path)
{
    static const v1::Write kValueWrite;
    return evaluate(kPresenceRules, caller, path, {nullptr, &kValueWrite, {}, nullptr});
}

Status checkPresenceRead(const Caller &caller, std::string_view path)
{
    return evaluate(kPresenceRules, caller, path, {});
}

} // namespace quorvina::server::rules
