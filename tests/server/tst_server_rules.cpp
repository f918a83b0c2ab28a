// The access rules through the real server: signed-in users A, B and C, and D, whom the server
// names an administrator, write, read, query and listen to each other's documents and presence
// paths; every refusal is PERMISSION_DENIED and commits nothing. B runs the group g1, C is a
// member of it, A is not.

#include "presence.grpc.pb.h"
#include "server/auth/AccessTokens.h"
#include "server/auth/Jwt.h"
#include "ServerFixture.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

using namespace quorvina::testing;
using grpc::StatusCode;

namespace {

// Holds the uids of the signed-in accounts and is handed to every case's writes lambda, so paths
// and values are built from real uids when a case runs. SetUp sets a to d. e to h stay empty until
// signInMore, so a case that names u.e before then builds a path ending in "users/".
struct Users {
    std::string a, b, c, d;
    std::string e, f, g, h; // empty until signInMore()
};

// Names the session a commit or read runs as. session() maps it to the stored v1::Session, and
// as(By) maps it to a stub that carries that session's access token.
enum class By { A, B, C, D, E, F, G, H };

// One commit by one user, and what it must come to. Rows run in order on one database.
struct WriteCase {
    // The label given to SCOPED_TRACE, so a failing expectation names its row.
    std::string name;
    By by;
    // Called only when the row runs, so uids are final by then. A lambda that reads the server,
    // like the whole-document rows of groupFieldsByRole, sees the database as earlier rows left
    // it.
    std::function<std::vector<v1::Write>(const Users &)> writes;
    // The status the commit must end with. Only PERMISSION_DENIED rows also have the message
    // prefix and the unchanged commit version checked.
    StatusCode code;
};

// The fixture gives every test a fresh server with four users, D as administrator, two private
// chats and the group g1. It also provides helpers that turn a user into a stub and that build
// chat paths, groups and messages.
class Rules : public ::testing::Test {
protected:
    // The order is required: the server restarts only after all four users sign in, because D's
    // uid must exist before it can be named an administrator. Sessions taken before the restart
    // keep working after it, as the commits below show. Every test relies on the state built here:
    // four profiles, fromA, fromB and fromB2 in chat(a,b), m1 in chat(b,c), and g1 run by B with C
    // as a member holding fromB and fromC.
    void SetUp() override
    {
        for (auto [session, email] : {std::pair {&sa, "a@example.com"}, {&sb, "b@example.com"},
                 {&sc, "c@example.com"}, {&sd, "d@example.com"}})
            *session = server.signIn(email);
        // u is assigned whole, which leaves e to h empty.
        u = {sa.account().uid(), sb.account().uid(), sc.account().uid(), sd.account().uid()};
        // The options lambda sets the administrators list to D's uid alone. administratorByAddress
        // later restarts with another list.
        server.restart(
            [this](quorvina::server::ServerOptions &options) { options.administrators = {u.d}; });
        // Each user writes their own profile, a path any user may set. The shared username
        // "someone" is what the username queries of later tests match, so those queries return all
        // four.
        for (const auto *s : {&sa, &sb, &sc, &sd})
            ASSERT_TRUE(commit(*as(*s),
                {SetW("users/" + s->account().uid(),
                    {{"uid", S(s->account().uid())}, {"username", S("someone")},
                        {"email", S(s->account().email())}})})
                            .ok());
        // A's message in its chat with B. The writes test edits fromA, and privateChatAsEachUser
        // deletes it.
        ASSERT_TRUE(commit(*as(sa), {SetW(chat(u.a, u.b) + "/messages/fromA", message(u.a))}).ok());
        // B writes two messages so that fromB2 can be deleted by A in the writes test while fromB
        // stays behind for the edit and replace cases.
        ASSERT_TRUE(commit(*as(sb),
            {SetW(chat(u.a, u.b) + "/messages/fromB", message(u.b)),
                SetW(chat(u.a, u.b) + "/messages/fromB2", message(u.b))})
                        .ok());
        // m1 sits in a chat A has no part in, so it is the target of A's refused reads and deletes
        // there.
        ASSERT_TRUE(commit(*as(sb), {SetW(chat(u.b, u.c) + "/messages/m1", message(u.b))}).ok());
        // group() makes B the operatorId, the only member and the holder of the "Operator" roles
        // entry.
        ASSERT_TRUE(commit(*as(sb), {SetW("groups/g1", group(u.b, "Hikers"))}).ok());
        // C joins by an array union of its own uid alone. This is the one change to members a
        // non-member may make, as "join by id" in groupWrites shows.
        ASSERT_TRUE(commit(*as(sc), {UpdateW("groups/g1", {{{"members"}, Union({S(u.c)})}})}).ok());
        ASSERT_TRUE(commit(*as(sb), {SetW("groups/g1/messages/fromB", message(u.b))}).ok());
        ASSERT_TRUE(commit(*as(sc), {SetW("groups/g1/messages/fromC", message(u.c))}).ok());
    }

    // By::D breaks out of the switch and reaches the final return. That return also gives the
    // function a value on any path the switch leaves.
    const v1::Session &session(By by) const
    {
        switch (by) {
        case By::A:
            return sa;
        case By::B:
            return sb;
        case By::C:
            return sc;
        case By::D:
            break;
        case By::E:
            return se;
        case By::F:
            return sf;
        case By::G:
            return sg;
        case By::H:
            return sh;
        }
        return sd;
    }
    // Four more users, for the tests of a group's roles; the others keep to A, B, C and D.
    void signInMore()
    {
        // Signs four more accounts in against the running server. No restart follows, so none of
        // them is an administrator. Only groupFieldsByRole calls this, and it needs E to H as
        // members of g5.
        for (auto [session, email] : {std::pair {&se, "e@example.com"}, {&sf, "f@example.com"},
                 {&sg, "g@example.com"}, {&sh, "h@example.com"}})
            *session = server.signIn(email);
        u.e = se.account().uid();
        u.f = sf.account().uid();
        u.g = sg.account().uid();
        u.h = sh.account().uid();
    }
    // Each call builds a fresh stub over a channel bound to the session's access token. An
    // expression like `*as(sa)` therefore lasts only for that one call.
    std::unique_ptr<v1::Documents::Stub> as(By by) { return as(session(by)); }
    std::unique_ptr<v1::Documents::Stub> as(const v1::Session &session)
    {
        return v1::Documents::NewStub(server.channelWith(session.access_token()));
    }
    static std::string chat(const std::string &x, const std::string &y)
    {
        // Joins the two uids in the order given. The writes test shows that both chat(u.a, u.b)
        // and chat(u.b, u.a) are accepted for A, although they are two different document paths.
        return "private_chats/" + x + "_" + y;
    }
    // A new group as the groups tab creates it.
    static Fields group(const std::string &creator, const std::string &name)
    {
        // The field order matters. groupWrites overwrites fields[1] (operatorId), fields[2]
        // (members) and fields[3] (roles) by index, so reordering this list would make those cases
        // test other fields.
        return {{"name", S(name)}, {"operatorId", S(creator)}, {"members", Arr({S(creator)})},
            {"roles", Map({{creator, S("Operator")}})}, {"mutedUsers", Map({})},
            {"pendingRequests", Arr({})}};
    }
    static Fields message(const std::string &sender)
    {
        // senderId is what the chat and group rules compare with the caller's uid. Every message
        // carries the same timestamp, 1.
        return {{"chatRoomId", S("room")}, {"text", S("hello")}, {"senderId", S(sender)},
            {"timestamp", Ts(1)}};
    }
    // The commit version, as any reader sees it.
    std::uint64_t version()
    {
        // Reads A's own profile as A and returns the response's read_version. expectCommits and
        // the writes test compare it before and after a refused commit, so any write that slipped
        // through shows as a changed version. Every test that calls this needs users/<A> to stay
        // readable by A.
        v1::GetRequest request;
        request.set_path("users/" + u.a);
        v1::GetResponse response;
        EXPECT_TRUE(as(sa)->Get(deadline().get(), request, &response).ok());
        return response.read_version();
    }

    void expectCommits(const std::vector<WriteCase> &cases);

    // Restarted by SetUp and by tests that need other options or other stored bytes. Documents
    // written before a restart are still there after it, which is what lets overwriteStored
    // replace them.
    RunningServer server {Transport::InProcess};
    // se to sh stay default-constructed until signInMore fills them.
    v1::Session sa, sb, sc, sd, se, sf, sg, sh;
    Users u;
};

// The rows run in order on one database as A. Own profile trace: "set own user" leaves only uid,
// "merge own user" adds bio "hi", and friends becomes [B, C]. friendRequests goes to [] and then
// to [C, D] and back. The refused batch keeps bio "hi". B's lists end as friends [A] and
// friendRequests [] after the request, unfriend, accept and both-lists rows.
TEST_F(Rules, writes)
{
    struct Case {
        const char *name;
        // Every row in this table commits as A. WriteCase, used by the other tests, names the
        // caller per row.
        std::function<std::vector<v1::Write>(const Users &)> writes; // all by A
        StatusCode code;
    };
    const Case cases[] = {
        // Own profile: anything.
        {"set own user",
            [](const Users &u) {
                // A Set of one's own profile replaces it whole, which is why username and email
                // are absent in the final check.
                return std::vector {SetW("users/" + u.a, {{"uid", S(u.a)}})};
            },
            StatusCode::OK},
        {"merge own user",
            [](const Users &u) {
                return std::vector {MergeW("users/" + u.a, {{"bio", S("hi")}})};
            },
            StatusCode::OK},
        {"update own friends with anyone",
            [](const Users &u) {
                // friends of one's own profile takes any uids, here B and C, and keeps them to the
                // end.
                return std::vector {
                    UpdateW("users/" + u.a, {{{"friends"}, Union({S(u.b), S(u.c)})}})};
            },
            StatusCode::OK},
        // Another's profile: only A's own uid in friends and friendRequests.
        {"send a friend request",
            [](const Users &u) {
                // On another's profile, only a union or removal of A's own uid, in friends or
                // friendRequests, is allowed. The refused rows below each break one part of this:
                // a merge, a replacement, a deletion, another uid or another field.
                return std::vector {
                    UpdateW("users/" + u.b, {{{"friendRequests"}, Union({S(u.a)})}})};
            },
            StatusCode::OK},
        {"unfriend from the other side",
            [](const Users &u) {
                // Removing A from B's friends before A is in it still succeeds. B's friends gets A
                // again in the batch row below.
                return std::vector {UpdateW("users/" + u.b, {{{"friends"}, Remove({S(u.a)})}})};
            },
            StatusCode::OK},
        {"accept a friend request (batch)",
            [](const Users &u) {
                // One commit over two profiles. A's own side takes anything, and B's side only A's
                // uid, so the whole batch passes.
                return std::vector {
                    UpdateW("users/" + u.a,
                        {{{"friends"}, Union({S(u.b)})}, {{"friendRequests"}, Remove({S(u.b)})}}),
                    UpdateW("users/" + u.b, {{{"friends"}, Union({S(u.a)})}})};
            },
            StatusCode::OK},
        {"a third uid into own requests",
            [](const Users &u) {
                // On one's own profile, third uids are fine in friendRequests as well.
                return std::vector {
                    UpdateW("users/" + u.a, {{{"friendRequests"}, Union({S(u.c), S(u.d)})}})};
            },
            StatusCode::OK},
        {"a third uid out of own requests",
            [](const Users &u) {
                return std::vector {
                    UpdateW("users/" + u.a, {{{"friendRequests"}, Remove({S(u.c), S(u.d)})}})};
            },
            StatusCode::OK},
        {"both lists at once",
            [](const Users &u) {
                return std::vector {UpdateW("users/" + u.b,
                    {{{"friends"}, Union({S(u.a)})}, {{"friendRequests"}, Remove({S(u.a)})}})};
            },
            StatusCode::OK},
        {"set another user",
            [](const Users &u) {
                // A Set of another's profile is refused even when it writes nothing but that
                // user's own uid.
                return std::vector {SetW("users/" + u.b, {{"uid", S(u.b)}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"merge own uid into another's friends",
            [](const Users &u) {
                // A merge of an array replaces B's friends whole, unlike a union, so it is
                // refused.
                return std::vector {MergeW("users/" + u.b, {{"friends", Arr({S(u.a)})}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"update another's name",
            [](const Users &u) {
                return std::vector {UpdateW("users/" + u.b, {{{"username"}, S("x")}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"union of a third uid",
            [](const Users &u) {
                // Only the caller's own uid may go in; C's uid is refused.
                return std::vector {UpdateW("users/" + u.b, {{{"friends"}, Union({S(u.c)})}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"removal of a third uid",
            [](const Users &u) {
                return std::vector {UpdateW("users/" + u.b, {{{"friends"}, Remove({S(u.c)})}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"a friend request on a third user's behalf",
            [](const Users &u) {
                return std::vector {
                    UpdateW("users/" + u.b, {{{"friendRequests"}, Union({S(u.c)})}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"a third uid into a fourth user's requests",
            [](const Users &u) {
                return std::vector {
                    UpdateW("users/" + u.d, {{{"friendRequests"}, Union({S(u.c)})}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"union of own uid and another",
            [](const Users &u) {
                // One foreign uid in the union is enough to refuse the whole update.
                return std::vector {
                    UpdateW("users/" + u.b, {{{"friends"}, Union({S(u.a), S(u.c)})}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"merge a union of own uid",
            [](const Users &u) {
                // A union sent inside a merge is refused where the same union by update was
                // allowed.
                return std::vector {MergeW("users/" + u.b, {{"friendRequests", Union({S(u.a)})}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"delete another's friends field",
            [](const Users &u) {
                // Deleting the field would drop every uid in it, so it is refused.
                return std::vector {UpdateW("users/" + u.b, {{{"friends"}, Delete()}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"own uid into a list inside another's list",
            [](const Users &u) {
                // The field path friends.x names a key below friends, not the list itself, and it
                // is refused.
                return std::vector {UpdateW("users/" + u.b, {{{"friends", "x"}, Union({S(u.a)})}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"a request and a third uid, one batch",
            [](const Users &u) {
                // The first write alone would be allowed, like "send a friend request". The second
                // puts D's uid in, and refusing the commit drops both, so C holds no lists in the
                // check after the loop.
                return std::vector {
                    UpdateW("users/" + u.c, {{{"friendRequests"}, Union({S(u.a)})}}),
                    UpdateW("users/" + u.c, {{{"friendRequests"}, Union({S(u.d)})}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"a request to a user without a document",
            [](const Users &u) {
                // An update of a missing document ends NOT_FOUND rather than in a refusal. The
                // check after the loop confirms nothing appeared at users/nobody.
                return std::vector {
                    UpdateW("users/nobody", {{{"friendRequests"}, Union({S(u.a)})}})};
            },
            StatusCode::NOT_FOUND},
        {"replace another's friends",
            [](const Users &u) {
                // A plain array replaces friends whole, so it is refused even though it holds only
                // A's uid.
                return std::vector {UpdateW("users/" + u.b, {{{"friends"}, Arr({S(u.a)})}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"own uid into another list",
            [](const Users &u) {
                // Own-uid unions are allowed only in friends and friendRequests; roles is another
                // field.
                return std::vector {UpdateW("users/" + u.b, {{{"roles"}, Union({S(u.a)})}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"friend request plus a name",
            [](const Users &u) {
                // The allowed friend request is refused once any other field rides along in the
                // same update.
                return std::vector {UpdateW("users/" + u.b,
                    {{{"friendRequests"}, Union({S(u.a)})}, {{"username"}, S("x")}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"delete another user",
            [](const Users &u) { return std::vector {DeleteW("users/" + u.b)}; },
            StatusCode::PERMISSION_DENIED},
        {"another's subcollection",
            [](const Users &u) { return std::vector {SetW("users/" + u.b + "/private/x", {})}; },
            StatusCode::PERMISSION_DENIED},
        {"a batch with one refused write",
            [](const Users &u) {
                // The first write alone is allowed, since it is A's own profile. The second
                // refuses the whole batch, so bio keeps "hi" and the version check confirms
                // nothing was written.
                return std::vector {SetW("users/" + u.a, {{"uid", S(u.a)}, {"bio", S("changed")}}),
                    UpdateW("users/" + u.b, {{{"username"}, S("x")}})};
            },
            StatusCode::PERMISSION_DENIED},
        // Private chats: only the two participants, messages as oneself.
        {"send in own chat",
            [](const Users &u) {
                // In a private chat, only the two uids of its id may write, and only messages
                // whose senderId is the caller.
                return std::vector {SetW(chat(u.a, u.b) + "/messages/new", message(u.a))};
            },
            StatusCode::OK},
        {"send in own chat, other order",
            [](const Users &u) {
                return std::vector {SetW(chat(u.b, u.a) + "/messages/new", message(u.a))};
            },
            StatusCode::OK},
        {"delete the other's message",
            [](const Users &u) {
                // Either participant may delete any message of their chat. fromB2 is B's, and
                // fromB stays for the rows below.
                return std::vector {DeleteW(chat(u.a, u.b) + "/messages/fromB2")};
            },
            StatusCode::OK},
        {"edit own message",
            [](const Users &u) {
                // Editing one's own message keeps senderId as A, so it is allowed.
                return std::vector {
                    UpdateW(chat(u.a, u.b) + "/messages/fromA", {{{"text"}, S("edited")}})};
            },
            StatusCode::OK},
        {"send as the other",
            [](const Users &u) {
                // Writing to a participant's own chat still needs senderId to be the caller.
                return std::vector {SetW(chat(u.a, u.b) + "/messages/new", message(u.b))};
            },
            StatusCode::PERMISSION_DENIED},
        {"send without a sender",
            [](const Users &u) {
                // A message without senderId is refused like one with a wrong sender.
                return std::vector {SetW(chat(u.a, u.b) + "/messages/new", {{"text", S("hi")}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"merge a new message as the other",
            [](const Users &u) {
                // The merge creates the message, and the senderId check applies to it as to a Set.
                return std::vector {MergeW(chat(u.a, u.b) + "/messages/new", message(u.b))};
            },
            StatusCode::PERMISSION_DENIED},
        {"edit the other's message",
            [](const Users &u) {
                return std::vector {
                    UpdateW(chat(u.a, u.b) + "/messages/fromB", {{{"text"}, S("edited")}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"merge into the other's message",
            [](const Users &u) {
                return std::vector {
                    MergeW(chat(u.a, u.b) + "/messages/fromB", {{"text", S("edited")}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"replace the other's message with own",
            [](const Users &u) {
                // Replacing B's message, even with one of A's own, is refused. Only deletion of
                // the other's message is allowed.
                return std::vector {SetW(chat(u.a, u.b) + "/messages/fromB", message(u.a))};
            },
            StatusCode::PERMISSION_DENIED},
        {"hand own message to the other",
            [](const Users &u) {
                // An update that changes senderId away from the caller is refused, even on A's own
                // message.
                return std::vector {
                    UpdateW(chat(u.a, u.b) + "/messages/fromA", {{{"senderId"}, S(u.b)}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"send in a chat of B and C",
            [](const Users &u) {
                return std::vector {SetW(chat(u.b, u.c) + "/messages/new", message(u.a))};
            },
            StatusCode::PERMISSION_DENIED},
        {"delete in a chat of B and C",
            [](const Users &u) { return std::vector {DeleteW(chat(u.b, u.c) + "/messages/m1")}; },
            StatusCode::PERMISSION_DENIED},
        {"the chat document of B and C",
            [](const Users &u) { return std::vector {SetW(chat(u.b, u.c), {})}; },
            StatusCode::PERMISSION_DENIED},
        {"a chat id of one uid",
            [](const Users &u) {
                // A chat id holding only A's uid, with no second uid, grants nothing.
                return std::vector {SetW("private_chats/" + u.a + "/messages/new", message(u.a))};
            },
            StatusCode::PERMISSION_DENIED},
        {"a chat id of three uids",
            [](const Users &u) {
                return std::vector {
                    SetW("private_chats/" + u.a + "_" + u.b + "_" + u.c + "/messages/new",
                        message(u.a))};
            },
            StatusCode::PERMISSION_DENIED},
        {"a chat id with an empty half",
            [](const Users &u) {
                // The id's first part is empty and its second is A's uid. It is refused, although
                // A is in it.
                return std::vector {SetW("private_chats/_" + u.a + "/messages/new", message(u.a))};
            },
            StatusCode::PERMISSION_DENIED},
        // Nothing without a row.
        {"a collection of no one",
            [](const Users &) {
                // No rule covers this collection, so every write is refused.
                return std::vector {SetW("admin/config", {{"open", B(true)}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"a deeper path of no one",
            [](const Users &u) { return std::vector {SetW("x/" + u.a + "/y/z", {})}; },
            StatusCode::PERMISSION_DENIED},
    };
    // The version is read before the commit. A refused commit must leave it equal, and its message
    // must start with "permission denied: ". OK and NOT_FOUND rows check only the code.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t before = version();
        const grpc::Status status = commit(*as(sa), c.writes(u));
        EXPECT_EQ(status.error_code(), c.code) << status.error_message();
        if (c.code == StatusCode::PERMISSION_DENIED) {
            // rfind from position 0 looks only at the start, so a result of 0 means the message
            // begins with the prefix.
            EXPECT_EQ(status.error_message().rfind("permission denied: ", 0), 0u)
                << status.error_message();
            EXPECT_EQ(version(), before) << "a refused commit changed something";
        }
    }
    // Others' lists hold A's uid at most, nothing created another's document, and the refused
    // batch left A's own as it was.
    const auto lists = [&](const std::string &uid) {
        // Renders friends and friendRequests of a profile read by A with ShortDebugString, so the
        // comparison is on exact values. A missing field stays out of the map, which is how C and
        // D are shown to hold neither list.
        const auto document = get(*as(sa), "users/" + uid);
        EXPECT_TRUE(document);
        std::map<std::string, std::string> out;
        for (const char *key : {"friends", "friendRequests"})
            if (document && document->fields().fields().count(key))
                out[key] = document->fields().fields().at(key).ShortDebugString();
        return out;
    };
    EXPECT_EQ(lists(u.b),
        (std::map<std::string, std::string> {{"friends", Arr({S(u.a)}).ShortDebugString()},
            {"friendRequests", Arr({}).ShortDebugString()}}));
    EXPECT_EQ(lists(u.c), (std::map<std::string, std::string> {}));
    EXPECT_EQ(lists(u.d), (std::map<std::string, std::string> {}));
    // The NOT_FOUND row created nothing: even D, the administrator, finds no users/nobody.
    EXPECT_FALSE(get(*as(sd), "users/nobody"));
    // username and email are gone because "set own user" replaced the document with uid alone.
    const auto own = get(*as(sa), "users/" + u.a);
    ASSERT_TRUE(own);
    EXPECT_TRUE(sameFields(own->fields(),
        MapOf({{"uid", S(u.a)}, {"bio", S("hi")}, {"friends", Arr({S(u.b), S(u.c)})},
            {"friendRequests", Arr({})}})))
        << own->DebugString();
}

// Each row is checked twice as A: once as a one-shot Get or RunQuery, and once as a target on one
// shared Listener. The Listener's next event must be that target's initial change, or an error
// carrying its target id and the same code.
TEST_F(Rules, readsQueriesAndListeners)
{
    struct Case {
        const char *name;
        std::string path;
        // When true, the path is run as a collection query; when false, it is fetched as a
        // document.
        bool query; // a collection
        StatusCode code;
    };
    const Case cases[] = {
        {"another user", "users/" + u.b, false, StatusCode::OK},
        {"all users", "users", true, StatusCode::PERMISSION_DENIED},
        {"own chat's message", chat(u.a, u.b) + "/messages/fromB", false, StatusCode::OK},
        {"own chat", chat(u.a, u.b) + "/messages", true, StatusCode::OK},
        {"a group's messages, not a member", "groups/g1/messages", true,
            StatusCode::PERMISSION_DENIED},
        {"a group's message, not a member", "groups/g1/messages/fromB", false,
            StatusCode::PERMISSION_DENIED},
        {"a group by its id", "groups/g1", false, StatusCode::OK},
        {"every group", "groups", true, StatusCode::PERMISSION_DENIED},
        {"a collection of no one", "admin", true, StatusCode::PERMISSION_DENIED},
        {"a document of no one", "admin/config", false, StatusCode::PERMISSION_DENIED},
        {"a message of B and C", chat(u.b, u.c) + "/messages/m1", false,
            StatusCode::PERMISSION_DENIED},
        {"the chat of B and C", chat(u.b, u.c) + "/messages", true, StatusCode::PERMISSION_DENIED},
        {"every private chat", "private_chats", true, StatusCode::PERMISSION_DENIED},
        {"another's subcollection", "users/" + u.b + "/private", true,
            StatusCode::PERMISSION_DENIED},
    };
    auto stub = as(sa);
    Listener listener(*stub);
    // Numbered together with the listener's targets, from 1 in row order, so an error's target_id
    // can be matched to the row just added.
    int target = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        grpc::Status status;
        if (c.query) {
            std::vector<std::string> ids;
            status = runQuery(*stub, Q(c.path), &ids);
            listener.addQuery(++target, Q(c.path));
        } else {
            v1::GetRequest request;
            request.set_path(c.path);
            v1::GetResponse response;
            status = stub->Get(deadline().get(), request, &response);
            listener.addDocument(++target, c.path);
        }
        EXPECT_EQ(status.error_code(), c.code) << status.error_message();
        // Exactly one next() follows each addQuery or addDocument, so each event read belongs to
        // the target just added.
        const auto event = listener.next();
        ASSERT_TRUE(event);
        if (c.code == StatusCode::OK) {
            ASSERT_TRUE(event->has_change()) << event->DebugString();
            EXPECT_TRUE(event->change().initial());
        } else {
            ASSERT_TRUE(event->has_error()) << event->DebugString();
            EXPECT_EQ(event->error().target_id(), target);
            EXPECT_EQ(event->error().code(), static_cast<int>(c.code));
        }
    }
    // A refused target leaves the stream open for the others: B's message arrives.
    ASSERT_TRUE(commit(*as(sb), {SetW(chat(u.a, u.b) + "/messages/later", message(u.b))}).ok());
    // After all the refusals, B's new message must still reach the "own chat" query target, which
    // shows that refused targets leave the stream open. Other events are skipped, and the loop
    // gives up when next waits 5 seconds with nothing.
    bool arrived = false;
    while (auto event = listener.next(std::chrono::seconds(5))) {
        if (event->has_change() && describe(event->change()) == "ADDED later") {
            arrived = true;
            break;
        }
    }
    EXPECT_TRUE(arrived);
}

void Rules::expectCommits(const std::vector<WriteCase> &cases)
{
    // Runs the cases in order on the shared database, each as its own caller. A PERMISSION_DENIED
    // row also has its message prefix checked and A's read version compared. Other codes, such as
    // NOT_FOUND or ALREADY_EXISTS, get only the code check; whether they wrote anything is left to
    // each test's final reads.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t before = version();
        const grpc::Status status = commit(*as(c.by), c.writes(u));
        EXPECT_EQ(status.error_code(), c.code) << status.error_message();
        if (c.code == StatusCode::PERMISSION_DENIED) {
            EXPECT_EQ(status.error_message().rfind("permission denied: ", 0), 0u)
                << status.error_message();
            EXPECT_EQ(version(), before) << "a refused commit changed something";
        }
    }
}

// The conversation of A and B as each of the four users: its two participants read it and
// delete any of its messages; C, and D the administrator, neither read, listen to nor write it;
// nobody sends as anyone else.
TEST_F(Rules, privateChatAsEachUser)
{
    // Builds a row's writes from two short keys. "ab" picks chat(a,b) and anything else chat(b,c).
    // "a" and "b" pick those uids as sender, and anything else picks C. Every write goes to
    // messages/new, so the first allowed send creates it and a later batch deletes it.
    const auto send = [](const std::string &path, const std::string &sender) {
        return [path, sender](const Users &u) {
            const std::string chatPath = path == "ab" ? chat(u.a, u.b) : chat(u.b, u.c);
            const std::string &as = sender == "a" ? u.a : sender == "b" ? u.b : u.c;
            return std::vector {SetW(chatPath + "/messages/new", message(as))};
        };
    };
    // Only B's send as B and the participants' deletes succeed. Starting from SetUp's fromA, fromB
    // and fromB2: B adds new, B deletes fromA, A deletes fromB, A adds again, and B's batch
    // deletes again and new, leaving fromB2. C's mixed batch is refused, so m1 stays in chat(b,c).
    const std::vector<WriteCase> cases = {
        {"B sends as B", By::B, send("ab", "b"), StatusCode::OK},
        {"B sends as A", By::B, send("ab", "a"), StatusCode::PERMISSION_DENIED},
        {"B sends as C in B's chat with C", By::B, send("bc", "c"), StatusCode::PERMISSION_DENIED},
        {"C sends as C", By::C, send("ab", "c"), StatusCode::PERMISSION_DENIED},
        {"C sends as A", By::C, send("ab", "a"), StatusCode::PERMISSION_DENIED},
        {"D sends as A", By::D, send("ab", "a"), StatusCode::PERMISSION_DENIED},
        {"C deletes a message", By::C,
            [](const Users &u) {
                // C is no participant of chat(a,b), so deleting there is refused.
                return std::vector {DeleteW(chat(u.a, u.b) + "/messages/fromA")};
            },
            StatusCode::PERMISSION_DENIED},
        {"D deletes a message", By::D,
            [](const Users &u) {
                // Being an administrator grants D no access to another's private chat.
                return std::vector {DeleteW(chat(u.a, u.b) + "/messages/fromA")};
            },
            StatusCode::PERMISSION_DENIED},
        {"C edits a message", By::C,
            [](const Users &u) {
                return std::vector {
                    UpdateW(chat(u.a, u.b) + "/messages/fromA", {{{"text"}, S("edited")}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"B deletes A's message", By::B,
            [](const Users &u) {
                // A participant may delete the other participant's message.
                return std::vector {DeleteW(chat(u.a, u.b) + "/messages/fromA")};
            },
            StatusCode::OK},
        {"A deletes B's message", By::A,
            [](const Users &u) {
                return std::vector {DeleteW(chat(u.a, u.b) + "/messages/fromB")};
            },
            StatusCode::OK},
        // Deleting a conversation: one batch over both senders' messages.
        {"A writes again", By::A,
            [](const Users &u) {
                return std::vector {SetW(chat(u.a, u.b) + "/messages/again", message(u.a))};
            },
            StatusCode::OK},
        {"C deletes the conversation", By::C,
            [](const Users &u) {
                // The same batch B commits at the end of the table, refused here to C, so again
                // and new are still there for B.
                return std::vector {DeleteW(chat(u.a, u.b) + "/messages/again"),
                    DeleteW(chat(u.a, u.b) + "/messages/new")};
            },
            StatusCode::PERMISSION_DENIED},
        {"C deletes in its own chat and in theirs", By::C,
            [](const Users &u) {
                // The first delete, in C's own chat with B, would be allowed alone. The refused
                // second delete takes the whole batch down, which is why m1 is still found below.
                return std::vector {DeleteW(chat(u.b, u.c) + "/messages/m1"),
                    DeleteW(chat(u.a, u.b) + "/messages/again")};
            },
            StatusCode::PERMISSION_DENIED},
        {"B deletes the conversation", By::B,
            [](const Users &u) {
                return std::vector {DeleteW(chat(u.a, u.b) + "/messages/again"),
                    DeleteW(chat(u.a, u.b) + "/messages/new")};
            },
            StatusCode::OK},
    };
    expectCommits(cases);
    std::vector<std::string> left;
    ASSERT_TRUE(runQuery(*as(sa), Q(chat(u.a, u.b) + "/messages"), &left).ok());
    EXPECT_EQ(left, std::vector<std::string> {"fromB2"});
    // C reads its own chat with B, which shows the refused batch left m1 in place.
    ASSERT_TRUE(runQuery(*as(sc), Q(chat(u.b, u.c) + "/messages"), &left).ok());
    EXPECT_EQ(left, std::vector<std::string> {"m1"});

    struct Read {
        const char *name;
        By by;
        bool query;
        StatusCode code;
    };
    const Read reads[] = {
        {"B gets a message", By::B, false, StatusCode::OK},
        {"B queries", By::B, true, StatusCode::OK},
        {"C gets a message", By::C, false, StatusCode::PERMISSION_DENIED},
        {"C queries", By::C, true, StatusCode::PERMISSION_DENIED},
        {"D gets a message", By::D, false, StatusCode::PERMISSION_DENIED},
        {"D queries", By::D, true, StatusCode::PERMISSION_DENIED},
    };
    // Each read row gets a new stub and a Listener with target 1, aimed at fromB2, the one message
    // left.
    const std::string messages = chat(u.a, u.b) + "/messages";
    for (const auto &r : reads) {
        SCOPED_TRACE(r.name);
        auto stub = as(r.by);
        grpc::Status status;
        Listener listener(*stub);
        if (r.query) {
            std::vector<std::string> ids;
            status = runQuery(*stub, Q(messages), &ids);
            listener.addQuery(1, Q(messages));
        } else {
            v1::GetRequest request;
            request.set_path(messages + "/fromB2");
            v1::GetResponse response;
            status = stub->Get(deadline().get(), request, &response);
            listener.addDocument(1, messages + "/fromB2");
        }
        EXPECT_EQ(status.error_code(), r.code) << status.error_message();
        const auto event = listener.next();
        ASSERT_TRUE(event);
        if (r.code == StatusCode::OK) {
            EXPECT_TRUE(event->has_change()) << event->DebugString();
        } else {
            ASSERT_TRUE(event->has_error()) << event->DebugString();
            EXPECT_EQ(event->error().code(), static_cast<int>(r.code));
        }
    }
}

// Trace of g1: B renames it Climbers, gives C Moderator and kicks C, and C joins again by a union
// of its own uid. members therefore end as [B, C], and C's role entry survives the kick. In g2,
// created by A, C joins, joins again (a union of a value already present is allowed) and leaves, A
// deletes g2, and a later join finds nothing.
TEST_F(Rules, groupWrites)
{
    const auto post = [](const std::string &path, const std::string &sender) {
        return std::vector {SetW(path, message(sender))};
    };
    // One update of groups/<group>.members with the given value, which may be a union, a removal
    // or a whole array.
    const auto members = [](const std::string &group, const v1::Value &change) {
        return std::vector {UpdateW("groups/" + group, {{{"members"}, change}})};
    };
    const std::vector<WriteCase> cases = {
        // A is no member of g1.
        {"non-member renames the group", By::A,
            [](const Users &) {
                // A is no member of g1, so every write to g1 or its messages below is refused to
                // A.
                return std::vector {UpdateW("groups/g1", {{{"name"}, S("x")}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"non-member replaces the group", By::A,
            [](const Users &u) { return std::vector {SetW("groups/g1", group(u.a, "Mine"))}; },
            StatusCode::PERMISSION_DENIED},
        {"non-member deletes the group", By::A,
            [](const Users &) { return std::vector {DeleteW("groups/g1")}; },
            StatusCode::PERMISSION_DENIED},
        {"non-member posts", By::A,
            [&](const Users &u) { return post("groups/g1/messages/new", u.a); },
            StatusCode::PERMISSION_DENIED},
        {"non-member deletes a message", By::A,
            [](const Users &) { return std::vector {DeleteW("groups/g1/messages/fromB")}; },
            StatusCode::PERMISSION_DENIED},
        {"non-member edits a message", By::A,
            [](const Users &) {
                return std::vector {UpdateW("groups/g1/messages/fromB", {{{"text"}, S("edited")}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"join with another's uid", By::A,
            [&](const Users &u) { return members("g1", Union({S(u.d)})); },
            StatusCode::PERMISSION_DENIED},
        {"join with own and another's uid", By::A,
            [&](const Users &u) {
                // A union holding A's own uid and another uid is refused; a join must add the
                // caller alone.
                return members("g1", Union({S(u.a), S(u.d)}));
            },
            StatusCode::PERMISSION_DENIED},
        {"join and rename at once", By::A,
            [](const Users &u) {
                // A join is refused once any other field rides in the same update.
                return std::vector {
                    UpdateW("groups/g1", {{{"members"}, Union({S(u.a)})}, {{"name"}, S("x")}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"join by replacing the members", By::A,
            [&](const Users &u) {
                // Adding oneself by writing the whole array, even one that keeps B and C, is
                // refused; only the union form joins.
                return members("g1", Arr({S(u.b), S(u.c), S(u.a)}));
            },
            StatusCode::PERMISSION_DENIED},
        {"remove another member", By::A,
            [&](const Users &u) { return members("g1", Remove({S(u.c)})); },
            StatusCode::PERMISSION_DENIED},
        {"create with someone else as operator", By::A,
            [](const Users &u) {
                // group() puts operatorId at index 1, so this swaps only the operator for B, while
                // A stays the sole member and holds the Operator role.
                Fields fields = group(u.a, "Theirs");
                fields[1] = {"operatorId", S(u.b)};
                return std::vector {SetW("groups/g2", fields)};
            },
            StatusCode::PERMISSION_DENIED},
        {"create with another member", By::A,
            [](const Users &u) {
                Fields fields = group(u.a, "Two");
                // Index 2 is members. A new group may list only its creator as a member.
                fields[2] = {"members", Arr({S(u.a), S(u.b)})};
                return std::vector {SetW("groups/g2", fields)};
            },
            StatusCode::PERMISSION_DENIED},
        {"create without the operator's role", By::A,
            [](const Users &u) {
                // Without roles, and with no Operator entry for the creator, the new group is
                // refused.
                return std::vector {SetW("groups/g2",
                    {{"name", S("No roles")}, {"operatorId", S(u.a)}, {"members", Arr({S(u.a)})}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"create with a role missing its flags", By::A,
            [](const Users &u) {
                Fields fields = group(u.a, "Half a role");
                // A customRoles entry holding only id and name, without the flag fields; "create
                // with a whole role" further down stores all ten fields and passes.
                fields.emplace_back(
                    "customRoles", Map({{"r1", Map({{"id", S("r1")}, {"name", S("Half")}})}}));
                return std::vector {SetW("groups/g2", fields)};
            },
            StatusCode::PERMISSION_DENIED},
        {"create with customRoles not a map", By::A,
            [](const Users &u) {
                Fields fields = group(u.a, "Listed roles");
                fields.emplace_back("customRoles", Arr({}));
                return std::vector {SetW("groups/g2", fields)};
            },
            StatusCode::PERMISSION_DENIED},
        {"create with a role for another", By::A,
            [](const Users &u) {
                // Index 3 is roles. A new group may hold a role entry only for its creator.
                Fields fields = group(u.a, "Roles");
                fields[3] = {"roles", Map({{u.a, S("Operator")}, {u.b, S("Moderator")}})};
                return std::vector {SetW("groups/g2", fields)};
            },
            StatusCode::PERMISSION_DENIED},
        // C is a member of g1, B its operator.
        {"member posts as another", By::C,
            [&](const Users &u) { return post("groups/g1/messages/new", u.b); },
            StatusCode::PERMISSION_DENIED},
        {"member deletes another's message", By::C,
            [](const Users &) { return std::vector {DeleteW("groups/g1/messages/fromB")}; },
            StatusCode::PERMISSION_DENIED},
        {"member edits another's message", By::C,
            [](const Users &) {
                return std::vector {UpdateW("groups/g1/messages/fromB", {{{"text"}, S("edited")}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"member renames the group", By::C,
            [](const Users &) {
                return std::vector {UpdateW("groups/g1", {{{"name"}, S("x")}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"member gives themselves a role", By::C,
            [](const Users &u) {
                // A member may not write its own roles entry; the same update by B is allowed
                // later.
                return std::vector {UpdateW("groups/g1", {{{"roles", u.c}, S("Moderator")}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"member removes another", By::C,
            [&](const Users &u) { return members("g1", Remove({S(u.b)})); },
            StatusCode::PERMISSION_DENIED},
        {"member deletes the group", By::C,
            [](const Users &) { return std::vector {DeleteW("groups/g1")}; },
            StatusCode::PERMISSION_DENIED},
        {"a group path without a row", By::C,
            [](const Users &) { return std::vector {SetW("groups/g1/pins/p", {})}; },
            StatusCode::PERMISSION_DENIED},
        {"operator hands the group over", By::B,
            [](const Users &u) {
                // Not even the operator may change operatorId.
                return std::vector {UpdateW("groups/g1", {{{"operatorId"}, S(u.c)}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"operator puts another user in", By::B,
            [&](const Users &u) { return members("g1", Union({S(u.a)})); },
            StatusCode::PERMISSION_DENIED},
        // What the group screens do.
        {"member posts as self", By::C,
            [&](const Users &u) { return post("groups/g1/messages/c2", u.c); }, StatusCode::OK},
        {"member deletes own message", By::C,
            [](const Users &) { return std::vector {DeleteW("groups/g1/messages/c2")}; },
            StatusCode::OK},
        {"operator renames the group", By::B,
            [](const Users &) {
                return std::vector {UpdateW("groups/g1", {{{"name"}, S("Climbers")}})};
            },
            StatusCode::OK},
        {"operator assigns a role", By::B,
            [](const Users &u) {
                // The operator's assignment that the final check finds: roles.<C> = Moderator.
                return std::vector {UpdateW("groups/g1", {{{"roles", u.c}, S("Moderator")}})};
            },
            StatusCode::OK},
        {"operator deletes another's message", By::B,
            [](const Users &) { return std::vector {DeleteW("groups/g1/messages/fromC")}; },
            StatusCode::OK},
        {"create a group", By::A,
            [](const Users &u) { return std::vector {SetW("groups/g2", group(u.a, "Runners"))}; },
            StatusCode::OK},
        {"create with a whole role", By::A,
            [](const Users &u) {
                // All ten fields, each flag a Bool, so the role is accepted on a new group.
                Fields fields = group(u.a, "Whole role");
                fields.emplace_back("customRoles",
                    Map({{"r1",
                        Map({{"id", S("r1")}, {"name", S("Scribe")}, {"colorHex", S("#808080")},
                            {"canKick", B(false)}, {"canManageRoles", B(false)},
                            {"canDeleteMessages", B(false)}, {"canEditGroupInfo", B(false)},
                            {"canMuteMembers", B(false)}, {"canInviteUsers", B(true)},
                            {"canPinMessages", B(false)}})}}));
                return std::vector {SetW("groups/g6", fields)};
            },
            StatusCode::OK},
        {"join by id", By::C, [&](const Users &u) { return members("g2", Union({S(u.c)})); },
            StatusCode::OK},
        {"join again", By::C, [&](const Users &u) { return members("g2", Union({S(u.c)})); },
            StatusCode::OK},
        {"leave", By::C, [&](const Users &u) { return members("g2", Remove({S(u.c)})); },
            StatusCode::OK},
        {"create and post in one commit", By::A,
            [](const Users &u) {
                // Both writes are in one commit: the message's membership check passes against the
                // group created by the first write of the same commit.
                return std::vector {SetW("groups/g3", group(u.a, "Quick")),
                    SetW("groups/g3/messages/first", message(u.a))};
            },
            StatusCode::OK},
        {"operator kicks a member", By::B,
            [&](const Users &u) { return members("g1", Remove({S(u.c)})); }, StatusCode::OK},
        {"kicked member posts", By::C,
            [&](const Users &u) { return post("groups/g1/messages/late", u.c); },
            StatusCode::PERMISSION_DENIED},
        {"kicked member joins again", By::C,
            [&](const Users &u) { return members("g1", Union({S(u.c)})); }, StatusCode::OK},
        {"operator deletes the group", By::A,
            [](const Users &) { return std::vector {DeleteW("groups/g2")}; }, StatusCode::OK},
        {"join a deleted group", By::C,
            [&](const Users &u) { return members("g2", Union({S(u.c)})); }, StatusCode::NOT_FOUND},
    };
    // Runs every row above in order. A's read version checks only the refused ones.
    expectCommits(cases);
    // Read by B; members, roles and name show the trace above, with nothing left by any refused
    // row.
    const auto g1 = get(*as(sb), "groups/g1");
    ASSERT_TRUE(g1);
    EXPECT_TRUE(sameFields(g1->fields(),
        MapOf({{"name", S("Climbers")}, {"operatorId", S(u.b)}, {"members", Arr({S(u.b), S(u.c)})},
            {"roles", Map({{u.b, S("Operator")}, {u.c, S("Moderator")}})}, {"mutedUsers", Map({})},
            {"pendingRequests", Arr({})}})))
        << g1->DebugString();
}

// Reads of the groups as the groups tab, the invitation alert and the group chat make them.
TEST_F(Rules, groupReads)
{
    // A creates g2 so it has a group of its own; C's only group is g1.
    ASSERT_TRUE(commit(*as(sa), {SetW("groups/g2", group(u.a, "Runners"))}).ok());
    // The one groups query the rules allow a caller: members array-contains the caller's own uid.
    // The same query on another's uid, an equality on name and an IN on members are all refused.
    const auto containing = [](const std::string &uid) {
        return Q("groups", {F("members", v1::Filter::ARRAY_CONTAINS, S(uid))});
    };
    struct Case {
        const char *name;
        By by;
        // Used only when query is empty.
        std::string path; // a document, when query is empty
        std::optional<v1::Query> query;
        StatusCode code;
        // Compared only when the query is allowed.
        std::vector<std::string> ids = {}; // the query's result, when allowed
    };
    const Case cases[] = {
        {"a group by id, not a member", By::A, "groups/g1", {}, StatusCode::OK},
        {"own groups", By::A, {}, containing(u.a), StatusCode::OK, {"g2"}},
        {"a member's groups", By::C, {}, containing(u.c), StatusCode::OK, {"g1"}},
        {"another's groups", By::A, {}, containing(u.b), StatusCode::PERMISSION_DENIED},
        {"every group", By::A, {}, Q("groups"), StatusCode::PERMISSION_DENIED},
        {"groups by name", By::A, {}, Q("groups", {F("name", v1::Filter::EQUAL, S("Hikers"))}),
            StatusCode::PERMISSION_DENIED},
        {"groups in a list of members", By::A, {},
            Q("groups", {F("members", v1::Filter::IN, Arr({S(u.a)}))}),
            StatusCode::PERMISSION_DENIED},
        {"messages, member", By::C, {}, Q("groups/g1/messages", {}, "timestamp"), StatusCode::OK,
            {"fromB", "fromC"}},
        {"a message, member", By::C, "groups/g1/messages/fromB", {}, StatusCode::OK},
        {"messages, not a member", By::A, {}, Q("groups/g1/messages", {}, "timestamp"),
            StatusCode::PERMISSION_DENIED},
        {"a message, not a member", By::A, "groups/g1/messages/fromB", {},
            StatusCode::PERMISSION_DENIED},
        {"messages of a missing group", By::A, {}, Q("groups/none/messages"),
            StatusCode::PERMISSION_DENIED},
    };
    // One stub and Listener per caller, made on first use and kept, so a caller's listener gathers
    // targets across rows. The target counter is shared by all callers, so an error must carry the
    // counter's current value, not a per-caller count.
    std::map<By, std::unique_ptr<v1::Documents::Stub>> stubs;
    std::map<By, std::unique_ptr<Listener>> listeners;
    int target = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!stubs.count(c.by)) {
            stubs[c.by] = as(c.by);
            listeners[c.by] = std::make_unique<Listener>(*stubs[c.by]);
        }
        auto &stub = *stubs[c.by];
        auto &listener = *listeners[c.by];
        grpc::Status status;
        if (c.query) {
            std::vector<std::string> ids;
            status = runQuery(stub, *c.query, &ids);
            // A refused query returns no ids worth comparing.
            if (status.ok()) {
                EXPECT_EQ(ids, c.ids);
            }
            listener.addQuery(++target, *c.query);
        } else {
            v1::GetRequest request;
            request.set_path(c.path);
            v1::GetResponse response;
            status = stub.Get(deadline().get(), request, &response);
            listener.addDocument(++target, c.path);
        }
        EXPECT_EQ(status.error_code(), c.code) << status.error_message();
        const auto event = listener.next();
        ASSERT_TRUE(event);
        if (c.code == StatusCode::OK) {
            ASSERT_TRUE(event->has_change()) << event->DebugString();
            EXPECT_TRUE(event->change().initial());
        } else {
            ASSERT_TRUE(event->has_error()) << event->DebugString();
            EXPECT_EQ(event->error().target_id(), target);
            EXPECT_EQ(event->error().code(), static_cast<int>(c.code));
        }
    }
}

// Deleting others' messages by role, resolved on the group as each commit finds it. In g4 B is
// the operator and A, C and D are members; each allowed delete removes one message of another.
TEST_F(Rules, groupMessageDeletesByRole)
{
    // B creates g4 and so is its operator. A, C and D then join below, each by a union of its own
    // uid.
    ASSERT_TRUE(commit(*as(sb), {SetW("groups/g4", group(u.b, "Roles"))}).ok());
    for (const By by : {By::A, By::C, By::D}) {
        const std::string &uid = by == By::A ? u.a : by == By::C ? u.c : u.d;
        ASSERT_TRUE(commit(*as(by), {UpdateW("groups/g4", {{{"members"}, Union({S(uid)})}})}).ok());
    }
    // The first letter of each id picks its author: six by A, two by C, one by D. Trace: C deletes
    // a1 and d1 as a Moderator and a2 with the custom role. After the restart, A deletes c1 as the
    // edited Member and its own a4, B deletes a3, and D's a5 is refused, leaving a5, a6 and c2.
    const char *const posts[] = {"a1", "a2", "a3", "a4", "a5", "a6", "c1", "c2", "d1"};
    for (const char *id : posts) {
        const By by = id[0] == 'a' ? By::A : id[0] == 'c' ? By::C : By::D;
        const std::string &uid = by == By::A ? u.a : by == By::C ? u.c : u.d;
        ASSERT_TRUE(
            commit(*as(by), {SetW(std::string("groups/g4/messages/") + id, message(uid))}).ok());
    }
    const auto remove = [](const std::string &id) {
        return [id](const Users &) { return std::vector {DeleteW("groups/g4/messages/" + id)}; };
    };
    // An empty role name deletes the roles entry instead of writing "".
    const auto assign = [](By who, const std::string &role) {
        return [who, role](const Users &u) {
            const std::string &uid = who == By::A ? u.a : who == By::C ? u.c : u.d;
            return std::vector {
                UpdateW("groups/g4", {{{"roles", uid}, role.empty() ? Delete() : S(role)}})};
        };
    };
    // Writes a whole role under customRoles.<id>: id, name, colorHex and seven flags, ten fields
    // in all. Only canDeleteMessages varies. Using "Moderator" or "Member" as the id is how the
    // rows edit a built-in role.
    const auto storeRole = [](const std::string &id, const v1::Value &canDelete) {
        return [id, canDelete](const Users &) {
            const v1::Value role = Map(
                {{"id", S(id)}, {"name", S(id)}, {"colorHex", S("#808080")}, {"canKick", B(false)},
                    {"canManageRoles", B(false)}, {"canDeleteMessages", canDelete},
                    {"canEditGroupInfo", B(false)}, {"canMuteMembers", B(false)},
                    {"canInviteUsers", B(true)}, {"canPinMessages", B(false)}});
            return std::vector {UpdateW("groups/g4", {{{"customRoles", id}, role}})};
        };
    };
    // A customRoles key and the value later written to C's roles entry.
    const std::string custom = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    // Order matters: each row of C's is judged against the roles entry and customRoles the rows
    // before it left. The last row is refused, so the custom role keeps a Bool flag in the
    // database.
    std::vector<WriteCase> cases = {
        {"member without a role entry", By::C, remove("a1"), StatusCode::PERMISSION_DENIED},
        {"operator gives C the built-in Moderator", By::B, assign(By::C, "Moderator"),
            StatusCode::OK},
        {"built-in Moderator", By::C, remove("a1"), StatusCode::OK},
        {"built-in Moderator, another member's message", By::C, remove("d1"), StatusCode::OK},
        {"operator takes the role back", By::B, assign(By::C, ""), StatusCode::OK},
        {"demoted moderator", By::C, remove("a2"), StatusCode::PERMISSION_DENIED},
        {"\"Operator\" given to one who is not the operator", By::B, assign(By::C, "Operator"),
            StatusCode::PERMISSION_DENIED},
        {"the refused \"Operator\" grants nothing", By::C, remove("a2"),
            StatusCode::PERMISSION_DENIED},
        {"entry \"Member\"", By::B, assign(By::C, "Member"), StatusCode::OK},
        {"built-in Member", By::C, remove("a2"), StatusCode::PERMISSION_DENIED},
        {"operator edits Moderator without the flag", By::B, storeRole("Moderator", B(false)),
            StatusCode::OK},
        {"operator gives C Moderator again", By::B, assign(By::C, "Moderator"), StatusCode::OK},
        {"edited Moderator without the flag", By::C, remove("a2"), StatusCode::PERMISSION_DENIED},
        {"operator makes a custom role with the flag", By::B, storeRole(custom, B(true)),
            StatusCode::OK},
        {"operator gives C the custom role", By::B, assign(By::C, custom), StatusCode::OK},
        {"custom role with the flag", By::C, remove("a2"), StatusCode::OK},
        {"operator turns the flag into text", By::B, storeRole(custom, S("true")),
            StatusCode::PERMISSION_DENIED},
    };
    expectCommits(cases);
    // Such a role stored before it was refused.
    auto stored = get(*as(sb), "groups/g4");
    ASSERT_TRUE(stored);
    stored->clear_path();
    auto &storedRole = *(*stored->mutable_fields()->mutable_fields())["customRoles"]
                            .mutable_map_value()
                            ->mutable_fields();
    (*storedRole[custom].mutable_map_value()->mutable_fields())["canDeleteMessages"] = S("true");
    server.restart({},
        [&] { overwriteStored(server.dataDir(), "groups", "g4", stored->SerializeAsString()); });
    // The same g4 after the restart, where C still holds the custom role whose flag is now text.
    cases = {
        {"a flag that is not a Bool", By::C, remove("a3"), StatusCode::PERMISSION_DENIED},
        // Roles stored already are not judged again.
        {"operator renames beside the stored text flag", By::B,
            [](const Users &) {
                // A change that leaves customRoles alone is allowed even though a stored role
                // would now be refused.
                return std::vector {UpdateW("groups/g4", {{{"name"}, S("Old roles")}})};
            },
            StatusCode::OK},
        {"operator saves the group whole beside the stored text flag", By::B,
            [this](const Users &) {
                // Sends back every field as read, the text flag included. The role is unchanged by
                // this Set, and the row is allowed.
                v1::Write write;
                write.set_path("groups/g4");
                *write.mutable_set()->mutable_fields() = get(*as(sb), "groups/g4")->fields();
                return std::vector {write};
            },
            StatusCode::OK},
        {"operator deletes the custom role", By::B,
            [&](const Users &) {
                // After this, C's entry still names the custom role's id, which no longer exists,
                // so C's next delete is refused.
                return std::vector {UpdateW("groups/g4", {{{"customRoles", custom}, Delete()}})};
            },
            StatusCode::OK},
        {"the id of a deleted role", By::C, remove("a3"), StatusCode::PERMISSION_DENIED},
        {"operator edits Member with the flag", By::B, storeRole("Member", B(true)),
            StatusCode::OK},
        {"A, with no entry, as the edited Member", By::A, remove("c1"), StatusCode::OK},
        {"operator", By::B, remove("a3"), StatusCode::OK},
        {"operator edits Member back without the flag", By::B, storeRole("Member", B(false)),
            StatusCode::OK},
        {"A as the edited Member without the flag", By::A, remove("c2"),
            StatusCode::PERMISSION_DENIED},
        {"sender", By::A, remove("a4"), StatusCode::OK},
        {"operator gives D Moderator", By::B, assign(By::D, "Moderator"), StatusCode::OK},
        {"D leaves", By::D,
            [](const Users &u) {
                // D keeps its Moderator entry after leaving, yet the next row is refused because D
                // is no member.
                return std::vector {UpdateW("groups/g4", {{{"members"}, Remove({S(u.d)})}})};
            },
            StatusCode::OK},
        {"a moderator who left", By::D, remove("a5"), StatusCode::PERMISSION_DENIED},
    };
    expectCommits(cases);
    std::vector<std::string> left;
    ASSERT_TRUE(runQuery(*as(sb), Q("groups/g4/messages"), &left).ok());
    // Query order is not compared; the three ids are sorted first.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string> {"a5", "a6", "c2"}));
}

// A group's fields by role, each behaviour refused to every caller named and then allowed to
// one. In g5 B is the operator, C a Moderator, E has the custom role "Managers"
// (canManageRoles), F "Editors" (canEditGroupInfo), G "Plain" (no flag) and H no role; A and D
// are no members. Rows run in order: the rules see the group as the earlier rows left it.
TEST_F(Rules, groupFieldsByRole)
{
    // E to H must exist before they can join g5. The four strings below are customRoles keys and
    // the values of role entries, and nothing else is read from them.
    signInMore();
    const std::string path = "groups/g5";
    const std::string managers = "5B0D2C6E-8A41-4F3B-9E27-1C6D8F0A4B93";
    const std::string editors = "A7E3F190-2B5C-4D68-8F1A-3C9E5B7D0246";
    const std::string plain = "0C4B8E2D-6F1A-4937-B5E8-D2A6C0F48B71";
    const std::string later = "E2F6A8C0-4B1D-4E93-A7C5-9B3D1F0E8264";
    // Builds a custom role with the ten fields: id, name, the colorHex, and the seven flags as
    // Bools, each true only when named in flags.
    const auto role
        = [](const std::string &id, const std::string &name, const std::set<std::string> &flags) {
              Fields fields = {{"id", S(id)}, {"name", S(name)}, {"colorHex", S("#808080")}};
              for (const char *flag : {"canKick", "canManageRoles", "canDeleteMessages",
                       "canEditGroupInfo", "canMuteMembers", "canInviteUsers", "canPinMessages"})
                  fields.emplace_back(flag, B(flags.count(flag) > 0));
              return Map(fields);
          };
    using Writes = std::function<std::vector<v1::Write>(const Users &)>;
    // Returns a lambda, so the update is built when the row runs; merge below does the same with a
    // map of fields.
    const auto update = [path](const FieldUpdates &updates) -> Writes {
        return [path, updates](const Users &) { return std::vector {UpdateW(path, updates)}; };
    };
    const auto merge = [path](const Fields &fields) -> Writes {
        return [path, fields](const Users &) { return std::vector {MergeW(path, fields)}; };
    };
    // The group as it stands when the row runs, changed and written back whole.
    const auto whole = [this, path](std::function<void(v1::MapValue &)> change) -> Writes {
        // Reads the group as B when the row runs, not when the table is built, so the Set carries
        // every change of earlier rows plus this one. If the group is missing, it starts from an
        // empty map.
        return [this, path, change](const Users &) {
            const auto stored = get(*as(sb), path);
            v1::Write write;
            write.set_path(path);
            v1::MapValue fields = stored ? stored->fields() : v1::MapValue();
            change(fields);
            *write.mutable_set()->mutable_fields() = fields;
            return std::vector {write};
        };
    };
    const auto setField = [](const std::string &key, const v1::Value &value) {
        return [key, value](v1::MapValue &fields) { (*fields.mutable_fields())[key] = value; };
    };
    const auto members = [](const v1::Value &change) {
        return FieldUpdates {{{"members"}, change}};
    };
    // The role "Later" with one field dropped (no value) or given the value.
    const auto changedRole
        = [&role, later](const std::string &key, const std::optional<v1::Value> &value) {
              // Starts from the valid flagless Later role: changedRole("canPinMessages", {})
              // leaves nine fields, and changedRole("position", I(1)) adds an eleventh.
              v1::Value changed = role(later, "Later", {});
              auto &fields = *changed.mutable_map_value()->mutable_fields();
              if (value)
                  fields[key] = *value;
              else
                  fields.erase(key);
              return FieldUpdates {{{"customRoles", later}, changed}};
          };

    // B creates g5, and C, E, F, G and H each join with their own uid. B then stores the three
    // custom roles in one update and assigns C Moderator, E Managers, F Editors and G Plain,
    // leaving H without an entry.
    ASSERT_TRUE(commit(*as(sb), {SetW(path, group(u.b, "Settings"))}).ok());
    for (const v1::Session *s : {&sc, &se, &sf, &sg, &sh})
        ASSERT_TRUE(commit(*as(*s), {UpdateW(path, members(Union({S(s->account().uid())})))}).ok());
    ASSERT_TRUE(commit(*as(sb),
        {UpdateW(path,
            {{{"customRoles", managers}, role(managers, "Managers", {"canManageRoles"})},
                {{"customRoles", editors}, role(editors, "Editors", {"canEditGroupInfo"})},
                {{"customRoles", plain}, role(plain, "Plain", {})},
                {{"roles", u.c}, S("Moderator")}, {{"roles", u.e}, S(managers)},
                {{"roles", u.f}, S(editors)}, {{"roles", u.g}, S(plain)}})})
                    .ok());

    // Each refused caller tries refusedWrites first, expecting PERMISSION_DENIED, so nothing is
    // written. The allowed caller then commits allowedWrites, and its effect carries into the
    // later rows.
    struct Row {
        std::string name;
        std::vector<By> refused;
        Writes refusedWrites;
        By allowed;
        Writes allowedWrites = {}; // the refused writes when empty
    };
    // The aliases name each caller by its place in g5.
    const By nonMember = By::A, op = By::B, moderator = By::C, manager = By::E, editor = By::F,
             flagless = By::G, member = By::H;
    // B appears in neither list, so the rows that use them never try the operator.
    const std::vector<By> allButManagers = {moderator, editor, flagless, member, nonMember};
    const std::vector<By> allButEditors = {moderator, manager, flagless, member, nonMember};
    // Traced through g5: E assigns D Moderator, stores, edits and deletes Later, and merges roles
    // {D: Plain}, which keeps the other entries. Each malformed role is refused even to B and then
    // repaired or removed by E, so no Later survives. The name runs through Renamed, Settings,
    // Climbers, Walkers, Whole, Muted, Batch and Hikers to Members. G is removed, H leaves and
    // rejoins, and A and D join.
    const std::vector<Row> rows = {
        {"assign a role", allButManagers, update({{{"roles", u.d}, S("Moderator")}}), manager},
        {"store a custom role", allButManagers,
            update({{{"customRoles", later}, role(later, "Later", {})}}), manager},
        {"edit a custom role", allButManagers,
            update({{{"customRoles", later}, role(later, "Later", {"canPinMessages"})}}), manager},
        {"delete a custom role", allButManagers, update({{{"customRoles", later}, Delete()}}),
            manager},
        {"assign a role by a merge", allButManagers, merge({{"roles", Map({{u.d, S(plain)}})}}),
            manager},
        // Every role added or changed decodes: exactly its ten fields, each of its type.
        {"store a role missing a flag", {op, manager}, update(changedRole("canPinMessages", {})),
            manager, update({{{"customRoles", later}, role(later, "Later", {})}})},
        {"store a role with a flag as text", {op, manager},
            update(changedRole("canKick", S("false"))), manager,
            update({{{"customRoles", later}, role(later, "Later", {"canKick"})}})},
        {"store a role with an extra key", {op, manager}, update(changedRole("position", I(1))),
            manager, update({{{"customRoles", later}, role(later, "Later", {})}})},
        {"store a role named by a number", {op, manager}, update(changedRole("name", I(7))),
            manager, update(changedRole("name", S("Seven")))},
        {"replace customRoles by a list", {op, manager}, update({{{"customRoles"}, Arr({})}}),
            manager, update({{{"customRoles", later}, role(later, "Later", {})}})},
        {"store a role that is no map", {op, manager},
            update({{{"customRoles", later}, S("Later")}}), manager,
            update({{{"customRoles", later}, Delete()}})},
        {"delete the operator's entry", {manager}, update({{{"roles", u.b}, Delete()}}), op,
            update({{{"roles", u.b}, S("Operator")}})},
        {"change the operator's entry", {manager}, update({{{"roles", u.b}, S("Moderator")}}), op,
            merge({{"roles", Map({{u.b, S("Operator")}})}})},
        {"save the roles without the operator's entry", {manager}, whole([&](v1::MapValue &fields) {
             (*fields.mutable_fields())["roles"].mutable_map_value()->mutable_fields()->erase(u.b);
         }),
            manager, whole([&](v1::MapValue &fields) {
                (*(*fields.mutable_fields())["roles"].mutable_map_value()->mutable_fields())[u.d]
                    = S(plain);
            })},
        // Allowed: the creator's entry, written as it stands, beside another assignment.
        {"assign \"Operator\"", {op, manager}, update({{{"roles", u.h}, S("Operator")}}), manager,
            update({{{"roles", u.b}, S("Operator")}, {{"roles", u.d}, S("Moderator")}})},
        {"assign \"Operator\" by a merge", {op, manager},
            merge({{"roles", Map({{u.h, S("Operator")}})}}), op,
            merge({{"roles", Map({{u.b, S("Operator")}})}, {"name", S("Renamed")}})},
        // Allowed: an edited copy of a built-in role, its flags as they were.
        {"store a role under \"Operator\"", {op, manager},
            update({{{"customRoles", "Operator"},
                role("Operator", "Operator",
                    {"canKick", "canManageRoles", "canDeleteMessages", "canEditGroupInfo",
                        "canMuteMembers", "canInviteUsers", "canPinMessages"})}}),
            manager,
            update({{{"customRoles", "Moderator"},
                role("Moderator", "Moderator",
                    {"canKick", "canDeleteMessages", "canMuteMembers", "canInviteUsers"})}})},
        {"change operatorId", {op, manager, moderator, nonMember},
            update({{{"operatorId"}, S(u.e)}}), op,
            merge({{"operatorId", S(u.b)}, {"name", S("Settings")}})},
        {"rename", allButEditors, update({{{"name"}, S("Climbers")}}), editor},
        {"set the icon", allButEditors, update({{{"groupIcon"}, S("data:image/jpeg;base64,/9j/")}}),
            editor},
        {"rename by a merge", allButEditors, merge({{"name", S("Walkers")}}), editor},
        {"save the whole group renamed", allButEditors, whole(setField("name", S("Whole"))),
            editor},
        {"save the whole group renamed and a member muted", {editor},
            whole([&](v1::MapValue &fields) {
                (*fields.mutable_fields())["name"] = S("Muted");
                (*fields.mutable_fields())["mutedUsers"] = Map({{u.h, Ts(2000000000)}});
            }),
            op},
        {"mute a member", {moderator, manager, editor, nonMember},
            update({{{"mutedUsers", u.g}, Ts(2000000000)}}), op},
        {"ask to join", {nonMember, member}, update({{{"pendingRequests"}, Union({S(u.a)})}}), op},
        {"a field of no role", {manager, editor}, update({{{"topic"}, S("hiking")}}), op},
        {"demote the manager", {moderator, editor, flagless, member},
            update({{{"roles", u.e}, Delete()}}), op},
        {"assign a role, the manager just demoted", {manager}, update({{{"roles", u.d}, S(plain)}}),
            op},
        {"give the manager the role again", {manager}, update({{{"roles", u.e}, S(managers)}}), op},
        // One commit: each write sees the group as the earlier ones left it.
        {"rename, then grant oneself canEditGroupInfo, in one commit", {manager},
            [&](const Users &) {
                // Refused to E because the rename is judged first, while Managers still lacks
                // canEditGroupInfo. The allowed version grants the flag first, so the rename in
                // the same commit sees it.
                return std::vector {UpdateW(path, {{{"name"}, S("Batch")}}),
                    UpdateW(path,
                        {{{"customRoles", managers},
                            role(managers, "Managers", {"canManageRoles", "canEditGroupInfo"})}})};
            },
            manager,
            [&](const Users &) {
                return std::vector {
                    UpdateW(path,
                        {{{"customRoles", managers},
                            role(managers, "Managers", {"canManageRoles", "canEditGroupInfo"})}}),
                    UpdateW(path, {{{"name"}, S("Batch")}})};
            }},
        {"drop one's canManageRoles, then assign, in one commit", {manager},
            [&](const Users &) {
                // Refused to E because once the first write drops canManageRoles, the assignment
                // is judged without it. The allowed order assigns first and leaves Managers with
                // canEditGroupInfo alone, which the next two rows rely on.
                return std::vector {UpdateW(path,
                                        {{{"customRoles", managers},
                                            role(managers, "Managers", {"canEditGroupInfo"})}}),
                    UpdateW(path, {{{"roles", u.d}, S("Moderator")}})};
            },
            manager,
            [&](const Users &) {
                return std::vector {UpdateW(path, {{{"roles", u.d}, S("Moderator")}}),
                    UpdateW(path,
                        {{{"customRoles", managers},
                            role(managers, "Managers", {"canEditGroupInfo"})}})};
            }},
        {"rename, the manager now an editor", {moderator, flagless, member, nonMember},
            update({{{"name"}, S("Hikers")}}), manager},
        {"assign a role, the manager now an editor", {manager},
            update({{{"roles", u.d}, S(plain)}}), op},
        // An edited "Member" reaches every member without an entry, and no one else.
        {"edit the built-in Member", {moderator, flagless, member},
            update({{{"customRoles", "Member"},
                role("Member", "Member", {"canInviteUsers", "canEditGroupInfo"})}}),
            op},
        {"rename as the edited Member", {nonMember}, update({{{"name"}, S("Members")}}), member},
        {"leave", {member}, update(members(Remove({S(u.h), S(u.g)}))), member,
            update(members(Remove({S(u.h)})))},
        {"remove another member", {moderator, manager, editor, nonMember},
            update(members(Remove({S(u.g)}))), op},
        {"join, not a member, with a whole save", {nonMember},
            whole(setField("members", Union({S(u.a)}))), nonMember,
            merge({{"members", Union({S(u.a)})}})},
        {"join, not a member, with the whole list", {member}, whole([&](v1::MapValue &fields) {
             *(*fields.mutable_fields())["members"].mutable_array_value()->add_values() = S(u.h);
         }),
            member, update(members(Union({S(u.h)})))},
        {"add someone else", {op, manager, moderator}, update(members(Union({S(u.d)}))), By::D},
    };
    // Labels for the expanded case names. D is the only By without a label of its own and falls to
    // default.
    const auto who = [](By by) {
        switch (by) {
        case By::A:
            return "A, no member";
        case By::B:
            return "B, the operator";
        case By::C:
            return "C, a Moderator";
        case By::E:
            return "E, a manager";
        case By::F:
            return "F, an editor";
        case By::G:
            return "G, a role without flags";
        case By::H:
            return "H, a member without a role";
        default:
            return "D";
        }
    };
    // Expands each row into WriteCases, one refused case per listed caller and then the allowed
    // one, and runs them all through one expectCommits call, in order.
    const auto expectRows = [&](const std::vector<Row> &rows) {
        std::vector<WriteCase> cases;
        for (const Row &row : rows) {
            for (const By by : row.refused)
                cases.push_back({row.name + ": refused to " + who(by), by, row.refusedWrites,
                    StatusCode::PERMISSION_DENIED});
            cases.push_back({row.name + ": allowed to " + who(row.allowed), row.allowed,
                row.allowedWrites ? row.allowedWrites : row.refusedWrites, StatusCode::OK});
        }
        expectCommits(cases);
    };
    expectRows(rows);
    // A write that fails on its own is judged by the fields it names.
    const auto failing = [path](const FieldUpdates &updates) {
        return [path, updates](const Users &) {
            return std::vector {WithExists(UpdateW(path, updates), false)};
        };
    };
    expectCommits({
        {"a failing rename, an editor", editor, failing({{{"name"}, S("Failed")}}),
            StatusCode::ALREADY_EXISTS},
        {"a failing rename, a Moderator", moderator, failing({{{"name"}, S("Failed")}}),
            StatusCode::PERMISSION_DENIED},
        {"a failing join again", nonMember, failing(members(Union({S(u.a)}))),
            StatusCode::ALREADY_EXISTS},
        {"a failing hand-over, the operator", op, failing({{{"operatorId"}, S(u.e)}}),
            StatusCode::PERMISSION_DENIED},
    });
    // members read [B, C, E, F, A, H, D]: G was removed, H left and joined again, then A and D
    // joined. roles keeps G's entry and D's Plain. Managers ends with canEditGroupInfo alone.
    // Moderator and Member are the edited copies stored by the rows.
    const auto g5 = get(*as(sb), path);
    ASSERT_TRUE(g5);
    EXPECT_TRUE(sameFields(g5->fields(),
        MapOf({{"name", S("Members")}, {"operatorId", S(u.b)},
            {"members", Arr({S(u.b), S(u.c), S(u.e), S(u.f), S(u.a), S(u.h), S(u.d)})},
            {"roles",
                Map({{u.b, S("Operator")}, {u.c, S("Moderator")}, {u.e, S(managers)},
                    {u.f, S(editors)}, {u.g, S(plain)}, {u.d, S(plain)}})},
            {"customRoles",
                Map({{managers, role(managers, "Managers", {"canEditGroupInfo"})},
                    {editors, role(editors, "Editors", {"canEditGroupInfo"})},
                    {plain, role(plain, "Plain", {})},
                    {"Moderator",
                        role("Moderator", "Moderator",
                            {"canKick", "canDeleteMessages", "canMuteMembers", "canInviteUsers"})},
                    {"Member", role("Member", "Member", {"canInviteUsers", "canEditGroupInfo"})}})},
            {"groupIcon", S("data:image/jpeg;base64,/9j/")},
            {"mutedUsers", Map({{u.h, Ts(2000000000)}, {u.g, Ts(2000000000)}})},
            {"pendingRequests", Arr({S(u.a)})}, {"topic", S("hiking")}})))
        << g5->DebugString();
    // The last row: deletion is refused to every non-operator and allowed to B.
    expectRows({{"delete the group", {moderator, manager, editor, flagless, member, nonMember},
        [path](const Users &) { return std::vector {DeleteW(path)}; }, op}});
    EXPECT_FALSE(get(*as(sb), path));
}

// A `roles` entry "Operator" for one who is not the operator, stored before such entries were
// refused, grants nothing; a real role replaces it.
TEST_F(Rules, groupStrayOperatorEntry)
{
    // Reads g1 as B and sets roles.<C> to "Operator" in the stored form. overwriteStored writes it
    // during the restart, since the last row shows that a commit cannot write this entry.
    auto stored = get(*as(sb), "groups/g1");
    ASSERT_TRUE(stored);
    stored->clear_path();
    auto &roles = *(*stored->mutable_fields()->mutable_fields())["roles"].mutable_map_value();
    (*roles.mutable_fields())[u.c] = S("Operator");
    server.restart({},
        [&] { overwriteStored(server.dataDir(), "groups", "g1", stored->SerializeAsString()); });
    const auto update = [](const FieldUpdates &updates) {
        return [updates](const Users &) { return std::vector {UpdateW("groups/g1", updates)}; };
    };
    // C's four refusals show the stray entry grants nothing. B may overwrite it with Moderator,
    // after which C deletes fromB as a Moderator. Writing "Operator" back is refused.
    const std::vector<WriteCase> cases = {
        {"rename", By::C, update({{{"name"}, S("Mine")}}), StatusCode::PERMISSION_DENIED},
        {"assign a role", By::C, update({{{"roles", u.a}, S("Moderator")}}),
            StatusCode::PERMISSION_DENIED},
        {"delete another's message", By::C,
            [](const Users &) { return std::vector {DeleteW("groups/g1/messages/fromB")}; },
            StatusCode::PERMISSION_DENIED},
        {"delete the group", By::C,
            [](const Users &) { return std::vector {DeleteW("groups/g1")}; },
            StatusCode::PERMISSION_DENIED},
        {"the operator replaces the entry", By::B, update({{{"roles", u.c}, S("Moderator")}}),
            StatusCode::OK},
        {"delete another's message, a Moderator", By::C,
            [](const Users &) { return std::vector {DeleteW("groups/g1/messages/fromB")}; },
            StatusCode::OK},
        {"give the entry back", By::B, update({{{"roles", u.c}, S("Operator")}}),
            StatusCode::PERMISSION_DENIED},
    };
    expectCommits(cases);
}

TEST_F(Rules, serverOwnedFields)
{
    // own merges into A's profile, ownUpdate updates one field of it, onB merges into B's, and
    // reset updates B's.
    const auto own = [](const Fields &fields) {
        return [fields](const Users &u) { return std::vector {MergeW("users/" + u.a, fields)}; };
    };
    const auto ownUpdate = [](const std::string &key, const v1::Value &value) {
        return [key, value](const Users &u) {
            return std::vector {UpdateW("users/" + u.a, {{{key}, value}})};
        };
    };
    const auto onB = [](const Fields &fields) {
        return [fields](const Users &u) { return std::vector {MergeW("users/" + u.b, fields)}; };
    };
    const auto reset = [](const FieldUpdates &updates) {
        return [updates](const Users &u) { return std::vector {UpdateW("users/" + u.b, updates)}; };
    };
    // The exact reset an administrator may write. Rows below that change one of its values, or add
    // username, are all refused.
    const FieldUpdates kResetFields
        = {{{"bio"},
               S("This profile was reset by an administrator for violating community guidelines.")},
            {{"avatar"}, S("")}, {{"bannerURL"}, S("")}, {{"customStatus"}, S("")},
            {{"userDecoration"}, S("none")}};
    // Trace of A's profile: email kept, removed and put back; a ban set by D, kept through A's
    // attempts, and lifted by D; bio "still here" written while banned. B's profile is reset by D
    // and deleted by B; C's is banned, kept, given an ended ban, and then deleted.
    const std::vector<WriteCase> cases = {
        // The address is the one the identity provider verified (a@example.com for A).
        {"own address again", By::A, own({{"email", S("a@example.com")}}), StatusCode::OK},
        {"profile without the address", By::A, own({{"bio", S("hi")}}), StatusCode::OK},
        {"another address", By::A, own({{"email", S("b@example.com")}}),
            StatusCode::PERMISSION_DENIED},
        {"another address, by update", By::A, ownUpdate("email", S("x@example.com")),
            StatusCode::PERMISSION_DENIED},
        {"an empty address", By::A, ownUpdate("email", S("")), StatusCode::PERMISSION_DENIED},
        {"the address removed", By::A, ownUpdate("email", Delete()), StatusCode::OK},
        {"the address back", By::A, own({{"email", S("a@example.com")}}), StatusCode::OK},
        {"the address as a map", By::A, own({{"email", Map({{"a", S("a@example.com")}})}}),
            StatusCode::PERMISSION_DENIED},
        {"the document replaced with another address", By::A,
            [](const Users &u) {
                // A Set that changes email is refused like a merge or update.
                return std::vector {SetW("users/" + u.a,
                    {{"uid", S(u.a)}, {"username", S("a")}, {"email", S("b@example.com")}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"another's address", By::B,
            [](const Users &u) {
                // Another's address may not be written, not even by B through an update.
                return std::vector {UpdateW("users/" + u.a, {{{"email"}, S("b@example.com")}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"another's address, by an administrator", By::D,
            [](const Users &u) {
                // An administrator may not change the address either.
                return std::vector {UpdateW("users/" + u.a, {{{"email"}, S("d@example.com")}})};
            },
            StatusCode::PERMISSION_DENIED},
        // Others trust `uid` as the document's owner.
        {"own uid again", By::A,
            [](const Users &u) {
                // Writing the same uid is allowed; any other value or type below is refused.
                return std::vector {MergeW("users/" + u.a, {{"uid", S(u.a)}})};
            },
            StatusCode::OK},
        {"another user's uid", By::A,
            [](const Users &u) {
                return std::vector {MergeW("users/" + u.a, {{"uid", S(u.b)}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"uid replaced by an update", By::A, ownUpdate("uid", S("someone")),
            StatusCode::PERMISSION_DENIED},
        {"uid as a number", By::A, ownUpdate("uid", I(7)), StatusCode::PERMISSION_DENIED},
        // Bans are the administrators'.
        {"ban oneself", By::A, own({{"bannedUntil", Ts(2000000000)}}),
            StatusCode::PERMISSION_DENIED},
        {"ban another", By::A, onB({{"bannedUntil", Ts(2000000000)}}),
            StatusCode::PERMISSION_DENIED},
        {"administrator bans", By::D,
            [](const Users &u) {
                // Only an administrator may write bannedUntil. A cannot lift, shorten or drop it
                // with a Set that omits it.
                return std::vector {MergeW("users/" + u.a, {{"bannedUntil", Ts(2000000000)}})};
            },
            StatusCode::OK},
        {"lift own ban", By::A, ownUpdate("bannedUntil", Delete()), StatusCode::PERMISSION_DENIED},
        {"shorten own ban", By::A, own({{"bannedUntil", Ts(1)}}), StatusCode::PERMISSION_DENIED},
        {"drop the ban by replacing the document", By::A,
            [](const Users &u) {
                // This Set leaves out bannedUntil and would clear the ban, so it is refused.
                return std::vector {SetW("users/" + u.a,
                    {{"uid", S(u.a)}, {"username", S("a")}, {"email", S("a@example.com")}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"banned user edits the profile", By::A, own({{"bio", S("still here")}}), StatusCode::OK},
        {"administrator lifts the ban", By::D,
            [](const Users &u) {
                // The administrator removes the ban, so A's final profile holds no bannedUntil.
                return std::vector {UpdateW("users/" + u.a, {{{"bannedUntil"}, Delete()}})};
            },
            StatusCode::OK},
        {"administrator changes more than the ban", By::D,
            [](const Users &u) {
                // An administrator's write is limited to bannedUntil; adding bio refuses the whole
                // merge.
                return std::vector {
                    MergeW("users/" + u.b, {{"bannedUntil", Ts(2000000000)}, {"bio", S("x")}})};
            },
            StatusCode::PERMISSION_DENIED},
        // The dashboard lists users by their documents; a ban is recorded all the same.
        {"administrator bans a user without a document", By::D,
            [](const Users &) {
                // A ban is accepted on a uid with no profile. A merge with nothing but the ban is
                // allowed there, while an empty merge at nobody2 and a bio at nobody3 are refused.
                return std::vector {MergeW("users/nobody", {{"bannedUntil", Ts(2000000000)}})};
            },
            StatusCode::OK},
        {"administrator bans with a text", By::D,
            [](const Users &u) {
                // bannedUntil must be a timestamp; a string is refused.
                return std::vector {MergeW("users/" + u.b, {{"bannedUntil", S("forever")}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"administrator creates a document without a ban", By::D,
            [](const Users &) { return std::vector {MergeW("users/nobody2", {})}; },
            StatusCode::PERMISSION_DENIED},
        // A profile reset, as the dashboard writes it.
        {"administrator resets a profile", By::D, reset(kResetFields), StatusCode::OK},
        {"another user resets a profile", By::A, reset(kResetFields),
            StatusCode::PERMISSION_DENIED},
        {"administrator puts a picture in", By::D,
            reset({{{"avatar"}, S("data:image/jpeg;base64,AAAA")}}), StatusCode::PERMISSION_DENIED},
        {"administrator writes a status line", By::D, reset({{{"customStatus"}, S("mine")}}),
            StatusCode::PERMISSION_DENIED},
        {"administrator picks a decoration", By::D, reset({{{"userDecoration"}, S("crown")}}),
            StatusCode::PERMISSION_DENIED},
        {"administrator writes a bio of their own", By::D, reset({{{"bio"}, S("reset")}}),
            StatusCode::PERMISSION_DENIED},
        {"administrator resets the name too", By::D,
            reset({{{"bio"}, S("reset")}, {{"username"}, S("reset")}}),
            StatusCode::PERMISSION_DENIED},
        {"administrator resets a user without a document", By::D,
            [](const Users &) {
                // The reset applies only to an existing profile; here it is refused.
                return std::vector {MergeW("users/nobody3", {{"bio", S("reset")}})};
            },
            StatusCode::PERMISSION_DENIED},
        // A ban outlasts the document's deletion.
        {"administrator bans again", By::D,
            [](const Users &u) {
                // C is banned again, so C's deletes below are refused.
                return std::vector {MergeW("users/" + u.c, {{"bannedUntil", Ts(2000000000)}})};
            },
            StatusCode::OK},
        {"banned user deletes the document", By::C,
            [](const Users &u) { return std::vector {DeleteW("users/" + u.c)}; },
            StatusCode::PERMISSION_DENIED},
        {"banned user deletes and writes the document anew", By::C,
            [](const Users &u) {
                // Deleting and rewriting in one commit would drop the ban, so it is refused like
                // the plain delete.
                return std::vector {DeleteW("users/" + u.c),
                    SetW("users/" + u.c, {{"uid", S(u.c)}, {"username", S("c")}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"administrator records a ban that has ended", By::D,
            [](const Users &u) {
                // Ts(1) is recorded as a ban that has ended, so C's next delete is allowed.
                return std::vector {MergeW("users/" + u.c, {{"bannedUntil", Ts(1)}})};
            },
            StatusCode::OK},
        {"user whose ban ended deletes the document", By::C,
            [](const Users &u) { return std::vector {DeleteW("users/" + u.c)}; }, StatusCode::OK},
        {"user never banned deletes the document", By::B,
            [](const Users &u) { return std::vector {DeleteW("users/" + u.b)}; }, StatusCode::OK},
    };
    expectCommits(cases);
    // Read as A: username from SetUp, email back, bio "still here", and no bannedUntil after the
    // administrator lifted it.
    const auto a = get(*as(sa), "users/" + u.a);
    ASSERT_TRUE(a);
    EXPECT_TRUE(sameFields(a->fields(),
        MapOf({{"uid", S(u.a)}, {"username", S("someone")}, {"email", S("a@example.com")},
            {"bio", S("still here")}})))
        << a->DebugString();
}

// An account without an e-mail address signs in with "" as its address and no other.
TEST_F(Rules, accountWithoutEmail)
{
    // A's session, as the server would tell it for an account without an address.
    std::string error;
    // Opens the token signer from server.key in the server's data directory, so this test can mint
    // a token the server accepts.
    const auto tokens
        = quorvina::server::auth::AccessTokens::open(server.dataDir() / "server.key", &error);
    ASSERT_TRUE(tokens) << error;
    std::string problem;
    // Only the session id is taken from A's real token; it becomes "" when the token has no sid
    // claim.
    const auto parsed = quorvina::server::auth::parseJws(sa.access_token(), &problem);
    ASSERT_TRUE(parsed) << problem;
    // Only uid, session and an expiry 10 minutes ahead are set, so the minted token carries no
    // address.
    quorvina::server::auth::AccessClaims claims;
    claims.uid = u.a;
    claims.session = quorvina::server::auth::stringClaim(parsed->claims, "sid").value_or("");
    const auto now = std::chrono::system_clock::now();
    claims.expiresAt = std::chrono::duration_cast<std::chrono::seconds>(
        (now + std::chrono::minutes(10)).time_since_epoch())
                           .count();
    // All rows commit through this stub, not as(sa), so the server sees the address-less account.
    auto stub = v1::Documents::NewStub(server.channelWith(tokens->mint(claims, now)));
    struct Case {
        const char *name;
        Fields merge;
        StatusCode code;
    };
    // With no address, the only email allowed is ""; writing A's real address is refused, and the
    // sign-in merge may be repeated.
    const Case cases[] = {
        {"the sign-in merge", {{"uid", S(u.a)}, {"email", S("")}}, StatusCode::OK},
        {"an address", {{"email", S("a@example.com")}}, StatusCode::PERMISSION_DENIED},
        {"the merge again", {{"uid", S(u.a)}, {"email", S("")}}, StatusCode::OK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const grpc::Status status = commit(*stub, {MergeW("users/" + u.a, c.merge)});
        EXPECT_EQ(status.error_code(), c.code) << status.error_message();
    }
    // The refused row left email as "".
    const auto own = get(*stub, "users/" + u.a);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->fields().fields().at("email").string_value(), "");
}

// What a damaged stored document held (its operator, its sender) is unknown: only its owner or
// an administrator writes it again.
TEST_F(Rules, damagedDocuments)
{
    // The same four bytes replace the stored form of g1, of chat(a,b)'s fromB, and of C's profile
    // before the server comes back up.
    const std::string damaged("\xff\xff\xff\xff", 4);
    server.restart({}, [&] {
        overwriteStored(server.dataDir(), "groups", "g1", damaged);
        overwriteStored(server.dataDir(), chat(u.a, u.b) + "/messages", "fromB", damaged);
        overwriteStored(server.dataDir(), "users", u.c, damaged);
    });
    // With the stored contents unreadable, neither strangers, members nor participants may write
    // these documents. C rewrites its own profile, and D, an administrator, deletes g1.
    const std::vector<WriteCase> cases = {
        {"a stranger deletes the group", By::A,
            [](const Users &) { return std::vector {DeleteW("groups/g1")}; },
            StatusCode::PERMISSION_DENIED},
        {"a stranger takes the group over", By::A,
            [](const Users &u) { return std::vector {SetW("groups/g1", group(u.a, "Mine"))}; },
            StatusCode::PERMISSION_DENIED},
        {"a member takes the group over", By::C,
            [](const Users &u) { return std::vector {SetW("groups/g1", group(u.c, "Mine"))}; },
            StatusCode::PERMISSION_DENIED},
        {"a participant replaces the other's message", By::A,
            [](const Users &u) {
                return std::vector {SetW(chat(u.a, u.b) + "/messages/fromB", message(u.a))};
            },
            StatusCode::PERMISSION_DENIED},
        {"a friend request to the profile", By::A,
            [](const Users &u) {
                return std::vector {
                    UpdateW("users/" + u.c, {{{"friendRequests"}, Union({S(u.a)})}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"the owner writes the profile anew", By::C,
            [](const Users &u) {
                return std::vector {SetW("users/" + u.c, {{"uid", S(u.c)}, {"username", S("c")}})};
            },
            StatusCode::OK},
        {"an administrator deletes the group", By::D,
            [](const Users &) { return std::vector {DeleteW("groups/g1")}; }, StatusCode::OK},
    };
    expectCommits(cases);
    // C's Set replaced the damaged profile whole.
    const auto profile = get(*as(sc), "users/" + u.c);
    ASSERT_TRUE(profile);
    EXPECT_TRUE(sameFields(profile->fields(), MapOf({{"uid", S(u.c)}, {"username", S("c")}})));
}

// Another user's address and ban reach only administrators, a stored service key nobody but its
// owner: not by a read, a query or a listener, nor in the events of changes that touch only them.
TEST_F(Rules, hiddenFields)
{
    // Each of A, B and D stores an aiApiKey on its own profile, and D bans all three. C stores
    // neither and is never the user of a case.
    const std::map<std::string, By> owners = {{u.a, By::A}, {u.b, By::B}, {u.d, By::D}};
    for (const auto &[uid, by] : owners) {
        ASSERT_TRUE(
            commit(*as(by), {MergeW("users/" + uid, {{"aiApiKey", S("key-" + uid)}})}).ok());
        ASSERT_TRUE(
            commit(*as(sd), {MergeW("users/" + uid, {{"bannedUntil", Ts(2000000000)}})}).ok());
    }
    // Picks the three hidden fields out of a document and renders them. Missing fields stay out of
    // the map.
    const auto hidden = [](const v1::Document &document) {
        std::map<std::string, std::string> out;
        for (const char *key : {"aiApiKey", "bannedUntil", "email"})
            if (const auto it = document.fields().fields().find(key);
                it != document.fields().fields().end())
                out[key] = it->second.ShortDebugString();
        return out;
    };
    // The keys come out sorted because std::map is ordered, which is why each seen list is written
    // sorted.
    const auto keys = [](const std::map<std::string, std::string> &fields) {
        std::vector<std::string> out;
        for (const auto &[key, _] : fields)
            out.push_back(key);
        return out;
    };
    struct Case {
        const char *name;
        By by;
        std::string user; // whose document
        std::vector<std::string> seen; // the hidden fields that reach the caller, sorted
    };
    const Case cases[] = {
        {"another's", By::A, u.b, {}},
        {"own", By::A, u.a, {"aiApiKey", "bannedUntil", "email"}},
        {"an administrator's", By::A, u.d, {}},
        {"by an administrator", By::D, u.b, {"bannedUntil", "email"}},
        {"an administrator's own", By::D, u.d, {"aiApiKey", "bannedUntil", "email"}},
    };
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "users/" + c.user;
        const By owner = owners.at(c.user);
        // What the caller is to see: the owner's own view, cut to the fields that reach it.
        const auto expected = [&] {
            // Read as the owner, who sees all three fields, then cut to those in seen. The ASSERT
            // that follows makes sure each listed field is actually stored, so an empty result
            // cannot pass for a hidden one.
            const auto whole = get(*as(owner), path);
            EXPECT_TRUE(whole);
            auto fields = whole ? hidden(*whole) : std::map<std::string, std::string>();
            std::erase_if(fields, [&](const auto &field) {
                return std::find(c.seen.begin(), c.seen.end(), field.first) == c.seen.end();
            });
            return fields;
        }();
        ASSERT_EQ(keys(expected), c.seen);
        auto stub = as(c.by);
        const auto got = get(*stub, path);
        ASSERT_TRUE(got);
        EXPECT_EQ(hidden(*got), expected);

        v1::RunQueryRequest request;
        *request.mutable_query() = Q("users", {F("uid", v1::Filter::EQUAL, S(c.user))});
        v1::RunQueryResponse response;
        ASSERT_TRUE(stub->RunQuery(deadline().get(), request, &response).ok());
        ASSERT_EQ(response.documents_size(), 1);
        EXPECT_EQ(hidden(response.documents(0)), expected);

        // Listened to as a document and in a query, through a visible change, changes of only
        // the hidden fields, and a last visible change.
        Listener listener(*stub);
        listener.addDocument(1, path);
        // The username query matches all four profiles; only the changes to this path are checked.
        listener.addQuery(2, Q("users", {F("username", v1::Filter::EQUAL, S("someone"))}));
        std::map<int, int> initial;
        // Two initial events, one per target, each holding this document once, counted per target
        // id.
        for (int i = 0; i < 2; ++i) {
            const auto event = listener.next();
            ASSERT_TRUE(event && event->has_change()) << (event ? event->DebugString() : "");
            for (const auto &change : event->change().changes())
                if (change.document().path() == path) {
                    EXPECT_EQ(hidden(change.document()), expected);
                    ++initial[event->change().target_id()];
                }
        }
        EXPECT_EQ(initial, (std::map<int, int> {{1, 1}, {2, 1}}));
        // Makes the stored key and ban differ from the last round, so those two commits change
        // something in every round.
        ++round;
        const std::string last = std::string(c.name) + " again";
        // bio, then only aiApiKey, then only bannedUntil by D, then bio again with the last value.
        // Every event that reaches the caller must carry exactly the seen fields, and the loop
        // below ends once both targets have shown that last bio.
        ASSERT_TRUE(commit(*as(owner), {MergeW(path, {{"bio", S(c.name)}})}).ok());
        ASSERT_TRUE(
            commit(*as(owner), {MergeW(path, {{"aiApiKey", S("key-" + std::to_string(round))}})})
                .ok());
        ASSERT_TRUE(
            commit(*as(sd), {MergeW(path, {{"bannedUntil", Ts(2000000000 + round)}})}).ok());
        ASSERT_TRUE(commit(*as(owner), {MergeW(path, {{"bio", S(last)}})}).ok());
        std::set<int> done;
        while (done.size() < 2) {
            const auto event = listener.next();
            ASSERT_TRUE(event && event->has_change()) << (event ? event->DebugString() : "");
            for (const auto &change : event->change().changes()) {
                if (change.document().path() != path)
                    continue;
                EXPECT_EQ(keys(hidden(change.document())), c.seen) << event->DebugString();
                const auto &fields = change.document().fields().fields();
                if (fields.count("bio") && fields.at("bio").string_value() == last)
                    done.insert(event->change().target_id());
            }
        }
    }
}

// Listeners of the same query and document by the owner, another user and an administrator,
// all at once: each still gets only the hidden fields that reach it.
TEST_F(Rules, hiddenFieldsOfListenersSharingAQuery)
{
    const std::string path = "users/" + u.b;
    struct Watcher {
        By by;
        std::vector<std::string> seen; // the hidden fields that reach it, sorted
    };
    // B, the owner, sees all three fields; D, an administrator, sees the ban and the address; A
    // and C see none. All four listen to the same query as target 1 and the same document as
    // target 2.
    const Watcher watchers[] = {
        {By::B, {"aiApiKey", "bannedUntil", "email"}},
        {By::A, {}},
        {By::D, {"bannedUntil", "email"}},
        {By::C, {}},
    };
    std::vector<std::unique_ptr<v1::Documents::Stub>> stubs;
    std::vector<std::unique_ptr<Listener>> listeners;
    for (const auto &w : watchers) {
        stubs.push_back(as(w.by));
        listeners.push_back(std::make_unique<Listener>(*stubs.back()));
        listeners.back()->addQuery(1, Q("users", {F("username", v1::Filter::EQUAL, S("someone"))}));
        listeners.back()->addDocument(2, path);
    }
    // After the third commit, every hidden field is set on B: the address from SetUp, the key, and
    // the ban.
    ASSERT_TRUE(
        commit(*as(sb), {MergeW(path, {{"bio", S("one")}, {"aiApiKey", S("key-b")}})}).ok());
    ASSERT_TRUE(commit(*as(sd), {MergeW(path, {{"bannedUntil", Ts(2000000000)}})}).ok());
    ASSERT_TRUE(commit(*as(sb), {MergeW(path, {{"bio", S("last")}})}).ok());
    for (size_t i = 0; i < listeners.size(); ++i) {
        SCOPED_TRACE(i);
        std::set<int> done;
        while (done.size() < 2) {
            const auto event = listeners[i]->next();
            ASSERT_TRUE(event && event->has_change()) << (event ? event->DebugString() : "");
            for (const auto &change : event->change().changes()) {
                if (change.document().path() != path)
                    continue;
                const auto &fields = change.document().fields().fields();
                std::vector<std::string> hidden;
                for (const char *key : {"aiApiKey", "bannedUntil", "email"})
                    if (fields.count(key))
                        hidden.emplace_back(key);
                // Only at the last bio can the full seen list be expected; earlier events are
                // checked only for fields that must not reach this watcher.
                const bool last = fields.count("bio") && fields.at("bio").string_value() == "last";
                if (last) // by then every hidden field is set
                    EXPECT_EQ(hidden, watchers[i].seen) << event->DebugString();
                for (const auto &key : hidden)
                    EXPECT_NE(std::find(watchers[i].seen.begin(), watchers[i].seen.end(), key),
                        watchers[i].seen.end())
                        << key << " reached it: " << event->DebugString();
                if (last)
                    done.insert(event->change().target_id());
            }
        }
    }
}

// Searching or sorting by a hidden field would tell it without returning it; listing every user
// is the dashboard's.
TEST_F(Rules, userQueries)
{
    // Gives B a key and a ban, so filters on those fields would match B.
    ASSERT_TRUE(commit(*as(sb), {MergeW("users/" + u.b, {{"aiApiKey", S("key-b")}})}).ok());
    ASSERT_TRUE(commit(*as(sd), {MergeW("users/" + u.b, {{"bannedUntil", Ts(2000000000)}})}).ok());
    // Both lists are sorted because the ids from each query are sorted before the comparison.
    std::vector<std::string> everyone = {u.a, u.b, u.c, u.d};
    std::sort(everyone.begin(), everyone.end());
    std::vector<std::string> bAndC = {u.b, u.c};
    std::sort(bAndC.begin(), bAndC.end());
    struct Case {
        const char *name;
        By by;
        v1::Query query;
        StatusCode code;
        std::vector<std::string> ids = {}; // the result when allowed, sorted
    };
    // A non-administrator may not filter or order on email, not even by its own address. An
    // administrator may filter on email and on the ban. Nobody may filter on aiApiKey. Listing
    // every user, ordered or a few at a time, is an administrator's alone.
    const Case cases[] = {
        {"by address", By::A, Q("users", {F("email", v1::Filter::EQUAL, S("b@example.com"))}),
            StatusCode::PERMISSION_DENIED},
        {"by address range", By::A,
            Q("users", {F("email", v1::Filter::GREATER_THAN_OR_EQUAL, S("b"))}),
            StatusCode::PERMISSION_DENIED},
        {"ordered by address", By::A, Q("users", {}, "email"), StatusCode::PERMISSION_DENIED},
        {"by own address", By::A, Q("users", {F("email", v1::Filter::EQUAL, S("a@example.com"))}),
            StatusCode::PERMISSION_DENIED},
        {"by address, administrator", By::D,
            Q("users", {F("email", v1::Filter::EQUAL, S("b@example.com"))}), StatusCode::OK, {u.b}},
        {"by ban", By::A, Q("users", {F("bannedUntil", v1::Filter::GREATER_THAN, Ts(0))}),
            StatusCode::PERMISSION_DENIED},
        {"by ban, administrator", By::D,
            Q("users", {F("bannedUntil", v1::Filter::GREATER_THAN, Ts(0))}), StatusCode::OK, {u.b}},
        {"by stored key", By::A, Q("users", {F("aiApiKey", v1::Filter::EQUAL, S("key-b"))}),
            StatusCode::PERMISSION_DENIED},
        {"by stored key, administrator", By::D,
            Q("users", {F("aiApiKey", v1::Filter::EQUAL, S("key-b"))}),
            StatusCode::PERMISSION_DENIED},
        {"by name", By::A, Q("users", {F("username", v1::Filter::EQUAL, S("someone"))}),
            StatusCode::OK, everyone},
        {"by a list of uids", By::A, Q("users", {F("uid", v1::Filter::IN, Arr({S(u.b), S(u.c)}))}),
            StatusCode::OK, bAndC},
        {"every user", By::A, Q("users"), StatusCode::PERMISSION_DENIED},
        {"every user by name", By::A, Q("users", {}, "username"), StatusCode::PERMISSION_DENIED},
        {"a few users", By::A, Q("users", {}, "", false, 2), StatusCode::PERMISSION_DENIED},
        {"every user, administrator", By::D, Q("users"), StatusCode::OK, everyone},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto stub = as(c.by);
        std::vector<std::string> ids;
        const grpc::Status status = runQuery(*stub, c.query, &ids);
        EXPECT_EQ(status.error_code(), c.code) << status.error_message();
        if (c.code == StatusCode::OK) {
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, c.ids);
        }
        // A listener on the same query gets the same verdict as the one-shot run.
        Listener listener(*stub);
        listener.addQuery(1, c.query);
        const auto event = listener.next();
        ASSERT_TRUE(event);
        if (c.code == StatusCode::OK)
            EXPECT_TRUE(event->has_change()) << event->DebugString();
        else
            EXPECT_EQ(event->has_error() ? event->error().code() : 0, static_cast<int>(c.code));
    }
}

// An administrator may be named by the verified address instead of the uid, in any letter case.
TEST_F(Rules, administratorByAddress)
{
    // Replaces the administrators list with C's address in another letter case, so D is no longer
    // one.
    server.restart([](quorvina::server::ServerOptions &options) {
        options.administrators = {"C@Example.COM"};
    });
    std::vector<std::string> ids;
    EXPECT_EQ(runQuery(*as(sc), Q("users"), &ids).error_code(), StatusCode::OK);
    // The four profiles from SetUp.
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(runQuery(*as(sd), Q("users"), &ids).error_code(), StatusCode::PERMISSION_DENIED);
    EXPECT_EQ(
        commit(*as(sc), {MergeW("users/" + u.a, {{"bannedUntil", Ts(2000000000)}})}).error_code(),
        StatusCode::OK);
}

// A presence stream of one user.
class Presence {
public:
    // The 30-second deadline bounds every read on the stream. The first event must report
    // connected before any request is sent.
    explicit Presence(std::shared_ptr<grpc::Channel> channel)
        : stub_(v1::Presence::NewStub(std::move(channel)))
    {
        context_.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
        stream_ = stub_->Connect(&context_);
        v1::PresenceEvent event;
        EXPECT_TRUE(stream_->Read(&event) && event.connected());
    }
    // Half-closes, reads until the server ends the stream, then finishes; the status is not
    // checked.
    ~Presence()
    {
        stream_->WritesDone();
        v1::PresenceEvent event;
        while (stream_->Read(&event)) { }
        stream_->Finish().ok();
    }
    // Sends one request and returns its acknowledgement's code.
    StatusCode send(v1::PresenceRequest request)
    {
        // Ids rise from 1 per stream. Events that are not this request's ack, such as observe
        // updates, are skipped. UNKNOWN is returned if the stream ends first.
        request.set_request_id(++id_);
        EXPECT_TRUE(stream_->Write(request));
        v1::PresenceEvent event;
        while (stream_->Read(&event))
            if (event.has_ack() && event.ack().request_id() == id_)
                return static_cast<StatusCode>(event.ack().code());
        return StatusCode::UNKNOWN;
    }

private:
    std::unique_ptr<v1::Presence::Stub> stub_;
    grpc::ClientContext context_;
    std::unique_ptr<grpc::ClientReaderWriter<v1::PresenceRequest, v1::PresenceEvent>> stream_;
    std::int64_t id_ = 0;
};

TEST_F(Rules, presence)
{
    struct Case {
        const char *name;
        std::function<v1::PresenceRequest(const Users &)> request; // by A
        StatusCode code;
    };
    const auto set = [](const std::string &path) {
        v1::PresenceRequest r;
        r.mutable_set()->set_path(path);
        *r.mutable_set()->mutable_value() = S("online");
        return r;
    };
    const auto onDisconnect = [](const std::string &path) {
        v1::PresenceRequest r;
        r.mutable_on_disconnect()->set_path(path);
        *r.mutable_on_disconnect()->mutable_value() = S("offline");
        return r;
    };
    const auto observe = [](const std::string &path) {
        // Static, so observer ids keep rising across every call of this lambda, and each observe
        // request gets a new id.
        static int id = 0;
        v1::PresenceRequest r;
        r.mutable_observe()->set_observer_id(++id);
        r.mutable_observe()->set_path(path);
        return r;
    };
    const Case cases[] = {
        {"write own status", [&](const Users &u) { return set("status/" + u.a); }, StatusCode::OK},
        {"register own offline", [&](const Users &u) { return onDisconnect("status/" + u.a); },
            StatusCode::OK},
        {"observe another's status", [&](const Users &u) { return observe("status/" + u.b); },
            StatusCode::OK},
        {"write another's status", [&](const Users &u) { return set("status/" + u.b); },
            StatusCode::PERMISSION_DENIED},
        {"register another's offline",
            [&](const Users &u) { return onDisconnect("status/" + u.b); },
            StatusCode::PERMISSION_DENIED},
        {"write outside status", [&](const Users &u) { return set("other/" + u.a); },
            StatusCode::PERMISSION_DENIED},
        {"write a whole status tree", [&](const Users &) { return set("status"); },
            StatusCode::PERMISSION_DENIED},
        {"observe outside status", [&](const Users &u) { return observe("other/" + u.b); },
            StatusCode::PERMISSION_DENIED},
        {"observe the whole status tree", [&](const Users &) { return observe("status"); },
            StatusCode::PERMISSION_DENIED},
    };
    // One stream as A serves every row. A refused request leaves it open, since later rows still
    // get their acknowledgements.
    Presence presence(server.channelWith(sa.access_token()));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(presence.send(c.request(u)), c.code);
    }
}

// A member's listeners on a group's messages end, refused, as soon as the member is no longer one
// (their rule looks the group up): later messages never reach the former member.
TEST_F(Rules, groupListenersEndWithTheMembership)
{
    struct Case {
        const char *name;
        const char *group;
        By by;
        std::function<std::vector<v1::Write>(const std::string &path, const Users &)> end;
    };
    // Three ways C stops being a member: B removes C, C removes itself, or B deletes the group.
    const Case cases[] = {
        {"kicked by the operator", "kicked", By::B,
            [](const std::string &path, const Users &u) {
                return std::vector {UpdateW(path, {{{"members"}, Remove({S(u.c)})}})};
            }},
        {"left", "left", By::C,
            [](const std::string &path, const Users &u) {
                return std::vector {UpdateW(path, {{{"members"}, Remove({S(u.c)})}})};
            }},
        {"the group deleted", "deleted", By::B,
            [](const std::string &path, const Users &) { return std::vector {DeleteW(path)}; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("groups/") + c.group;
        // A document under C's own profile, which C may write. Its change on target 3 marks when
        // every earlier event has arrived.
        const std::string note = "users/" + u.c + "/notes/" + c.group;
        ASSERT_TRUE(commit(*as(sb), {SetW(path, group(u.b, "Walkers"))}).ok());
        ASSERT_TRUE(commit(*as(sc), {UpdateW(path, {{{"members"}, Union({S(u.c)})}})}).ok());
        ASSERT_TRUE(commit(*as(sb), {SetW(path + "/messages/first", message(u.b))}).ok());

        auto stub = as(sc);
        Listener listener(*stub);
        listener.addQuery(1, Q(path + "/messages"));
        listener.addDocument(2, path + "/messages/first");
        listener.addDocument(3, note);
        // The initial events arrive in the order the targets were added, one each.
        for (int target = 1; target <= 3; ++target) {
            const auto event = listener.next();
            ASSERT_TRUE(event && event->has_change()) << (event ? event->DebugString() : "none");
            EXPECT_EQ(event->change().target_id(), target);
        }
        // A change of the group that C stays a member of keeps the listeners going.
        ASSERT_TRUE(commit(*as(sa), {UpdateW(path, {{{"members"}, Union({S(u.a)})}})}).ok());
        ASSERT_TRUE(commit(*as(sb), {SetW(path + "/messages/still", message(u.b))}).ok());
        const auto still = listener.next();
        ASSERT_TRUE(still && still->has_change()) << (still ? still->DebugString() : "none");
        // B's message reaches the query target only; target 2 watches first and is unchanged.
        EXPECT_EQ(still->change().target_id(), 1);
        EXPECT_EQ(describe(still->change()), "ADDED still");

        ASSERT_TRUE(commit(*as(c.by), c.end(path, u)).ok());
        // A deleted group is made again by B, without C.
        if (!get(*as(sb), path)) {
            ASSERT_TRUE(commit(*as(sb), {SetW(path, group(u.b, "Walkers"))}).ok());
        }
        // One commit that would touch both targets: a new message for the query and an edit of
        // first for the document target.
        ASSERT_TRUE(commit(*as(sb),
            {SetW(path + "/messages/after", message(u.b)),
                UpdateW(path + "/messages/first", {{{"text"}, S("edited")}})})
                        .ok());
        // C's own write, after B's: every earlier event of the stream has arrived with it.
        ASSERT_TRUE(commit(*as(sc), {SetW(note, {{"n", I(1)}})}).ok());
        std::map<int, int> refused;
        // Each error is counted per target. Any change other than target 3's is a failure, and
        // exactly one refusal each is expected for targets 1 and 2.
        while (true) {
            const auto event = listener.next();
            ASSERT_TRUE(event) << "the stream ended before C's own write arrived";
            if (event->has_error()) {
                EXPECT_EQ(event->error().code(), static_cast<int>(StatusCode::PERMISSION_DENIED))
                    << event->DebugString();
                ++refused[event->error().target_id()];
                continue;
            }
            if (event->change().target_id() == 3)
                break;
            ADD_FAILURE() << "a former member received " << event->DebugString();
        }
        EXPECT_EQ(refused, (std::map<int, int> {{1, 1}, {2, 1}}));
    }
}

} // namespace
