// quorvina-bench-group: one group chat of a large history, through the application's own
// GroupChatViewModel, as the group chat screen would use it. It stores the history, opens the
// chat, then sends messages one by one, and reports how long the first full list took, the time
// from send to the row, and the process's memory. With --members 1 the group has one member on
// an embedded server in the same process. With more, a quorvina-server child process serves the
// group over loopback TCP: every other member signs in as themselves, joins (the rules let
// nobody put another user into a group) and listens to the messages as the chat does, and each
// sent message's arrival at every other member is timed too.

#include "app/AppServices.h"
#include "bench/Clients.h"
#include "bench/EmbeddedSignIn.h"
#include "bench/ServerProcess.h"
#include "bench/Stats.h"
#include "chat/MessageListModel.h"
#include "groups/GroupChatViewModel.h"
#include "model/GroupChannel.h"
#include "model/Message.h"
#include "server/devsignin/DevSignIn.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace quorvina;
using bench::peakResidentMiB;
using bench::percentile;
using bench::residentMiB;
namespace v1 = ::quorvina::v1;
using Clock = std::chrono::steady_clock;

namespace {

// Every message the benchmark sends starts with this text followed by its number, for example "new
// message 17"; main builds the chat's text from it and sentIndex parses it back, so the two must
// stay in step. Stored history starts with "stored message", so it never matches.
const std::string kSentPrefix = "new message ";

// The index of a sent message that a change adds, or -1.
int sentIndex(const v1::ListenResponse &response)
{
    // Listen responses without a change carry no documents and so no sent message.
    if (!response.has_change())
        return -1;
    // One change can list several documents; the first added one whose text carries the prefix
    // decides the result, and modified or removed documents are skipped.
    for (const auto &change : response.change().changes()) {
        if (change.kind() != v1::DocumentChange::ADDED)
            continue;
        // A document without a "text" field, or with a non-string one, cannot be a sent message
        // and is passed over.
        const auto &fields = change.document().fields().fields();
        const auto it = fields.find("text");
        if (it == fields.end() || !it->second.has_string_value())
            continue;
        const std::string &text = it->second.string_value();
        // rfind with position 0 only looks at the start, so this is a prefix test; atoi reads the
        // digits after the prefix, so "new message 42" gives 42.
        if (text.rfind(kSentPrefix, 0) == 0)
            return std::atoi(text.c_str() + kSentPrefix.size());
    }
    // Nothing in this response was a sent message, so onEvent ignores it.
    return -1;
}

// The group's other members, each signed in as themselves with a Listen stream on the group's
// messages in the chat's order, and when each sent message reached each of them.
class OtherMembers {
public:
    // sentAt_ and arrivals_ get one slot per message to send, indexed by its number from 0 to sent
    // - 1, and latencies_ gets one list per other member, indexed like the listeners. These
    // vectors of atomics are sized here once and keep that size.
    OtherMembers(const bench::ServerProcess &server, int count, int sent)
        : server_(server), count_(count), sentAt_(size_t(sent)), arrivals_(size_t(sent)),
          latencies_(size_t(count))
    { }

    // Signs every member in and adds them to `group`, each by their own update. False after
    // printing what failed.
    bool join(const std::string &group)
    {
        // kConnections channels are opened once and shared by all members: member m uses
        // connection m % kConnections. One failed connect ends the whole join.
        for (int c = 0; c < kConnections; ++c) {
            channels_.push_back(bench::connect(server_.address()));
            if (!channels_.back()) {
                std::fprintf(stderr, "cannot connect to %s\n", server_.address().c_str());
                return false;
            }
            stubs_.push_back(v1::Documents::NewStub(channels_.back()));
        }
        for (int m = 0; m < count_; ++m) {
            const std::string name = "member" + std::to_string(m);
            std::string error;
            devsignin::AuthorizeRequest authorize;
            authorize.state = name;
            // Each member signs in through the server's development provider on their own share of
            // the connections; an empty access token means the sign-in failed, with the reason in
            // error.
            const auto member = devsignin::devSignIn(
                channel(m), server_.issuer(), {name + "@example.com", name, ""}, authorize, &error);
            if (member.accessToken.empty()) {
                std::fprintf(stderr, "sign-in of %s failed: %s\n", name.c_str(), error.c_str());
                return false;
            }
            // tokens_[m] belongs to member m; listen() later opens member m's stream with this
            // token.
            tokens_.push_back(member.accessToken);
            // The member adds their own uid to the group's members array by an array-union update,
            // committed under their own token, since nobody may add another user.
            v1::CommitRequest request;
            auto *write = request.add_writes();
            write->set_path(group);
            auto *update = write->mutable_update()->add_fields();
            update->mutable_field()->add_segments("members");
            update->mutable_value()->mutable_array_union()->add_values()->set_string_value(
                member.uid);
            grpc::ClientContext context;
            // A fresh context with a 30 s deadline and this member's token, so the server sees the
            // commit as made by the member who joins.
            bench::prepare(context, std::chrono::seconds(30), member.accessToken);
            v1::CommitResponse response;
            const grpc::Status status = stub(m).Commit(&context, request, &response);
            if (!status.ok()) {
                std::fprintf(stderr, "%s could not join: %s\n", name.c_str(),
                    status.error_message().c_str());
                return false;
            }
        }
        return true;
    }

    // Opens every member's listener on `messages`, a few at a time, each waiting for its whole
    // first result (the history) before the next wave starts. False on a time-out.
    bool listen(const std::string &messages)
    {
        // One target serves every listener: the whole messages collection, ordered by the Message
        // timestamp field as the chat orders it. With no limit, each first result is the full
        // stored history.
        v1::AddTarget target;
        target.set_target_id(1);
        auto *query = target.mutable_query();
        query->set_collection_path(messages);
        query->mutable_order_by()->mutable_field()->add_segments(
            model::Message::key(model::Message::CodingKeys::timestamp).data());
        // wave counts all listeners opened so far, not only this wave's: with count_ 999 and kWave
        // 25 the waits are for 25, 50, ... 975 and then 999, because initial_ keeps counting
        // across waves.
        for (int m = 0; m < count_; m += kWave) {
            const int wave = std::min(count_, m + kWave);
            for (int l = m; l < wave; ++l) {
                // The callback captures l, so onEvent appends each arrival to that member's
                // latency list and counts its history once.
                listeners_.push_back(std::make_unique<bench::ListenClient>(
                    stub(l), target,
                    [this, l](const v1::ListenResponse &response, Clock::time_point at) {
                        onEvent(l, response, at);
                    },
                    tokens_[size_t(l)]));
            }
            // Each wave gets two minutes. The loop polls with sleeps rather than running the event
            // loop, because the counts it waits for are changed by onEvent on the listener
            // threads.
            if (!waitUntil([&] { return initial_.load() >= wave; }, std::chrono::minutes(2))) {
                std::fprintf(
                    stderr, "only %d of %d members got the history\n", initial_.load(), wave);
                return false;
            }
        }
        return true;
    }

    // The send time is kept as steady-clock ticks in an atomic because onEvent reads it on the
    // listener threads; main calls this before sendMessage, so the time exists before any arrival
    // of that message.
    void markSent(int index)
    {
        sentAt_[size_t(index)].store(Clock::now().time_since_epoch().count());
    }
    // arrivals_ reaches count_ once every other member has seen message index.
    bool allArrived(int index) const { return arrivals_[size_t(index)].load() >= count_; }

    // Every member's latency of every message, in milliseconds.
    std::vector<double> allLatencies()
    {
        // onEvent may still append while this runs, so the lists are copied under the lock.
        std::lock_guard lock(mutex_);
        std::vector<double> all;
        for (const auto &member : latencies_)
            all.insert(all.end(), member.begin(), member.end());
        return all;
    }
    // Per message, the latency of the last member to get it.
    std::vector<double> lastLatencies()
    {
        // The copy is taken under the same lock that onEvent holds while raising these maxima.
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    // Eight connections carry all members' calls, and listeners are opened 25 at a time.
    static constexpr int kConnections = 8;
    static constexpr int kWave = 25;

    // Members 0, 8, 16 and so on share connection 0; the same modulo picks the stub.
    const std::shared_ptr<grpc::Channel> &channel(int member) const
    {
        return channels_[size_t(member % kConnections)];
    }
    v1::Documents::Stub &stub(int member) const { return *stubs_[size_t(member % kConnections)]; }

    // Runs on the listener threads, once per response of member's stream, with at the moment the
    // response arrived.
    void onEvent(int member, const v1::ListenResponse &response, Clock::time_point at)
    {
        if (!response.has_change())
            return;
        // The history can come in several initial responses; only the one with more() false ends
        // it, so each member adds exactly one to initial_. Initial responses never count as
        // arrivals.
        if (response.change().initial()) {
            if (!response.change().more())
                initial_.fetch_add(1);
            return;
        }
        // Changes that are not a sent message, or whose number is outside the messages this run
        // sends, are ignored; with sent 200, index 200 would be dropped.
        const int index = sentIndex(response);
        if (index < 0 || size_t(index) >= sentAt_.size())
            return;
        // The ticks go back into a time_point on the same steady clock, so the latency is a plain
        // difference of two readings.
        const Clock::time_point sent(Clock::duration(sentAt_[size_t(index)].load()));
        const double ms = std::chrono::duration<double, std::milli>(at - sent).count();
        {
            std::lock_guard lock(mutex_);
            latencies_[size_t(member)].push_back(ms);
            // last_ grows on demand; for example, if message 5 arrives while last_ holds 3
            // entries, it grows to 6 with zeros, and max then keeps the latest arrival among the
            // members.
            if (last_.size() <= size_t(index))
                last_.resize(size_t(index) + 1, 0.0);
            last_[size_t(index)] = std::max(last_[size_t(index)], ms);
        }
        // The main thread sleeps in its event loop; the last arrival wakes it.
        if (arrivals_[size_t(index)].fetch_add(1) + 1 == count_)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    }

    // Polls every 5 ms until done holds, or returns false once timeout has passed.
    static bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
    {
        const auto giveUp = Clock::now() + timeout;
        while (!done()) {
            if (Clock::now() > giveUp)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // A reference to main's server, which must outlive this object.
    const bench::ServerProcess &server_;
    const int count_;
    std::vector<std::shared_ptr<grpc::Channel>> channels_;
    std::vector<std::unique_ptr<v1::Documents::Stub>> stubs_;
    std::vector<std::string> tokens_;
    std::vector<std::unique_ptr<bench::ListenClient>> listeners_;
    // Members whose whole history has arrived; listen() waits on it.
    std::atomic<int> initial_ {0};
    // Per message number, its send time in steady-clock ticks, written by main and read by
    // onEvent.
    std::vector<std::atomic<Clock::rep>> sentAt_;
    // Per message number, how many other members have received it.
    std::vector<std::atomic<int>> arrivals_;
    // Guards latencies_ and last_, which onEvent writes and the accessors copy.
    std::mutex mutex_;
    std::vector<std::vector<double>> latencies_;
    std::vector<double> last_;
};

} // namespace

int main(int argc, char *argv[])
{
    bench::answerPingsWhileIdle();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The group chat with a long history."));
    parser.addHelpOption();
    const QCommandLineOption storedOption(QStringLiteral("stored"),
        QStringLiteral("messages stored before the chat opens (10000)"), QStringLiteral("n"),
        QStringLiteral("10000"));
    const QCommandLineOption sentOption(QStringLiteral("sent"),
        QStringLiteral("messages sent one by one once it is open (1000; 200 with other members)"),
        QStringLiteral("n"));
    const QCommandLineOption membersOption(QStringLiteral("members"),
        QStringLiteral("members of the group, the chat's user included (1000; 1 runs on an "
                       "embedded server)"),
        QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption serverOption(QStringLiteral("server"),
        QStringLiteral("the quorvina-server binary (the one of this build)"),
        QStringLiteral("path"), QStringLiteral(QUORVINA_SERVER_BINARY));
    parser.addOptions({storedOption, sentOption, membersOption, serverOption});
    parser.process(app);
    const int stored = parser.value(storedOption).toInt();
    // Values below 1 run as a single member on the embedded server.
    const int members = std::max(1, parser.value(membersOption).toInt());
    // Without --sent, 200 messages are sent with other members and 1000 alone; for example,
    // --members 50 alone gives 200.
    const int sent
        = parser.isSet(sentOption) ? parser.value(sentOption).toInt() : (members > 1 ? 200 : 1000);

    // The embedded server's data folder; the temporary directory goes away when dir is destroyed
    // at the end of main.
    QTemporaryDir dir;
    std::unique_ptr<bench::ServerProcess> server;
    std::unique_ptr<AppServices> services;
    QString uid;
    // One member runs everything in this process; more start a quorvina-server child process that
    // both the chat and the other members reach over loopback.
    if (members == 1) {
        services = std::make_unique<AppServices>(bench::embeddedOptions(dir.path()));
        uid = bench::restoreThenSignIn(*services, "bench-group@example.com");
    } else {
        std::string error;
        server = bench::ServerProcess::start(parser.value(serverOption).toStdString(), &error);
        if (!server) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        services = std::make_unique<AppServices>(bench::remoteOptions(server->address()));
        uid = bench::restoreThenSignIn(*services, "bench-group@example.com", server->issuer());
    }
    // restoreThenSignIn has already printed why the sign-in failed.
    if (uid.isEmpty())
        return 1;

    // The member's profile, which the chat reads for the sender's name.
    QObject context;
    // Stays empty until the callback answers, so a time-out and a failed write can be told apart.
    std::optional<bool> profiled;
    services->db()
        .collection(QStringLiteral("users"))
        .document(uid)
        .set({{QStringLiteral("uid"), uid}, {QStringLiteral("username"), QStringLiteral("bench")}},
            &context, [&profiled](const cloud::Error &e) { profiled = e.ok(); });
    // Both a time-out of waitFor's default 60 s and an error from the write end the run.
    if (!bench::waitFor([&profiled] { return profiled.has_value(); }) || !*profiled) {
        std::fprintf(stderr, "writing the profile failed\n");
        return 1;
    }

    // The group as the Groups tab creates it.
    model::GroupChannel group;
    group.name = QStringLiteral("Bench");
    group.operatorId = uid;
    group.members = {uid};
    group.roles = QMap<QString, QString> {{uid, QStringLiteral("Operator")}};
    group.mutedUsers = QMap<QString, QDateTime>();
    group.pendingRequests = QStringList();
    std::optional<bool> created;
    // The new document's id is read from add's result right away, so the messages path is known;
    // the callback only tells whether the group was stored.
    group.id = services->db()
                   .collection(QStringLiteral("groups"))
                   .add(group.encode(), &context,
                       [&created](const cloud::Error &e) { created = e.ok(); })
                   .id();
    if (!bench::waitFor([&created] { return created.has_value(); }) || !*created) {
        std::fprintf(stderr, "creating the group failed\n");
        return 1;
    }
    const QString messagesPath = QStringLiteral("groups/%1/messages").arg(*group.id);
    const auto messages = services->db().collection(messagesPath);

    QElapsedTimer timer;
    std::unique_ptr<OtherMembers> others;
    double joinSeconds = 0;
    // The other members join before the history is stored and start listening only after it, so
    // each listener's first result holds the whole stored history.
    if (members > 1) {
        timer.start();
        others = std::make_unique<OtherMembers>(*server, members - 1, sent);
        if (!others->join("groups/" + group.id->toStdString()))
            return 1;
        joinSeconds = double(timer.elapsed()) / 1000.0;
    }

    // The history, 500 messages a commit, a second apart and long ago.
    timer.restart();
    // Message j is stamped start + j seconds: with stored 10000 the first is 13600 s ago and the
    // last 3601 s ago, so all history precedes the messages sent later.
    const qint64 start = QDateTime::currentSecsSinceEpoch() - qint64(stored) - 3600;
    int committed = 0;
    int failed = 0;
    // All batches are issued without waiting for each other; the callbacks count the answers, and
    // failed counts those that went wrong.
    for (int i = 0; i < stored; i += 500) {
        auto batch = services->db().batch();
        for (int j = i; j < std::min(stored, i + 500); ++j) {
            model::Message m;
            m.chatRoomId = *group.id;
            m.senderId = uid; // the rules let nobody store as someone else
            m.text = QStringLiteral("stored message %1, a line of ordinary length to read").arg(j);
            m.timestamp = QDateTime::fromSecsSinceEpoch(start + j, Qt::UTC);
            batch.set(messages.document(), m.encode());
        }
        batch.commit(&context, [&committed, &failed](const cloud::Error &e) {
            ++committed;
            if (!e.ok())
                ++failed;
        });
    }
    // Rounds up: 10000 gives 20 commits and 10001 gives 21; with 0 stored the wait below succeeds
    // at once.
    const int batches = (stored + 499) / 500;
    // The history gets up to ten minutes, and a single failed batch ends the run.
    if (!bench::waitFor([&] { return committed == batches; }, 600000) || failed) {
        std::fprintf(stderr, "storing the history failed\n");
        return 1;
    }
    const double storeSeconds = double(timer.elapsed()) / 1000.0;

    double listenSeconds = 0;
    if (others) {
        timer.restart();
        if (!others->listen(messagesPath.toStdString()))
            return 1;
        listenSeconds = double(timer.elapsed()) / 1000.0;
    }
    // Memory with the history stored but the chat not yet open.
    const double rssBeforeOpen = residentMiB();

    timer.restart();
    // The timer runs from constructing the view model until its list holds every stored message.
    groups::GroupChatViewModel chat(*services, group);
    if (!bench::waitFor([&chat, stored] { return chat.messages()->count() == stored; })) {
        std::fprintf(stderr, "the chat never showed the history\n");
        return 1;
    }
    const double firstListMs = double(timer.nsecsElapsed()) / 1e6;
    // The profile read is timed from the same start as the list, so it includes the first list's
    // time; a time-out here is not treated as a failure.
    bench::waitFor([&chat] { return !chat.cachedUsers().isEmpty(); });
    const double senderMs = double(timer.nsecsElapsed()) / 1e6;
    const double rssOpen = residentMiB();

    std::vector<double> roundTripMs;
    roundTripMs.reserve(size_t(sent));
    for (int i = 0; i < sent; ++i) {
        // The chat's own row for the sent message raises this count by one, which ends the wait
        // below.
        const int before = chat.messages()->count();
        chat.setMessageText(QString::fromStdString(kSentPrefix) + QString::number(i));
        // The send time is stored before the timer restarts and before sendMessage, so member
        // latencies include the sending itself.
        if (others)
            others->markSent(i);
        timer.restart();
        chat.sendMessage();
        if (!bench::waitFor([&chat, before] { return chat.messages()->count() == before + 1; })) {
            std::fprintf(stderr, "message %d never came back\n", i);
            return 1;
        }
        roundTripMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Each message must reach every other member before the next one goes out, so sends never
        // overlap.
        if (others && !bench::waitFor([&others, i] { return others->allArrived(i); })) {
            std::fprintf(stderr, "message %d never reached every member\n", i);
            return 1;
        }
    }
    // An always-false wait runs the event loop for 500 ms before memory is read again.
    bench::waitFor([] { return false; }, 500);
    const double rssEnd = residentMiB();

    if (members == 1) {
        std::printf("group chat: %d stored messages, %d sent one by one (embedded server, one "
                    "member)\n",
            stored, sent);
    } else {
        std::printf("group chat: %d members, %d stored messages, %d sent one by one "
                    "(quorvina-server child process, loopback TCP)\n",
            members, stored, sent);
        std::printf("  other members signed in and joined  %.1f s\n", joinSeconds);
    }
    std::printf(
        "  storing the history        %.1f s (%d commits of up to 500)\n", storeSeconds, batches);
    if (others) {
        std::printf("  other members' listeners   %.1f s to open, each with the whole history\n",
            listenSeconds);
    }
    std::printf("  first full list            %.1f ms (open to %d rows)\n", firstListMs, stored);
    std::printf("  the sender's profile read  %.1f ms after opening\n", senderMs);
    std::printf("  send -> row shown          p50 %.2f ms, p99 %.2f ms\n",
        percentile(roundTripMs, 50), percentile(roundTripMs, 99));
    if (others) {
        const auto all = others->allLatencies();
        const auto last = others->lastLatencies();
        std::printf("  send -> each other member's listener  p50 %.2f ms, p99 %.2f ms, max "
                    "%.2f ms (%zu events)\n",
            percentile(all, 50), percentile(all, 99), percentile(all, 100), all.size());
        std::printf("  send -> the last of the %d members     p50 %.2f ms, p99 %.2f ms\n",
            members - 1, percentile(last, 50), percentile(last, 99));
    }
    std::printf("  resident memory            %.1f MiB stored, %.1f MiB open, %.1f MiB after "
                "sending; peak %.1f MiB%s\n",
        rssBeforeOpen, rssOpen, rssEnd, peakResidentMiB(),
        others ? " (this process, with the other members' streams)" : "");
    return 0;
}
