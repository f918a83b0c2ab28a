#include "QuorvinaTest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace quorvina::test {

void initTestEnvironment()
{
    static QTemporaryDir runtime;
    QFile::setPermissions(
        runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // Settings and data folders private to this test process (and the processes it starts,
    // which inherit the variable), so tests running side by side never see each other's
    // settings, nor the user's own.
    static QTemporaryDir home;
    QString root = qEnvironmentVariable("QUORVINA_TEST_HOME");
    if (root.isEmpty()) {
        root = home.path();
        qputenv("QUORVINA_TEST_HOME", QFile::encodeName(root));
    }
    const QDir dir(root);
    for (const char *name : {"config", "data", "cache"}) {
        dir.mkpath(QLatin1String(name));
        qputenv(QByteArray("XDG_") + QByteArray(name).toUpper() + "_HOME",
            QFile::encodeName(dir.filePath(QLatin1String(name))));
    }
}

void finishTestRun()
{
#ifdef __SANITIZE_ADDRESS__
    // Qt's threads are detached: one that wait() has returned for may still be unwinding in the
    // C library, and the leak checker's tracer crashes on a thread in that state. The exit-time
    // check would also meet the threads static destructors stop, so the check runs here, once
    // the count of threads has held still for a while.
    const auto threadCount = [] {
        return QDir(QStringLiteral("/proc/self/task"))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
            .size();
    };
    QElapsedTimer total;
    total.start();
    QElapsedTimer still;
    still.start();
    qsizetype last = threadCount();
    while (still.elapsed() < 200 && total.elapsed() < 5000) {
        QThread::msleep(10);
        if (const qsizetype now = threadCount(); now != last) {
            last = now;
            still.restart();
        }
    }
    __lsan_do_leak_check();
#endif
}

} // namespace quorvina::test
