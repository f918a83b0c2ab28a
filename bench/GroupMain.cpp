// quorvina-bench-group: one group chat of a large history, through the application's own
// GroupChatViewModel and an embedded server, as the group chat screen would use them. It stores
// the history, opens the chat, then sends messages one by one, and reports how long the first
// full list took, the time from send to the row, and the process's memory. The embedded server
// has one signed-in session, so the group has one member: the rules let nobody put another
// user into a group.

#include "app/AppServices.h"
#include "bench/EmbeddedSignIn.h"
#include "bench/Stats.h"
#include "chat/MessageListModel.h"
#include "groups/GroupChatViewModel.h"
#include "model/GroupChannel.h"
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

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The group chat with a long history."));
    parser.addHelpOption();
    const QCommandLineOption storedOption(QStringLiteral("stored"),
        QStringLiteral("messages stored before the chat opens (10000)"), QStringLiteral("n"),
        QStringLiteral("10000"));
    const QCommandLineOption sentOption(QStringLiteral("sent"),
        QStringLiteral("messages sent one by one once it is open (1000)"), QStringLiteral("n"),
        QStringLiteral("1000"));
    parser.addOption(storedOption);
    parser.addOption(sentOption);
    parser.process(app);
    const int stored = parser.value(storedOption).toInt();
    const int sent = parser.value(sentOption).toInt();

    QTemporaryDir dir;
    AppServices services(bench::embeddedOptions(dir.path()));
    const QString uid = bench::restoreThenSignIn(services, "bench-group@example.com");
    if (uid.isEmpty())
        return 1;

    // The member's profile, which the chat reads for the sender's name.
    QObject context;
    std::optional<bool> profiled;
    services.db()
        .collection(QStringLiteral("users"))
        .document(uid)
        .set({{QStringLiteral("uid"), uid}, {QStringLiteral("username"), QStringLiteral("bench")}},
            &context, [&profiled](const cloud::Error &e) { profiled = e.ok(); });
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
    group.id = services.db()
                   .collection(QStringLiteral("groups"))
                   .add(group.encode(), &context,
                       [&created](const cloud::Error &e) { created = e.ok(); })
                   .id();
    if (!bench::waitFor([&created] { return created.has_value(); }) || !*created) {
        std::fprintf(stderr, "creating the group failed\n");
        return 1;
    }
    const auto messages
        = services.db().collection(QStringLiteral("groups/%1/messages").arg(*group.id));

    // The history, 500 messages a commit, a second apart and long ago.
    QElapsedTimer timer;
    timer.start();
    const qint64 start = QDateTime::currentSecsSinceEpoch() - qint64(stored) - 3600;
    int committed = 0;
    int failed = 0;
    for (int i = 0; i < stored; i += 500) {
        auto batch = services.db().batch();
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
    const int batches = (stored + 499) / 500;
    if (!bench::waitFor([&] { return committed == batches; }, 600000) || failed) {
        std::fprintf(stderr, "storing the history failed\n");
        return 1;
    }
    const double storeSeconds = double(timer.elapsed()) / 1000.0;
    const double rssBeforeOpen = residentMiB();

    timer.restart();
    groups::GroupChatViewModel chat(services, group);
    if (!bench::waitFor([&chat, stored] { return chat.messages()->count() == stored; })) {
        std::fprintf(stderr, "the chat never showed the history\n");
        return 1;
    }
    const double firstListMs = double(timer.nsecsElapsed()) / 1e6;
    bench::waitFor([&chat] { return !chat.cachedUsers().isEmpty(); });
    const double senderMs = double(timer.nsecsElapsed()) / 1e6;
    const double rssOpen = residentMiB();

    std::vector<double> roundTripMs;
    roundTripMs.reserve(size_t(sent));
    for (int i = 0; i < sent; ++i) {
        const int before = chat.messages()->count();
        chat.setMessageText(QStringLiteral("new message %1").arg(i));
        timer.restart();
        chat.sendMessage();
        if (!bench::waitFor([&chat, before] { return chat.messages()->count() == before + 1; })) {
            std::fprintf(stderr, "message %d never came back\n", i);
            return 1;
        }
        roundTripMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    bench::waitFor([] { return false; }, 500);
    const double rssEnd = residentMiB();

    std::printf(
        "group chat: %d stored messages, %d sent one by one (embedded server, one member)\n",
        stored, sent);
    std::printf(
        "  storing the history        %.1f s (%d commits of up to 500)\n", storeSeconds, batches);
    std::printf("  first full list            %.1f ms (open to %d rows)\n", firstListMs, stored);
    std::printf("  the sender's profile read  %.1f ms after opening\n", senderMs);
    std::printf("  send -> row shown          p50 %.2f ms, p99 %.2f ms\n",
        percentile(roundTripMs, 50), percentile(roundTripMs, 99));
    std::printf("  resident memory            %.1f MiB stored, %.1f MiB open, %.1f MiB after "
                "sending; peak %.1f MiB\n",
        rssBeforeOpen, rssOpen, rssEnd, peakResidentMiB());
    return 0;
}
