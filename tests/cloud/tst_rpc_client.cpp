// The client's completion-queue layer against the real server over TCP: when the reactions of a
// stream run, that its end comes once and last, and that a unary call always answers.

#include "CloudFixture.h"
#include "documents.grpc.pb.h"
#include "platform/rpc/ClientCalls.h"
#include "QuorvinaTest.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace quorvina;
using quorvina::cloud::test::Backends;
using quorvina::cloud::test::SignedIn;
namespace v1 = ::quorvina::v1;

namespace {

// Returns the calling thread's pthread name, used to check which thread ran a reaction; the buffer
// starts zeroed, so a failed call yields an empty name.
std::string threadName()
{
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// What a stream's reactions saw; outlives the stream, which deletes itself at its end.
struct Log {
    // Guards all three fields below, because reactions write them on the queue's thread while the
    // test thread reads them.
    std::mutex mutex;
    QStringList events;
    grpc::StatusCode code = grpc::StatusCode::OK;
    std::string doneThread;

    void add(const QString &event)
    {
        std::lock_guard lock(mutex);
        events << event;
    }
    QStringList snapshot()
    {
        std::lock_guard lock(mutex);
        return events;
    }
};

// A bidirectional listen stream whose reactions only log. The test drives reads, writes, holds and
// the start from outside, and OnDone ends the object's life.
class Stream final : public rpc::ClientBidiReactor<v1::ListenRequest, v1::ListenResponse> {
public:
    // The token goes into the authorization header, and the call is bound to the queue before any
    // read or write is queued.
    Stream(std::shared_ptr<Log> log, v1::Documents::Stub &stub, rpc::ClientQueue &queue,
        const std::string &token)
        : log_(std::move(log))
    {
        context.AddMetadata("authorization", "Bearer " + token);
        Bind(stub.PrepareAsyncListen(&context, queue.cq()), &queue);
    }

    void read() { StartRead(&response_); }
    // Each call adds a target with a fresh id, 1 for the first write and 2 for the second, reusing
    // one request message; the test writes again only after "written" has been logged.
    void write(const std::string &path)
    {
        request_.mutable_add_target()->set_target_id(++targets_);
        request_.mutable_add_target()->set_document_path(path);
        StartWrite(&request_);
    }
    using ClientBidiReactor::AddHold;
    using ClientBidiReactor::RemoveHold;
    using ClientBidiReactor::StartCall;

    grpc::ClientContext context;

private:
    void OnReadDone(bool ok) override
    {
        log_->add(ok ? QStringLiteral("read") : QStringLiteral("read failed"));
        // Reads go on from inside the reaction until the stream ends.
        if (ok)
            StartRead(&response_);
    }
    void OnWriteDone(bool ok) override
    {
        log_->add(ok ? QStringLiteral("written") : QStringLiteral("write failed"));
    }
    // Records the code, the thread and the final event under one lock, so a reader never sees
    // "done" without the status beside it.
    void OnDone(const grpc::Status &status) override
    {
        {
            std::lock_guard lock(log_->mutex);
            log_->code = status.error_code();
            log_->doneThread = threadName();
            log_->events << QStringLiteral("done");
        }
        delete this; // allowed: nothing touches the reactor afterwards
    }

    std::shared_ptr<Log> log_;
    v1::ListenResponse response_;
    v1::ListenRequest request_;
    int targets_ = 0;
};

} // namespace

// Uses one backend and one signed-in user for the whole test case, and a fresh completion queue
// for each test function.
class RpcClientTest : public QObject {
    Q_OBJECT

    Backends backends;
    std::unique_ptr<cloud::DocumentDatabase> database_;
    std::unique_ptr<SignedIn> user_;
    std::shared_ptr<grpc::Channel> channel_;
    std::unique_ptr<v1::Documents::Stub> stub_;
    std::unique_ptr<rpc::ClientQueue> queue_;

    // The signed-in user's access token, sent as a bearer token on each call.
    std::string token() const { return user_->auth().accessToken().toStdString(); }
    // A note path under the user's own id, such as users/<uid>/notes/n.
    std::string document() const
    {
        return QStringLiteral("users/%1/notes/n").arg(user_->uid()).toStdString();
    }

    // Polls the log for up to ten seconds until the event appears.
    static bool waitFor(const std::shared_ptr<Log> &log, const QString &event)
    {
        return QTest::qWaitFor([&] { return log->snapshot().contains(event); }, 10000);
    }

private slots:
    // Order matters here. The backend starts before the database and the sign-in that use its TCP
    // address, and the raw channel and stub reach that same address without TLS.
    void initTestCase()
    {
        QVERIFY(backends.start());
        database_ = std::make_unique<cloud::DocumentDatabase>(
            cloud::DatabaseOptions::remote(backends.tcpAddress()));
        user_ = std::make_unique<SignedIn>(*database_, backends.tcpIssuer(), "rpc@example.com");
        QVERIFY2(user_->problem().isEmpty(), qPrintable(user_->problem()));
        channel_ = grpc::CreateChannel(
            backends.tcpAddress().toStdString(), grpc::InsecureChannelCredentials());
        stub_ = v1::Documents::NewStub(channel_);
    }
    void init() { queue_ = std::make_unique<rpc::ClientQueue>(); }
    // Every call has ended by now: the queue drains and its thread joins.
    void cleanup() { queue_.reset(); }
    // Tears down in reverse order, so the stub and channel let go of the server before the backend
    // stops.
    void cleanupTestCase()
    {
        stub_.reset();
        channel_.reset();
        user_.reset();
        database_.reset();
        backends.stop();
    }

    void cancelWithReadAndWritePending_data()
    {
        QTest::addColumn<bool>("afterFirstEvent");
        QTest::addColumn<bool>("fromOtherThread");
        QTest::newRow("before the call has started") << false << false;
        QTest::newRow("after the first event") << true << false;
        QTest::newRow("after the first event, another thread") << true << true;
    }

    // Cancels a stream with a read and a write pending. The end must arrive once, last, with
    // CANCELLED and on the queue's thread, whichever thread cancelled.
    void cancelWithReadAndWritePending()
    {
        QFETCH(bool, afterFirstEvent);
        QFETCH(bool, fromOtherThread);
        auto log = std::make_shared<Log>();
        auto *stream = new Stream(log, *stub_, *queue_, token());
        // Both before the start: a write must wait for it, a read need not.
        stream->read();
        stream->write(document());
        // The hold keeps OnDone, and with it the delete, from running while the test may still
        // touch the stream after the first events.
        stream->AddHold(); // the test starts a second write from outside
        stream->StartCall();
        if (afterFirstEvent) {
            QVERIFY(waitFor(log, "written"));
            QVERIFY(waitFor(log, "read")); // the target's first event
            stream->write(document() + "2"); // pending with the next read
        }
        if (fromOtherThread)
            std::thread([stream] { stream->context.TryCancel(); }).join();
        else
            stream->context.TryCancel();
        // Releasing the hold is what lets the end come; without it, waiting for done would time
        // out.
        stream->RemoveHold();
        QVERIFY(waitFor(log, "done"));
        QTest::qWait(50); // nothing may follow
        const QStringList events = log->snapshot();
        QCOMPARE(events.count("done"), 1);
        QCOMPARE(events.last(), QStringLiteral("done"));
        QVERIFY2(events.contains("read failed"), qPrintable(events.join(", ")));
        const int writes = events.count("written") + events.count("write failed");
        // One write was queued before the start, plus a second one when the test waited for the
        // first event.
        QCOMPARE(writes, afterFirstEvent ? 2 : 1);
        QCOMPARE(log->code, grpc::StatusCode::CANCELLED);
        QCOMPARE(log->doneThread, std::string("quorvina-rpc-c"));
    }

    // A failed read alone does not end a held stream: done stays away for 100 ms after cancelling
    // and only comes once the hold is removed.
    void holdKeepsTheEndAway()
    {
        auto log = std::make_shared<Log>();
        auto *stream = new Stream(log, *stub_, *queue_, token());
        stream->AddHold();
        stream->read();
        stream->StartCall();
        stream->context.TryCancel();
        QVERIFY(waitFor(log, "read failed"));
        QTest::qWait(100);
        QVERIFY2(!log->snapshot().contains("done"), qPrintable(log->snapshot().join(", ")));
        // Released elsewhere, the end still comes on the queue's thread.
        std::thread([stream] { stream->RemoveHold(); }).join();
        QVERIFY(waitFor(log, "done"));
        QCOMPARE(log->snapshot(), QStringList({"read failed", "done"}));
        QCOMPARE(log->doneThread, std::string("quorvina-rpc-c"));
    }

    // With no hold and no write, the server's refusal of the token fails the pending read and then
    // ends the stream with UNAUTHENTICATED.
    void serverEndsAStreamItRefuses()
    {
        auto log = std::make_shared<Log>();
        auto *stream = new Stream(log, *stub_, *queue_, "not a token");
        stream->read();
        stream->StartCall();
        QVERIFY(waitFor(log, "done"));
        QCOMPARE(log->snapshot(), QStringList({"read failed", "done"}));
        QCOMPARE(log->code, grpc::StatusCode::UNAUTHENTICATED);
    }

    void unaryAlwaysAnswers_data()
    {
        // how selects the case: 0 answers normally, 1 cancels before the start, 2 sets a deadline
        // one second in the past, and 3 sends a token the server refuses.
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("code");
        QTest::newRow("answered") << 0 << int(grpc::StatusCode::OK);
        QTest::newRow("cancelled first") << 1 << int(grpc::StatusCode::CANCELLED);
        QTest::newRow("deadline passed") << 2 << int(grpc::StatusCode::DEADLINE_EXCEEDED);
        QTest::newRow("refused") << 3 << int(grpc::StatusCode::UNAUTHENTICATED);
    }

    void unaryAlwaysAnswers()
    {
        QFETCH(int, how);
        QFETCH(int, code);
        grpc::ClientContext context;
        context.AddMetadata("authorization", "Bearer " + (how == 3 ? "nonsense" : token()));
        if (how == 1)
            context.TryCancel();
        if (how == 2)
            context.set_deadline(std::chrono::system_clock::now() - std::chrono::seconds(1));
        v1::GetRequest request;
        request.set_path(document());
        v1::GetResponse response;
        std::mutex mutex;
        std::optional<grpc::StatusCode> answer;
        std::string thread;
        // The callback writes into locals of this function, so the wait below keeps the test in
        // this scope until answer is set.
        rpc::startUnary(stub_->PrepareAsyncGet(&context, request, queue_->cq()), &response,
            [&](grpc::Status status) {
                std::lock_guard lock(mutex);
                answer = status.error_code();
                thread = threadName();
            });
        QVERIFY(QTest::qWaitFor([&] {
            std::lock_guard lock(mutex);
            return answer.has_value();
        }));
        QCOMPARE(int(*answer), code);
        // Every outcome, including the cancelled and expired ones, is delivered on the queue's
        // thread.
        QCOMPARE(thread, std::string("quorvina-rpc-c"));
    }
};

QUORVINA_TEST_MAIN(RpcClientTest)
#include "tst_rpc_client.moc"
