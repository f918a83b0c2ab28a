#include <QLibrary>
#include <QTest>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

// The leak check every test ends with has to survive the memory it scans.
class LeakCheckTest : public QObject {
    Q_OBJECT

private slots:
    // Dynamic TLS (a dlopen()ed library's thread-locals, as Qt's plugins have) of a thread that
    // is still running; the check's tracer once died on it before any report.
    void survivesDynamicTlsOfLiveThread()
    {
#ifndef __SANITIZE_ADDRESS__
        QSKIP("not a sanitizer build");
#else
        QLibrary probe(QStringLiteral(QUORVINA_DYNAMIC_TLS_PROBE));
        QVERIFY2(probe.load(), qPrintable(probe.errorString()));
        const auto hold = reinterpret_cast<void (*)()>(probe.resolve("quorvinaHoldInDynamicTls"));
        QVERIFY(hold);
        hold();

        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false;
        bool done = false;
        std::thread thread([&] {
            hold();
            std::unique_lock lock(mutex);
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return done; });
        });
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return holding; });
        }
        // What the blocks hold is reachable, so nothing may be reported either.
        const int leaks = __lsan_do_recoverable_leak_check();
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        changed.notify_all();
        thread.join();
        QCOMPARE(leaks, 0);
#endif
    }

    // ...and still finds a block nothing points to.
    void reportsAnUnreachableBlock()
    {
#ifndef __SANITIZE_ADDRESS__
        QSKIP("not a sanitizer build");
#else
        // Only a disguised copy of the address is kept, so the scan cannot see it.
        volatile std::uintptr_t disguised = ~reinterpret_cast<std::uintptr_t>(std::malloc(4321));
        qInfo("a leak of 4321 bytes is planted; its report below is expected");
        const int leaks = __lsan_do_recoverable_leak_check();
        std::free(reinterpret_cast<void *>(~disguised));
        QVERIFY(leaks != 0);
#endif
    }
};

QTEST_GUILESS_MAIN(LeakCheckTest)
#include "tst_leakcheck.moc"
