#pragma once

// A quorvina-server child process as a developer runs it: `--dev-identity`, a free loopback port,
// a fresh temporary data folder. Everything it writes to stderr is kept, to be shown when a test
// fails. It never outlives the test process: stopped by the destructor, and killed by the kernel
// when the test process dies first.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

namespace quorvina::test {

class ServerProcess {
public:
    // The audience of the development provider's ID tokens when the server is given no
    // --oauth-client-id: the client ID its applications sign in with.
    static inline const QString kDevClientId = QStringLiteral("quorvina-dev");

    explicit ServerProcess(const QString &binary);
    ~ServerProcess(); // stop()

    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Starts it and waits until it has said where it listens; empty on success, else why not.
    QString start(int timeoutMs = 30000);
    // SIGTERM, then SIGKILL when it has not exited in time. Empty when it stopped with status 0
    // or never ran, else how it ended (also when it had ended before, on its own).
    QString stop(int timeoutMs = 20000);
    bool isRunning() const { return process_.state() != QProcess::NotRunning; }

    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    // Its development identity provider, "http://127.0.0.1:<port>".
    QUrl issuer() const { return issuer_; }
    // Everything it has written to stdout and stderr so far.
    QByteArray log();
    // The log to our stderr, framed, for a failed test.
    void printLog();

private:
    void readOutput();
    QString howItEnded() const;

    QString binary_;
    QTemporaryDir dataDir_;
    QProcess process_;
    QByteArray log_;
    int port_ = 0;
    QUrl issuer_;
    bool stopping_ = false;
    QString endedEarly_; // how it ended before stop(), if it did
};

} // namespace quorvina::test
