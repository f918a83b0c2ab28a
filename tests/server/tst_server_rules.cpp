// The access rules through the real server: three signed-in users A, B and C write, read, query
// and listen to each other's documents and presence paths; every refusal is PERMISSION_DENIED
// and commits nothing.

#include "presence.grpc.pb.h"
#include "ServerFixture.h"

#include <functional>

using namespace quorvina::testing;
using grpc::StatusCode;

namespace {

struct Users {
    std::string a, b, c;
};

class Rules : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (auto [session, email] :
            {std::pair {&sa, "a@example.com"}, {&sb, "b@example.com"}, {&sc, "c@example.com"}})
            *session = server.signIn(email);
        u = {sa.account().uid(), sb.account().uid(), sc.account().uid()};
        for (const auto *s : {&sa, &sb, &sc})
            ASSERT_TRUE(commit(*as(*s),
                {SetW("users/" + s->account().uid(),
                    {{"uid", S(s->account().uid())}, {"username", S("someone")}})})
                            .ok());
        ASSERT_TRUE(commit(*as(sa), {SetW(chat(u.a, u.b) + "/messages/fromA", message(u.a))}).ok());
        ASSERT_TRUE(commit(*as(sb),
            {SetW(chat(u.a, u.b) + "/messages/fromB", message(u.b)),
                SetW(chat(u.a, u.b) + "/messages/fromB2", message(u.b))})
                        .ok());
        ASSERT_TRUE(commit(*as(sb), {SetW(chat(u.b, u.c) + "/messages/m1", message(u.b))}).ok());
        ASSERT_TRUE(commit(*as(sb), {SetW("groups/g1/messages/fromB", message(u.b))}).ok());
    }

    std::unique_ptr<v1::Documents::Stub> as(const v1::Session &session)
    {
        return v1::Documents::NewStub(server.channelWith(session.access_token()));
    }
    static std::string chat(const std::string &x, const std::string &y)
    {
        return "private_chats/" + x + "_" + y;
    }
    static Fields message(const std::string &sender)
    {
        return {{"chatRoomId", S("room")}, {"text", S("hello")}, {"senderId", S(sender)},
            {"timestamp", Ts(1)}};
    }
    // The commit version, as any reader sees it.
    std::uint64_t version()
    {
        v1::GetRequest request;
        request.set_path("users/" + u.a);
        v1::GetResponse response;
        EXPECT_TRUE(as(sa)->Get(deadline().get(), request, &response).ok());
        return response.read_version();
    }

    RunningServer server {Transport::InProcess};
    v1::Session sa, sb, sc;
    Users u;
};

TEST_F(Rules, writes)
{
    struct Case {
        const char *name;
        std::function<std::vector<v1::Write>(const Users &)> writes; // all by A
        StatusCode code;
    };
    const Case cases[] = {
        // Own profile: anything.
        {"set own user",
            [](const Users &u) {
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
                return std::vector {
                    UpdateW("users/" + u.a, {{{"friends"}, Union({S(u.b), S(u.c)})}})};
            },
            StatusCode::OK},
        // Another's profile: only A's own uid in friends and friendRequests.
        {"send a friend request",
            [](const Users &u) {
                return std::vector {
                    UpdateW("users/" + u.b, {{{"friendRequests"}, Union({S(u.a)})}})};
            },
            StatusCode::OK},
        {"unfriend from the other side",
            [](const Users &u) {
                return std::vector {UpdateW("users/" + u.b, {{{"friends"}, Remove({S(u.a)})}})};
            },
            StatusCode::OK},
        {"accept a friend request (batch)",
            [](const Users &u) {
                return std::vector {
                    UpdateW("users/" + u.a,
                        {{{"friends"}, Union({S(u.b)})}, {{"friendRequests"}, Remove({S(u.b)})}}),
                    UpdateW("users/" + u.b, {{{"friends"}, Union({S(u.a)})}})};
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
                return std::vector {SetW("users/" + u.b, {{"uid", S(u.b)}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"merge own uid into another's friends",
            [](const Users &u) {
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
                return std::vector {UpdateW("users/" + u.b, {{{"friends"}, Union({S(u.c)})}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"union of own uid and another",
            [](const Users &u) {
                return std::vector {
                    UpdateW("users/" + u.b, {{{"friends"}, Union({S(u.a), S(u.c)})}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"replace another's friends",
            [](const Users &u) {
                return std::vector {UpdateW("users/" + u.b, {{{"friends"}, Arr({S(u.a)})}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"own uid into another list",
            [](const Users &u) {
                return std::vector {UpdateW("users/" + u.b, {{{"roles"}, Union({S(u.a)})}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"friend request plus a name",
            [](const Users &u) {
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
                return std::vector {SetW("users/" + u.a, {{"uid", S(u.a)}, {"bio", S("changed")}}),
                    UpdateW("users/" + u.b, {{{"username"}, S("x")}})};
            },
            StatusCode::PERMISSION_DENIED},
        // Private chats: only the two participants, messages as oneself.
        {"send in own chat",
            [](const Users &u) {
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
                return std::vector {DeleteW(chat(u.a, u.b) + "/messages/fromB2")};
            },
            StatusCode::OK},
        {"edit own message",
            [](const Users &u) {
                return std::vector {
                    UpdateW(chat(u.a, u.b) + "/messages/fromA", {{{"text"}, S("edited")}})};
            },
            StatusCode::OK},
        {"send as the other",
            [](const Users &u) {
                return std::vector {SetW(chat(u.a, u.b) + "/messages/new", message(u.b))};
            },
            StatusCode::PERMISSION_DENIED},
        {"send without a sender",
            [](const Users &u) {
                return std::vector {SetW(chat(u.a, u.b) + "/messages/new", {{"text", S("hi")}})};
            },
            StatusCode::PERMISSION_DENIED},
        {"merge a new message as the other",
            [](const Users &u) {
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
                return std::vector {SetW(chat(u.a, u.b) + "/messages/fromB", message(u.a))};
            },
            StatusCode::PERMISSION_DENIED},
        {"hand own message to the other",
            [](const Users &u) {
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
                return std::vector {SetW("private_chats/_" + u.a + "/messages/new", message(u.a))};
            },
            StatusCode::PERMISSION_DENIED},
        // Groups: open to the signed-in for now, messages as oneself.
        {"create a group",
            [](const Users &u) {
                return std::vector {SetW("groups/g2", {{"operatorId", S(u.a)}})};
            },
            StatusCode::OK},
        {"join a group",
            [](const Users &u) {
                return std::vector {UpdateW("groups/g2", {{{"members"}, Union({S(u.a)})}})};
            },
            StatusCode::OK},
        {"send in a group",
            [](const Users &u) {
                return std::vector {SetW("groups/g1/messages/new", message(u.a))};
            },
            StatusCode::OK},
        {"delete another's group message",
            [](const Users &) { return std::vector {DeleteW("groups/g1/messages/fromB")}; },
            StatusCode::OK},
        {"send in a group as another",
            [](const Users &u) {
                return std::vector {SetW("groups/g1/messages/new2", message(u.b))};
            },
            StatusCode::PERMISSION_DENIED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t before = version();
        const grpc::Status status = commit(*as(sa), c.writes(u));
        EXPECT_EQ(status.error_code(), c.code) << status.error_message();
        if (c.code == StatusCode::PERMISSION_DENIED) {
            EXPECT_EQ(status.error_message().rfind("permission denied: ", 0), 0u)
                << status.error_message();
            EXPECT_EQ(version(), before) << "a refused commit changed something";
        }
    }
    // The refused batch left A's own document as it was.
    const auto own = get(*as(sa), "users/" + u.a);
    ASSERT_TRUE(own);
    EXPECT_TRUE(sameFields(own->fields(),
        MapOf({{"uid", S(u.a)}, {"bio", S("hi")}, {"friends", Arr({S(u.b), S(u.c)})},
            {"friendRequests", Arr({})}})))
        << own->DebugString();
}

TEST_F(Rules, readsQueriesAndListeners)
{
    struct Case {
        const char *name;
        std::string path;
        bool query; // a collection
        StatusCode code;
    };
    const Case cases[] = {
        {"another user", "users/" + u.b, false, StatusCode::OK},
        {"all users", "users", true, StatusCode::OK},
        {"own chat's message", chat(u.a, u.b) + "/messages/fromB", false, StatusCode::OK},
        {"own chat", chat(u.a, u.b) + "/messages", true, StatusCode::OK},
        {"a group's messages", "groups/g1/messages", true, StatusCode::OK},
        {"a message of B and C", chat(u.b, u.c) + "/messages/m1", false,
            StatusCode::PERMISSION_DENIED},
        {"the chat of B and C", chat(u.b, u.c) + "/messages", true, StatusCode::PERMISSION_DENIED},
        {"every private chat", "private_chats", true, StatusCode::PERMISSION_DENIED},
        {"another's subcollection", "users/" + u.b + "/private", true,
            StatusCode::PERMISSION_DENIED},
    };
    auto stub = as(sa);
    Listener listener(*stub);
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
    bool arrived = false;
    while (auto event = listener.next(std::chrono::seconds(5))) {
        if (event->has_change() && describe(event->change()) == "ADDED later") {
            arrived = true;
            break;
        }
    }
    EXPECT_TRUE(arrived);
}

// A presence stream of one user.
class Presence {
public:
    explicit Presence(std::shared_ptr<grpc::Channel> channel)
        : stub_(v1::Presence::NewStub(std::move(channel)))
    {
        context_.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
        stream_ = stub_->Connect(&context_);
        v1::PresenceEvent event;
        EXPECT_TRUE(stream_->Read(&event) && event.connected());
    }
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
    };
    Presence presence(server.channelWith(sa.access_token()));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(presence.send(c.request(u)), c.code);
    }
}

} // namespace
