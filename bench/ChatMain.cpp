// quorvina-bench-chat: one private chat of a large history, through the application's own view
// model and an embedded server, as the chat screen would use them. It stores the history,
// opens the chat, then sends messages one by one, and reports how long the first full list took,
// the model work per new message (MessageListModel::apply of one listener event), the time from
// send to the row, and the process's memory.

#include "app/AppServices.h"
#include "bench/EmbeddedSignIn.h"
#include "bench/Stats.h"
#include "chat/ChatRules.h"
#include "chat/MessageListModel.h"
#include "chat/PrivateChatViewModel.h"
#include "model/Message.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace quorvina;
using bench::peakResidentMiB;
using bench::percentile;
using bench::residentMiB;

// Returns 1 when sign-in, storing the history, opening the chat or any send does not complete, and
// 0 after printing the report.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The private chat with a long history."));
    parser.addHelpOption();
    const QCommandLineOption storedOption(QStringLiteral("stored"),
        QStringLiteral("messages stored before the chat opens (10000)"), QStringLiteral("n"),
        QStringLiteral("10000"));
    const QCommandLineOption sentOption(QStringLiteral("sent"),
        QStringLiteral("messages sent one by one once it is open (1000)"), QStringLiteral("n"),
        QStringLiteral("1000"));
    const QCommandLineOption aloneOption(QStringLiteral("alone"),
        QStringLiteral("the view model alone: no second model timing apply(), so the memory "
                       "figures are the chat's own"));
    parser.addOption(storedOption);
    parser.addOption(sentOption);
    parser.addOption(aloneOption);
    parser.process(app);
    const bool alone = parser.isSet(aloneOption);
    // Text that is not a number reads as 0. With 0 stored, no batch is committed and the chat must
    // open with no rows.
    const int stored = parser.value(storedOption).toInt();
    const int sent = parser.value(sentOption).toInt();

    QTemporaryDir dir;
    AppServices services(bench::embeddedOptions(dir.path()));
    const QString uid = bench::restoreThenSignIn(services, "bench-chat@example.com");
    if (uid.isEmpty())
        return 1;

    model::AppUser friendUser;
    friendUser.uid = QStringLiteral("benchfriend");
    friendUser.id = friendUser.uid;
    friendUser.username = QStringLiteral("friend");
    // The history goes under the room id built from both uids. The view model for this friend must
    // show that same room, or the wait for its rows times out.
    const QString chatId = chat::chatRoomId(uid, friendUser.uid);
    const auto messages
        = services.db().collection(QStringLiteral("private_chats/%1/messages").arg(chatId));

    // The history, 500 messages a commit, a second apart and long ago.
    QElapsedTimer timer;
    timer.start();
    // Timestamps run from start to start + stored − 1. With 10000 stored, the last one falls 3601
    // s before now, so the history ends more than an hour before the run began.
    const qint64 start = QDateTime::currentSecsSinceEpoch() - qint64(stored) - 3600;
    int committed = 0;
    int failed = 0;
    QObject context;
    for (int i = 0; i < stored; i += 500) {
        auto batch = services.db().batch();
        for (int j = i; j < std::min(stored, i + 500); ++j) {
            model::Message m;
            m.chatRoomId = chatId;
            m.senderId = uid; // the rules let nobody store as someone else
            m.text = QStringLiteral("stored message %1, a line of ordinary length to read").arg(j);
            m.timestamp = QDateTime::fromSecsSinceEpoch(start + j, Qt::UTC);
            batch.set(messages.document(), m.encode());
        }
        // Each commit's callback counts it whether or not it failed. The wait below therefore ends
        // once every batch has answered, and any error is then reported once.
        batch.commit(&context, [&committed, &failed](const cloud::Error &e) {
            ++committed;
            if (!e.ok())
                ++failed;
        });
    }
    // The number of batches, rounded up: 10000 stored gives 20 commits and 10001 gives 21.
    const int batches = (stored + 499) / 500;
    // Allows 600000 ms, ten minutes, for every commit to answer.
    if (!bench::waitFor([&] { return committed == batches; }, 600000) || failed) {
        std::fprintf(stderr, "storing the history failed\n");
        return 1;
    }
    const double storeSeconds = double(timer.elapsed()) / 1000.0;
    const double rssBeforeOpen = residentMiB();

    // The same query read once, for what the server and the transfer take without a
    // listener's bookkeeping.
    timer.restart();
    std::optional<int> got;
    messages.orderBy(QStringLiteral("timestamp"))
        .get(&context, [&got](const cloud::Result<cloud::QuerySnapshot> &r) {
            // A failed read stores -1 so the wait below still ends. The wait's result is not
            // checked, so a read that never answers prints as 0 documents.
            got = r.ok() ? r->size() : -1;
        });
    bench::waitFor([&got] { return got.has_value(); });
    const double getMs = double(timer.nsecsElapsed()) / 1e6;

    // Beside the screen's view model, a bare model on the same query, so that one event's
    // apply() can be timed alone.
    chat::MessageListModel bare;
    std::vector<double> applyMs;
    double firstApplyMs = 0;
    int events = 0;
    // The first event carries the whole history and is kept apart as firstApplyMs. Each later
    // event goes to applyMs. Failed events are neither applied nor counted.
    const auto timedApply = [&](const cloud::Result<cloud::QuerySnapshot> &r) {
        if (!r.ok())
            return;
        QElapsedTimer t;
        t.start();
        bare.apply(*r);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (events++ == 0)
            firstApplyMs = ms;
        else
            applyMs.push_back(ms);
    };
    cloud::ListenerRegistration registration;
    if (!alone)
        registration = messages.orderBy(QStringLiteral("timestamp"))
                           .addSnapshotListener(&context, timedApply);

    // The timer starts before the view model is built, so the first-list time covers its
    // construction and everything until it shows every stored row.
    timer.restart();
    chat::PrivateChatViewModel chat(services, friendUser);
    if (!bench::waitFor([&chat, stored] { return chat.messages()->count() == stored; })) {
        std::fprintf(stderr, "the chat never showed the history\n");
        return 1;
    }
    const double firstListMs = double(timer.nsecsElapsed()) / 1e6;
    // Waiting for the bare model too means the open-memory figure includes both models' full
    // lists.
    if (!alone)
        bench::waitFor([&bare, stored] { return bare.count() == stored; });
    const double rssOpen = residentMiB();

    std::vector<double> roundTripMs;
    roundTripMs.reserve(size_t(sent));
    for (int i = 0; i < sent; ++i) {
        const int before = chat.messages()->count();
        chat.setMessageText(QStringLiteral("new message %1").arg(i));
        // The timer restarts after the text is set, so only the send and the wait for the row are
        // timed.
        timer.restart();
        chat.sendMessage();
        // A row count one higher is taken as the sent message being shown. The wait's default
        // time-out ends the run.
        if (!bench::waitFor([&chat, before] { return chat.messages()->count() == before + 1; })) {
            std::fprintf(stderr, "message %d never came back\n", i);
            return 1;
        }
        roundTripMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // Lets the bare model apply the sent messages before its timings are read. This wait's result
    // is not checked.
    if (!alone)
        bench::waitFor([&bare, stored, sent] { return bare.count() == stored + sent; });
    // Idle a moment, so what is left over settles.
    bench::waitFor([] { return false; }, 500);
    const double rssEnd = residentMiB();

    std::printf("private chat: %d stored messages, %d sent one by one (embedded server, %s)\n",
        stored, sent, alone ? "view model alone" : "with a second model timing apply()");
    std::printf(
        "  storing the history        %.1f s (%d commits of up to 500)\n", storeSeconds, batches);
    std::printf("  the same query read once   %.1f ms (%d documents)\n", getMs, got.value_or(0));
    std::printf("  first full list            %.1f ms (open to %d rows)\n", firstListMs, stored);
    if (!alone)
        std::printf("  first event's apply()      %.1f ms\n", firstApplyMs);
    // The 100th percentile is printed as the maximum.
    if (!alone)
        std::printf(
            "  apply() of one new message p50 %.4f ms, p99 %.4f ms, max %.4f ms (%zu events)\n",
            percentile(applyMs, 50), percentile(applyMs, 99), percentile(applyMs, 100),
            applyMs.size());
    std::printf("  send -> row shown          p50 %.2f ms, p99 %.2f ms\n",
        percentile(roundTripMs, 50), percentile(roundTripMs, 99));
    std::printf("  resident memory            %.1f MiB stored, %.1f MiB open, %.1f MiB after "
                "sending; peak %.1f MiB\n",
        rssBeforeOpen, rssOpen, rssEnd, peakResidentMiB());
    return 0;
}
