// quorvina-bench-search: the friend search's prefix query over a million users, through the
// application's client API and an embedded server, as the add-friend screen sends it. The query
// is the one SearchFriendsViewModel builds; each is timed from get() to its callback on the
// main thread.

#include "app/AppServices.h"
#include "bench/EmbeddedSignIn.h"
#include "bench/Stats.h"
#include "bench/Usernames.h"
#include "friends/SearchFriendsViewModel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace quorvina;

namespace {

// The users as the load tool stores them, a few commits in flight at a time.
bool loadUsers(AppServices &services, const cloud::CollectionReference &people, int users)
{
    // Users are written in batches of 5000 documents with at most 4 commits outstanding, so
    // 1,000,000 users make 200 batches and 12,000 make batches of 5000, 5000 and 2000.
    constexpr int kBatch = 5000;
    constexpr int kInFlight = 4;
    int next = 0;
    int running = 0;
    bool failed = false;
    QObject context;
    // The loop ends once every batch has been issued and answered, or as soon as one commit
    // reports an error.
    while ((next < users || running > 0) && !failed) {
        while (next < users && running < kInFlight) {
            auto batch = services.db().batch();
            for (int i = next; i < std::min(users, next + kBatch); ++i) {
                // The id is "u" and the index padded to 7 digits: 42 gives "u0000042". Below ten
                // million, string order therefore matches index order.
                const QString id = QStringLiteral("u%1").arg(i, 7, 10, QLatin1Char('0'));
                // The searches in main draw names with the same function over the same index
                // range, so each prefix typed there belongs to a stored user.
                const std::string name = bench::usernameOf(std::uint64_t(i));
                batch.set(people.document(id),
                    {{"uid", id}, {"username", QString::fromStdString(name)},
                        {"usernameLower", QString::fromStdString(bench::lower(name))},
                        {"avatar", QStringLiteral("av%1").arg(i % 40)},
                        {"createdAt", qint64(1700000000 + i)}});
            }
            next = std::min(users, next + kBatch);
            ++running;
            // The callback decrements the count of commits in flight; an error also sets the flag
            // that stops issuing further batches.
            batch.commit(&context, [&running, &failed](const cloud::Error &e) {
                --running;
                if (!e.ok()) {
                    std::fprintf(stderr, "loading users failed: %s\n", qPrintable(e.toString()));
                    failed = true;
                }
            });
        }
        // Wait until at least one of the commits running now has answered, then refill up to
        // kInFlight; giving up here aborts the whole load.
        const int before = running;
        if (!bench::waitFor([&running, before] { return running < before; }, 600000))
            return false;
    }
    return !failed;
}

// The first three figures of /proc/loadavg: other work on the machine skews every percentile.
QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    // "/proc/loadavg" holds five space-separated fields, such as "0.52 0.48 0.40 1/123 4567", and
    // this keeps "0.52 0.48 0.40".
    return file.readAll().split(' ').mid(0, 3).join(' ');
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The friend search over many users."));
    parser.addHelpOption();
    const QCommandLineOption usersOption(QStringLiteral("users"),
        QStringLiteral("users stored before the searches (1000000)"), QStringLiteral("n"),
        QStringLiteral("1000000"));
    const QCommandLineOption queriesOption(QStringLiteral("queries"),
        QStringLiteral("searches timed, one at a time (4000)"), QStringLiteral("n"),
        QStringLiteral("4000"));
    parser.addOption(usersOption);
    parser.addOption(queriesOption);
    parser.process(app);
    // toInt gives 0 for text that is not a number, so users=0 stores nothing, and the modulo below
    // uses max(users, 1) to avoid dividing by zero.
    const int users = parser.value(usersOption).toInt();
    const int queries = parser.value(queriesOption).toInt();

    QTemporaryDir dir;
    AppServices services(bench::embeddedOptions(dir.path()));
    // An empty uid means the restore or the sign-in failed.
    const QString uid = bench::restoreThenSignIn(services, "bench-search@example.com");
    if (uid.isEmpty())
        return 1;
    // users/{uid} is written only by its own user, so the million live under the bench user's
    // document: same table, same indexes, same query plan.
    const auto people = services.db().collection(QStringLiteral("users/%1/people").arg(uid));

    // The same timer measures the whole load, then is restarted for each search.
    QElapsedTimer timer;
    timer.start();
    if (!loadUsers(services, people, users)) {
        std::fprintf(stderr, "storing the users failed\n");
        return 1;
    }
    const double loadSeconds = double(timer.elapsed()) / 1000.0;

    const QByteArray loadBefore = loadAverage();
    // The first 20 searches are sent and checked but not timed.
    constexpr int kWarmUp = 20;
    std::vector<double> samples;
    samples.reserve(size_t(queries));
    long results = 0;
    long wrong = 0;
    // The seed is advanced before each mix call, twice per search: once to pick the user and once
    // to pick the prefix length.
    std::uint64_t seed = 7;
    QObject context;
    for (int k = 0; k < queries + kWarmUp; ++k) {
        // A 1 to 4 letter prefix of a random user's name, typed as the user wrote it.
        const std::string name
            = bench::usernameOf(bench::mix(++seed) % std::uint64_t(std::max(users, 1)));
        // mix % 4 lies in 0..3, so the prefix has 1 to 4 letters; substr shortens it further when
        // the name is shorter.
        const size_t length = 1 + size_t(bench::mix(++seed) % 4);
        const QString typed = QString::fromStdString(name.substr(0, length));
        const auto range = friends::SearchFriendsViewModel::prefixRange(typed);
        // The optional stays empty until the callback runs, which tells an unanswered search apart
        // from an answered one.
        std::optional<cloud::Result<cloud::QuerySnapshot>> reply;
        timer.restart();
        friends::SearchFriendsViewModel::searchQuery(people, *range)
            .get(&context, [&reply](const cloud::Result<cloud::QuerySnapshot> &r) { reply = r; });
        if (!bench::waitFor([&reply] { return reply.has_value(); })) {
            std::fprintf(stderr, "a search was never answered\n");
            return 1;
        }
        // Nanoseconds are converted to microseconds, covering the query's build, its get() and the
        // callback.
        const double micros = double(timer.nsecsElapsed()) / 1e3;
        if (!reply->ok()) {
            std::fprintf(stderr, "a search failed: %s\n", qPrintable(reply->error().toString()));
            return 1;
        }
        // The error checks run before this skip, so a failed warm-up search still aborts the run.
        if (k < kWarmUp)
            continue;
        samples.push_back(micros);
        results += (*reply)->size();
        // Every result must start with the range's lower bound, and each must sort at or after the
        // one before. previous starts empty, so the first result always passes the order check.
        QString previous;
        for (const auto &document : (*reply)->documents()) {
            const QString got = document.value("usernameLower").toString().value_or(QString());
            if (!got.startsWith(range->from) || got < previous)
                ++wrong;
            previous = got;
        }
    }
    const bench::Summary s = bench::summarize(samples);
    std::printf("friend search: %d users (stored in %.1f s), %zu searches one at a time "
                "(embedded server, client API)\n",
        users, loadSeconds, s.count);
    std::printf("  mean results %.1f; p50 %s, p90 %s, p99 %s, max %s\n",
        double(results) / double(std::max<size_t>(s.count, 1)), bench::formatMicros(s.p50).c_str(),
        bench::formatMicros(s.p90).c_str(), bench::formatMicros(s.p99).c_str(),
        bench::formatMicros(s.max).c_str());
    std::printf("  load average before the searches %s, after %s\n", loadBefore.constData(),
        loadAverage().constData());
    if (wrong > 0)
        std::printf("  (%ld results outside the prefix or out of order)\n", wrong);
    // Any result outside the prefix or out of order makes the exit status 1.
    return wrong > 0 ? 1 : 0;
}
