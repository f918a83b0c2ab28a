/*
 * Tests SecureStore's asynchronous read, write and remove calls, both against a real secret
 * service and against the in-memory fallback. await() drives each callback-based call to
 * completion by spinning the event loop. Every secret carries a marker, so checkNothingLeaked can
 * scan this run's storage folders and the recorded log messages for it. A message handler
 * installed for the whole test case records every log line, so notices() can count the store's own
 * messages across all rows. readsInAnotherProcess reruns this test binary on readInChild to check
 * that a stored value outlives the process.
 */
#include "QuorvinaTest.h"

#include "platform/secure/SecureStore.h"

#include <optional>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

using namespace Qt::StringLiterals;
using quorvina::SecureStore;
using quorvina::SecureStoreResult;

// Run once against a real secret service (with-keyring.sh) and once with none reachable; each
// ctest entry names the functions that fit its environment.
namespace {

// Twenty seconds, shared by await(), the child-process wait and the waits for the backend to leave
// Probing.
constexpr int timeoutMs = 20000;

QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

// Prefixes the category so notices() can filter on "quorvina.securestore: ". A null category
// becomes empty, and the message is forwarded so it still reaches the usual output.
void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_messages << QString::fromLatin1(context.category ? context.category : "") + u": "_s + message;
    g_previousHandler(type, context, message);
}

// Every secret carries an ASCII marker, so it shows in a file even where non-ASCII text would
// be escaped (QSettings' INI files are).
QString marker()
{
    // Id128 gives 32 hex digits with no braces or dashes, which is the form markerPattern matches
    // after "qv-".
    return u"qv-"_s + QUuid::createUuid().toString(QUuid::Id128);
}

// The context QObject lives only for this call. A completion arriving after a time-out finds its
// context gone and is dropped, as contextGone checks, so it cannot write into the destroyed
// `result`. On time-out the result carries empty text and an error message instead.
template <typename Start> SecureStoreResult await(Start start)
{
    QObject context;
    std::optional<SecureStoreResult> result;
    start(&context, [&](const SecureStoreResult &r) { result = r; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, timeoutMs))
        return {QString(), u"no completion within the time-out"_s};
    return *result;
}

SecureStoreResult readKey(SecureStore &store, const QString &key)
{
    return await([&](QObject *context, SecureStore::Callback done) {
        store.read(key, context, std::move(done));
    });
}

SecureStoreResult writeKey(SecureStore &store, const QString &key, const QString &text)
{
    return await([&](QObject *context, SecureStore::Callback done) {
        store.write(key, text, context, std::move(done));
    });
}

SecureStoreResult removeKey(SecureStore &store, const QString &key)
{
    return await([&](QObject *context, SecureStore::Callback done) {
        store.remove(key, context, std::move(done));
    });
}

// Files under this run's data, config, cache and runtime folders holding `needle`.
QStringList filesContaining(const QByteArray &needle)
{
    // Collects this run's standard writable locations, then the XDG folders if set, then removes
    // duplicates, since generic and application locations can coincide.
    QStringList roots;
    for (auto location : {QStandardPaths::AppDataLocation, QStandardPaths::AppConfigLocation,
             QStandardPaths::GenericDataLocation, QStandardPaths::GenericConfigLocation,
             QStandardPaths::CacheLocation, QStandardPaths::GenericCacheLocation,
             QStandardPaths::RuntimeLocation})
        roots << QStandardPaths::writableLocation(location);
    // The private folders with-keyring.sh gives the keyring daemon, when there are.
    for (const char *variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        if (qEnvironmentVariableIsSet(variable))
            roots << qEnvironmentVariable(variable);
    }
    QStringList found;
    roots.removeDuplicates();
    for (const QString &root : std::as_const(roots)) {
        QDirIterator it(
            root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            // Files of 16 MiB or more are skipped; every other file is read whole.
            if (file.size() < 16 * 1024 * 1024 && file.open(QIODevice::ReadOnly)
                && file.readAll().contains(needle)) {
                found << file.fileName();
            }
        }
    }
    return found;
}

} // namespace

class TestSecureStore : public QObject {
    Q_OBJECT

    // Write, read back, replace, read from a second store, remove; keys stay apart.
    void exercise(SecureStore &store, const QString &first, const QString &second)
    {
        const QString key = u"tst-"_s + marker();
        const QString neighbour = u"tst-"_s + marker();

        // A key that was never written reads as success with empty text, not as an error.
        SecureStoreResult result = readKey(store, key);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.text, QString());

        result = writeKey(store, key, first);
        QVERIFY2(result.ok(), qPrintable(result.error));
        // The neighbour key shows that writing and removing one key leaves the others alone.
        result = writeKey(store, neighbour, u"neighbour "_s + marker());
        QVERIFY2(result.ok(), qPrintable(result.error));
        result = readKey(store, key);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.text, first);

        result = writeKey(store, key, second);
        QVERIFY2(result.ok(), qPrintable(result.error));
        result = readKey(store, key);
        QCOMPARE(result.text, second);

        // A second store sees the first one's value, so the stored data is shared between
        // instances rather than kept per object.
        SecureStore other;
        result = readKey(other, key);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.text, second);
        // Only a persistent backend can be expected to hand the value to another process.
        if (store.isPersistent()) {
            QVERIFY(readsInAnotherProcess(key, second));
            if (QTest::currentTestFailed())
                return;
        }

        result = removeKey(store, key);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(readKey(store, key).text, QString());
        QCOMPARE(readKey(other, key).text, QString());
        QVERIFY(readKey(other, neighbour).text.startsWith(u"neighbour "_s));
        // Removing a key that is already gone still succeeds.
        result = removeKey(other, key);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QVERIFY(removeKey(store, neighbour).ok());
    }

    // Runs readInChild in a process of its own: what the service keeps outlives this one.
    static bool readsInAnotherProcess(const QString &key, const QString &expected)
    {
        // The key and the expected text go to the child through its environment; the child's
        // stderr is forwarded, and its stdout, the test log, is printed if it fails.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QUORVINA_TEST_KEY"_s, key);
        environment.insert(u"QUORVINA_TEST_EXPECTED"_s, expected);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Passing a test function's name makes QtTest run only readInChild in the child.
        child.start(QCoreApplication::applicationFilePath(), {u"readInChild"_s});
        if (!child.waitForFinished(timeoutMs)) {
            qWarning("the child process did not finish");
            return false;
        }
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            qWarning("the child process failed:\n%s", child.readAllStandardOutput().constData());
            return false;
        }
        return true;
    }

    static QStringList notices()
    {
        return g_messages.filter(QRegularExpression(u"^quorvina\\.securestore: "_s));
    }

    static void addSecrets()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // Each secret embeds a marker; the long row pads it with 8192 characters.
        QTest::newRow("ASCII") << u"sk-"_s + marker() << u"sk-"_s + marker();
        QTest::newRow("non-ASCII and line breaks") << u"cl\u00e9 \U0001F511\n"_s + marker()
                                                   << u"\u043a\u043b\u044e\u0447\r\n"_s + marker();
        QTest::newRow("long") << marker() + QString(8192, u'x') << QString(100, u'y') + marker();
    }

    void checkNothingLeaked(const QString &first, const QString &second)
    {
        // The marker is pulled back out of each secret and searched for as Latin-1 bytes, because
        // non-ASCII parts may be escaped in files while the ASCII marker is not.
        static const QRegularExpression markerPattern(u"qv-[0-9a-f]{32}"_s);
        for (const QString &secret : {first, second}) {
            const QString mark = markerPattern.match(secret).captured();
            QVERIFY(!mark.isEmpty());
            QCOMPARE(filesContaining(mark.toLatin1()), QStringList());
            for (const QString &message : std::as_const(g_messages))
                QVERIFY2(!message.contains(mark), qPrintable(message));
        }
    }

private slots:
    // Installed once per test case, so g_messages gathers every row's messages; that is why
    // memoryFallback can expect a single notice for the whole run.
    void initTestCase() { g_previousHandler = qInstallMessageHandler(recordMessage); }
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }

    void secretService_data() { addSecrets(); }
    void secretService()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        SecureStore store;
        // The store begins in Probing and settles on a backend asynchronously, so nothing is
        // checked until it has decided.
        QTRY_VERIFY_WITH_TIMEOUT(store.backend() != SecureStore::Backend::Probing, timeoutMs);
        QVERIFY2(store.isPersistent(), "no secret service: run through with-keyring.sh");
        exercise(store, first, second);
        if (QTest::currentTestFailed())
            return;
        checkNothingLeaked(first, second);
        QCOMPARE(notices(), QStringList());
    }

    void memoryFallback_data() { addSecrets(); }
    void memoryFallback()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        SecureStore store;
        QTRY_VERIFY_WITH_TIMEOUT(store.backend() != SecureStore::Backend::Probing, timeoutMs);
        // With no service reachable, the backend must be Memory and report itself as not
        // persistent.
        QCOMPARE(store.backend(), SecureStore::Backend::Memory);
        QVERIFY(!store.isPersistent());
        exercise(store, first, second);
        if (QTest::currentTestFailed())
            return;
        checkNothingLeaked(first, second);
        // Said once per run, however many stores and operations there were.
        QCOMPARE(notices().size(), 1);
        QVERIFY(notices().first().contains(u"memory"_s));
    }

    // Only as the child of readsInAnotherProcess().
    void readInChild()
    {
        // Without the key in its environment, this is an ordinary run of the test binary, and the
        // function is skipped.
        if (!qEnvironmentVariableIsSet("QUORVINA_TEST_KEY"))
            QSKIP("run by secretService in a child process");
        SecureStore store;
        const SecureStoreResult result = readKey(store, qEnvironmentVariable("QUORVINA_TEST_KEY"));
        QVERIFY2(result.ok(), qPrintable(result.error));
        QVERIFY(store.isPersistent());
        QVERIFY(result.text == qEnvironmentVariable("QUORVINA_TEST_EXPECTED"));
    }

    // A completion whose context has gone is dropped; the operation itself still happens.
    void contextGone()
    {
        SecureStore store;
        const QString key = u"tst-"_s + marker();
        bool called = false;
        // The context is deleted before the event loop turns, so the write's completion has had no
        // chance to run.
        auto *context = new QObject;
        store.write(key, u"kept"_s, context, [&](const SecureStoreResult &) { called = true; });
        delete context;
        // Operations complete in call order, so this read completes after the write and sees
        // "kept".
        const SecureStoreResult result = readKey(store, key);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.text, u"kept"_s);
        // Gives a stray delivery of the dropped completion time to happen before the check.
        QTest::qWait(50);
        QVERIFY(!called);
        QVERIFY(removeKey(store, key).ok());
    }

    // Operations complete in call order, never inside the call that started them.
    void orderAndDelivery()
    {
        SecureStore store;
        const QString key = u"tst-"_s + marker();
        QObject context;
        QStringList order;
        QString readText;
        // All four calls are queued without waiting, so an empty `order` straight afterwards shows
        // that none completed inside its own call.
        store.write(
            key, u"one"_s, &context, [&](const SecureStoreResult &) { order << u"write one"_s; });
        store.write(
            key, u"two"_s, &context, [&](const SecureStoreResult &) { order << u"write two"_s; });
        store.read(key, &context, [&](const SecureStoreResult &r) {
            order << u"read"_s;
            readText = r.text;
        });
        store.remove(key, &context, [&](const SecureStoreResult &) { order << u"remove"_s; });
        QVERIFY(order.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 4, timeoutMs);
        QCOMPARE(order, (QStringList {u"write one"_s, u"write two"_s, u"read"_s, u"remove"_s}));
        // The read was queued after both writes, so it must see the second value.
        QCOMPARE(readText, u"two"_s);
    }
};

QUORVINA_TEST_MAIN(TestSecureStore)
#include "tst_securestore.moc"
