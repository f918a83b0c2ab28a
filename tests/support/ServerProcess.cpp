/*
 * Runs the server binary as a child with merged output. Every byte it prints goes into log_
 * through readOutput(), which the readyRead and finished handlers, start(), stop() and log() all
 * call. start() launches the server on a system-chosen loopback port and polls the log for the
 * banner to learn its port and issuer. stop() sends SIGTERM, falls back to SIGKILL after the
 * timeout, and reports how the process ended. An ending not asked for through stop() is kept in
 * endedEarly_, and the log is printed at once.
 */
#include "ServerProcess.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QRegularExpression>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>
#include <unistd.h>

namespace quorvina::test {

namespace {

struct Banner {
    int port = 0;
    QUrl issuer;
};

// "quorvina-server listening on HOST:PORT, data in DIR, development identity provider at URL";
// port 0 until that whole line has arrived.
Banner parseBanner(const QByteArray &log)
{
    // Multiline mode lets ^ and $ match at each line of the whole log, and \r? accepts CRLF
    // output.
    static const QRegularExpression line(
        QStringLiteral("^quorvina-server listening on .*:(\\d+), data in .*, development identity"
                       " provider at (\\S+)\\r?$"),
        QRegularExpression::MultilineOption);
    const auto match = line.match(QString::fromUtf8(log));
    if (!match.hasMatch())
        return {};
    // A port that fails to parse gives 0, so start() keeps waiting.
    return {match.captured(1).toInt(), QUrl(match.captured(2))};
}

} // namespace

ServerProcess::ServerProcess(const QString &binary)
    : binary_(binary), dataDir_(QDir::tempPath() + QStringLiteral("/quorvina-server-XXXXXX"))
{
    // Merging stderr into stdout lets readAllStandardOutput collect both streams into one ordered
    // log.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(
        &process_, &QProcess::readyReadStandardOutput, &process_, [this] { readOutput(); });
    QObject::connect(&process_, &QProcess::finished, &process_, [this] {
        readOutput();
        // stopping_ tells an ending asked for by stop() apart from one the server reached by
        // itself or by crashing.
        if (!stopping_) {
            endedEarly_ = QStringLiteral("it ended on its own, ") + howItEnded();
            qWarning() << "quorvina-server:" << endedEarly_;
            printLog();
        }
    });
    // Killed with us, so that a crashed or aborted test leaves no server behind.
    const pid_t parent = getpid();
    // The modifier runs in the child between fork and exec. PR_SET_PDEATHSIG makes the kernel send
    // SIGKILL when the parent dies. If the parent had already died before prctl, getppid no longer
    // matches, so the child exits with 127 instead of running on as an orphan.
    process_.setChildProcessModifier([parent] {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
    });
}

ServerProcess::~ServerProcess()
{
    // A server that already ended needs nothing more here; the finished handler already reported
    // an early ending.
    if (!isRunning())
        return;
    const QString problem = stop();
    if (!problem.isEmpty())
        qWarning() << "quorvina-server:" << problem;
}

QString ServerProcess::start(int timeoutMs)
{
    if (!dataDir_.isValid())
        return QStringLiteral("no temporary data folder: ") + dataDir_.errorString();
    // Port 0 on loopback lets the server pick a free port, which it then reports in its banner.
    process_.start(binary_,
        {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"),
            dataDir_.path(), QStringLiteral("--dev-identity")});
    if (!process_.waitForStarted(timeoutMs))
        return QStringLiteral("cannot start %1: %2").arg(binary_, process_.errorString());
    const QDeadlineTimer deadline(timeoutMs);
    Banner banner;
    // The whole log is parsed on each pass, so the banner is found however the output was split
    // across reads.
    while ((banner = parseBanner(log_)).port == 0) {
        if (process_.state() != QProcess::Running)
            return QStringLiteral("it exited during start-up");
        if (deadline.hasExpired())
            return QStringLiteral("it did not say where it listens within %1 ms").arg(timeoutMs);
        // Our own readOutput() is what keeps log_, through readyRead, also in here.
        process_.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
    port_ = banner.port;
    issuer_ = banner.issuer;
    return {};
}

QString ServerProcess::stop(int timeoutMs)
{
    // A process that never started, or that already ended, returns endedEarly_, which is empty
    // when nothing ended early.
    if (process_.state() == QProcess::NotRunning)
        return endedEarly_;
    // This is set before terminate so that the finished handler, which may run during
    // waitForFinished, does not report this ending as early.
    stopping_ = true;
    process_.terminate();
    QString killed;
    if (!process_.waitForFinished(timeoutMs)) {
        killed
            = QStringLiteral("it did not stop within %1 ms after SIGTERM; killed").arg(timeoutMs);
        process_.kill();
        // After SIGKILL the wait has no limit, since the process cannot ignore that signal.
        process_.waitForFinished(-1);
    }
    // This picks up whatever the server wrote before exiting.
    readOutput();
    if (!killed.isEmpty())
        return killed;
    // Only a normal exit with status 0 counts as clean; a server that dies from the SIGTERM itself
    // is a crash exit and gets reported.
    if (process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0)
        return {};
    return QStringLiteral("it stopped, ") + howItEnded();
}

QString ServerProcess::howItEnded() const
{
    // CrashExit covers any ending by a signal, where the exit code carries no meaning.
    return process_.exitStatus() == QProcess::CrashExit
        ? QStringLiteral("ended by a signal")
        : QStringLiteral("with status %1").arg(process_.exitCode());
}

QByteArray ServerProcess::log()
{
    readOutput();
    return log_;
}

void ServerProcess::printLog()
{
    const QByteArray text = log();
    // A newline is added only when the log does not end in one, so the closing frame line always
    // starts on its own line. An empty log prints just the two frame lines.
    std::fprintf(stderr, "---- quorvina-server's output ----\n%s%s---- end of it ----\n",
        text.constData(), text.endsWith('\n') || text.isEmpty() ? "" : "\n");
    std::fflush(stderr);
}

void ServerProcess::readOutput()
{
    log_ += process_.readAllStandardOutput();
}

} // namespace quorvina::test
