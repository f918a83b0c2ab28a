#include <QLibrary>
#include <QTest>

#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstdlib>
#include <latch>
#include <thread>

// The leak check every test ends with has to survive the memory it scans.
class LeakCheckTest : public QObject {
    Q_OBJECT

private slots:
    // Dynamic TLS (a dlopen()ed library's thread-locals, as Qt's plugins have) of a thread that
    // is still running; the check's tracer once died on it before any report.
    void survivesDynamicTlsOfLiveThread()
    {
        QLibrary probe(QStringLiteral(QUORVINA_DYNAMIC_TLS_PROBE));
        QVERIFY2(probe.load(), qPrintable(probe.errorString()));
        const auto hold = reinterpret_cast<void (*)()>(probe.resolve("quorvinaHoldInDynamicTls"));
        QVERIFY(hold);
        hold();

        std::latch holding(1);
        std::latch checked(1);
        std::thread thread([&] {
            hold();
            holding.count_down();
            checked.wait();
        });
        holding.wait();
        // What the blocks hold is reachable, so nothing may be reported either.
        const int leaks = __lsan_do_recoverable_leak_check();
        checked.count_down();
        thread.join();
        QCOMPARE(leaks, 0);
    }

    // ...and still finds a block nothing points to.
    void reportsAnUnreachableBlock()
    {
        // Only a disguised copy of the address is kept, so the scan cannot see it.
        volatile std::uintptr_t disguised = ~reinterpret_cast<std::uintptr_t>(std::malloc(4321));
        qInfo("a leak of 4321 bytes is planted; its report below is expected");
        const int leaks = __lsan_do_recoverable_leak_check();
        std::free(reinterpret_cast<void *>(~disguised));
        QVERIFY(leaks != 0);
    }
};

QTEST_GUILESS_MAIN(LeakCheckTest)
#include "tst_leakcheck.moc"
