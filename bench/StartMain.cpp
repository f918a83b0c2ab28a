// quorvina-bench-start: how long the application takes to its first frame, and how often its
// threads wake up while it sits idle.
//
// First frame: the real application binary, started again and again on fresh HOME and XDG
// folders (a first start) and on one folder it has used before (a second start), each timed
// from the start of the process to the line it writes at its first frame
// (QUORVINA_REPORT_FIRST_FRAME). A minimal Qt Quick window (this program, started with
// quorvina-bench-start-window, linked with Qt Quick alone) is timed the same way in the same
// run, the runs taking turns.
//
// Idle: the context switches of every thread over a quiet interval, read from
// /proc/<pid>/task/*/status, per thread name: the application at its sign-in screen, and the
// application signed in on its main screen (this program with --signed-in-window, which runs
// the application's own window and services in-process and signs in through the embedded
// server's development provider).

#include "app/Application.h"
#include "app/AppServices.h"
#include "app/PresenceManager.h"
#include "bench/EmbeddedSignIn.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(QuorvinaPlugin)

using namespace quorvina;

namespace {

constexpr const char *kMarker = "first frame";

// The application's window and services in this process, signed in on the main screen; writes
// "ready" once there.
int signedInWindow(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    configureApplication(app);
    QTemporaryDir dir;
    AppServices services(bench::embeddedOptions(dir.filePath(QStringLiteral("database"))));
    AppServices::setCurrent(&services);
    QQmlApplicationEngine engine;
    if (!loadMainWindow(engine))
        return 1;
    if (bench::restoreThenSignIn(services, "bench-idle@example.com").isEmpty())
        return 1;
    PresenceManager::instance()->setupPresence();
    QObject *rootView = nullptr;
    bench::waitFor([&] {
        for (QObject *root : engine.rootObjects())
            if ((rootView = root->findChild<QObject *>(QStringLiteral("rootView"))))
                return true;
        return false;
    });
    if (!rootView)
        return 1;
    auto *viewModel = rootView->property("viewModel").value<QObject *>();
    // A new account sees the onboarding first; the main screen is what this run is about.
    const auto screen = [viewModel] { return viewModel->property("screen").toInt(); };
    const int main = 3; // RootViewModel::Main
    if (!bench::waitFor([&] { return screen() != 0; }, 30000))
        return 1;
    if (screen() != main)
        QMetaObject::invokeMethod(viewModel, "completeOnboarding");
    if (!bench::waitFor([&] { return screen() == main; }, 30000)) {
        std::fprintf(stderr, "signed-in window: never reached the main screen (%d)\n", screen());
        return 1;
    }
    std::fprintf(stderr, "signed-in window: ready\n");
    return app.exec();
}

// ---- the parent

struct Folders {
    QTemporaryDir home;

    QProcessEnvironment environment(const QString &platform) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString root = home.path();
        for (const char *sub : {"config", "data", "cache", "runtime"})
            QDir(root).mkpath(QString::fromLatin1(sub));
        env.insert(QStringLiteral("HOME"), root);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
        QFile::setPermissions(root + QStringLiteral("/runtime"),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        env.insert(QStringLiteral("QUORVINA_REPORT_FIRST_FRAME"), QStringLiteral("1"));
        return env;
    }
};

// A started child that has reached `marker` on its standard error, or failed to.
struct Child {
    std::unique_ptr<QProcess> process;
    double millis = -1; // from start to the marker
    double reported = -1; // the application's own figure: from main() to its first frame
    QByteArray output;

    ~Child() { stop(); }

    void stop()
    {
        if (!process || process->state() == QProcess::NotRunning)
            return;
        process->terminate();
        if (!process->waitForFinished(10000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
};

std::unique_ptr<Child> launch(const QString &program, const QStringList &arguments,
    const QProcessEnvironment &env, const QByteArray &marker, int timeoutMs = 30000)
{
    auto child = std::make_unique<Child>();
    child->process = std::make_unique<QProcess>();
    child->process->setProcessEnvironment(env);
    child->process->setProcessChannelMode(QProcess::SeparateChannels);
    child->process->setStandardOutputFile(QProcess::nullDevice());
    child->process->setReadChannel(QProcess::StandardError);
    QElapsedTimer timer;
    timer.start();
    child->process->start(program, arguments);
    while (timer.elapsed() < timeoutMs) {
        if (!child->process->waitForReadyRead(static_cast<int>(timeoutMs - timer.elapsed())))
            break;
        child->output += child->process->readAllStandardError();
        if (child->output.contains(marker)) {
            child->millis = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            const qsizetype at = child->output.indexOf(marker) + marker.size();
            bool ok = false;
            const double own = child->output.mid(at).trimmed().split(' ').value(0).toDouble(&ok);
            if (ok)
                child->reported = own;
            break;
        }
    }
    return child;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void printRow(const char *what, std::vector<double> v)
{
    if (v.empty()) {
        std::printf("%-36s no samples\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("%-36s median %6.1f ms  min %6.1f  max %6.1f  (%zu runs)\n", what, median(v),
        v.front(), v.back(), v.size());
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Thread id -> (name, voluntary + involuntary context switches).
std::map<QString, std::pair<QString, long long>> switches(qint64 pid)
{
    std::map<QString, std::pair<QString, long long>> threads;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        QString name;
        long long count = 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                name = QString::fromUtf8(line.mid(5).trimmed());
            else if (line.startsWith("voluntary_ctxt_switches:")
                || line.startsWith("nonvoluntary_ctxt_switches:"))
                count += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        threads[tid] = {name, count};
    }
    return threads;
}

void reportIdle(const char *what, qint64 pid, int settleMs, int seconds)
{
    QThread::msleep(settleMs);
    const auto before = switches(pid);
    QThread::sleep(seconds);
    const auto after = switches(pid);
    // Per name: threads of one pool share it. A thread born in the interval counts from zero.
    std::map<QString, std::pair<int, long long>> byName;
    long long total = 0;
    for (const auto &[tid, entry] : after) {
        const auto old = before.find(tid);
        const long long delta = entry.second - (old == before.end() ? 0 : old->second.second);
        auto &row = byName[entry.first];
        ++row.first;
        row.second += delta;
        total += delta;
    }
    std::printf("%s: %.2f wake-ups/s over %d s (load %s)\n", what,
        static_cast<double>(total) / seconds, seconds, qPrintable(loadAverage()));
    for (const auto &[name, row] : byName)
        std::printf("  %-18s %2d thread(s)  %7.2f /s\n", qPrintable(name), row.first,
            static_cast<double>(row.second) / seconds);
}

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--signed-in-window") == 0)
            return signedInWindow(argc, argv);
    }
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The application's first frame and its idle wake-ups."));
    parser.addHelpOption();
    const QCommandLineOption appOption(QStringLiteral("app"),
        QStringLiteral("the application binary (the one built beside this program)"),
        QStringLiteral("path"), QStringLiteral(QUORVINA_APP_BINARY));
    const QCommandLineOption runsOption(QStringLiteral("runs"),
        QStringLiteral("starts of each kind (15)"), QStringLiteral("n"), QStringLiteral("15"));
    const QCommandLineOption platformOption(QStringLiteral("platform"),
        QStringLiteral("QT_QPA_PLATFORM of the started programs (xcb with a DISPLAY, else "
                       "offscreen)"),
        QStringLiteral("name"));
    const QCommandLineOption idleOption(QStringLiteral("idle"),
        QStringLiteral("seconds of each idle count; 0 leaves them out (15)"), QStringLiteral("s"),
        QStringLiteral("15"));
    const QCommandLineOption startsOption(
        QStringLiteral("no-starts"), QStringLiteral("only the idle counts"));
    const QCommandLineOption baselineOption(QStringLiteral("baseline"),
        QStringLiteral("a second application binary (an older build) timed in turn with the first"),
        QStringLiteral("path"));
    parser.addOptions(
        {appOption, baselineOption, runsOption, platformOption, idleOption, startsOption});
    parser.process(app);
    const QString program = parser.value(appOption);
    const int runs = parser.value(runsOption).toInt();
    const int idleSeconds = parser.value(idleOption).toInt();
    QString platform = parser.value(platformOption);
    if (platform.isEmpty())
        platform = qEnvironmentVariableIsEmpty("DISPLAY") ? QStringLiteral("offscreen")
                                                          : QStringLiteral("xcb");
    const QString self = QCoreApplication::applicationFilePath();
    std::printf("platform %s, load %s\n", qPrintable(platform), qPrintable(loadAverage()));

    if (!parser.isSet(startsOption)) {
        // Each application binary in turn, then the reference window, so that a change of the
        // machine's load falls on all alike.
        struct Subject {
            QString label;
            QString program;
            std::vector<double> fresh, second, freshInMain, secondInMain;
            std::unique_ptr<Folders> used = std::make_unique<Folders>();
        };
        std::vector<Subject> subjects;
        subjects.push_back({QStringLiteral("application"), program});
        if (parser.isSet(baselineOption))
            subjects.push_back({QStringLiteral("baseline"), parser.value(baselineOption)});
        std::vector<double> reference;
        // The second starts' folder has seen one start already, left to finish its set-up.
        for (Subject &subject : subjects)
            if (launch(subject.program, {}, subject.used->environment(platform), kMarker)->millis
                >= 0)
                QThread::sleep(3);
        for (int i = 0; i < runs; ++i) {
            for (Subject &subject : subjects) {
                {
                    Folders folders;
                    auto child
                        = launch(subject.program, {}, folders.environment(platform), kMarker);
                    if (child->millis < 0)
                        std::fprintf(stderr, "no first frame:\n%s\n", child->output.constData());
                    else
                        subject.fresh.push_back(child->millis);
                    if (child->reported >= 0)
                        subject.freshInMain.push_back(child->reported);
                }
                auto child
                    = launch(subject.program, {}, subject.used->environment(platform), kMarker);
                if (child->millis >= 0)
                    subject.second.push_back(child->millis);
                if (child->reported >= 0)
                    subject.secondInMain.push_back(child->reported);
            }
            Folders folders;
            auto child = launch(QStringLiteral(QUORVINA_REFERENCE_WINDOW), {},
                folders.environment(platform), kMarker);
            if (child->millis >= 0)
                reference.push_back(child->millis);
        }
        for (const Subject &subject : subjects) {
            printRow(qPrintable(subject.label + QStringLiteral(", first start")), subject.fresh);
            printRow(qPrintable(subject.label + QStringLiteral(", second start")), subject.second);
            printRow(qPrintable(subject.label + QStringLiteral(", first, from main()")),
                subject.freshInMain);
            printRow(qPrintable(subject.label + QStringLiteral(", second, from main()")),
                subject.secondInMain);
        }
        printRow("minimal Qt Quick window", reference);
        std::printf("load %s\n", qPrintable(loadAverage()));
    }

    if (idleSeconds > 0) {
        {
            Folders folders;
            auto child = launch(program, {}, folders.environment(platform), kMarker);
            if (child->millis >= 0)
                reportIdle(
                    "application, sign-in screen", child->process->processId(), 3000, idleSeconds);
        }
        {
            Folders folders;
            auto child = launch(self, {QStringLiteral("--signed-in-window")},
                folders.environment(platform), "signed-in window: ready", 60000);
            if (child->millis >= 0)
                reportIdle("application, main screen (signed in)", child->process->processId(),
                    3000, idleSeconds);
            else
                std::fprintf(stderr, "signed-in window failed:\n%s\n", child->output.constData());
        }
        {
            Folders folders;
            auto child = launch(QStringLiteral(QUORVINA_REFERENCE_WINDOW), {},
                folders.environment(platform), kMarker);
            if (child->millis >= 0)
                reportIdle(
                    "minimal Qt Quick window", child->process->processId(), 3000, idleSeconds);
        }
    }
    return 0;
}
