#include "platform/secure/SecureStore.h"

#include <deque>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <qt6keychain/keychain.h>

namespace quorvina {

namespace {

Q_LOGGING_CATEGORY(lcSecureStore, "quorvina.securestore")

const QString secretsService = QStringLiteral("org.freedesktop.secrets");

struct Operation {
    enum Kind { Read, Write, Remove } kind;
    QString key;
    QString text;
    QPointer<QObject> context;
    SecureStore::Callback done;
};

// One per process: the secret service connection is per process, and so must the in-memory
// stand-in be, or a second SecureStore would not see what the first wrote.
class SecretBackend : public QObject {
public:
    static SecretBackend &get()
    {
        // Never deleted: QtKeychain's pending jobs call back into it until the very end.
        static SecretBackend *backend = new SecretBackend;
        return *backend;
    }

    SecureStore::Backend state() const { return m_state; }

    void attach(SecureStore *store) { m_stores.append(store); }
    void detach(SecureStore *store) { m_stores.removeAll(store); }

    void enqueue(Operation operation)
    {
        m_queue.push_back(std::move(operation));
        pump();
    }

private:
    SecretBackend() { probe(); }

    // Asks the service itself for a session: an installed but broken keyring (or none, or no
    // session bus at all) fails here instead of failing every later operation.
    void probe()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            const QString why = bus.lastError().message();
            settle(SecureStore::Backend::Memory,
                why.isEmpty() ? QStringLiteral("no D-Bus session bus") : why);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(secretsService,
            QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"));
        call << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 15000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusMessage reply = finished->reply();
                if (reply.type() != QDBusMessage::ReplyMessage) {
                    settle(SecureStore::Backend::Memory, reply.errorMessage());
                    return;
                }
                const QVariantList arguments = reply.arguments();
                if (arguments.size() == 2) {
                    const auto session = qvariant_cast<QDBusObjectPath>(arguments.at(1));
                    QDBusConnection::sessionBus().send(QDBusMessage::createMethodCall(
                        secretsService, session.path(),
                        QStringLiteral("org.freedesktop.Secret.Session"), QStringLiteral("Close")));
                }
                settle(SecureStore::Backend::SecretService, {});
            });
    }

    void settle(SecureStore::Backend state, const QString &reason)
    {
        if (m_state == state)
            return;
        if (state == SecureStore::Backend::Memory) {
            qCWarning(lcSecureStore).noquote() << "No secret service is reachable (" + reason
                    + "); secrets are kept in memory for this run only.";
        }
        m_state = state;
        for (const QPointer<SecureStore> &store : std::as_const(m_stores)) {
            if (store)
                emit store->backendChanged();
        }
        pump();
    }

    void pump()
    {
        while (!m_busy && m_state != SecureStore::Backend::Probing && !m_queue.empty()) {
            Operation operation = std::move(m_queue.front());
            m_queue.pop_front();
            if (m_state == SecureStore::Backend::Memory) {
                runInMemory(operation);
            } else {
                m_busy = true;
                runInKeychain(std::move(operation));
            }
        }
    }

    void runInMemory(Operation &operation)
    {
        SecureStoreResult result;
        switch (operation.kind) {
        case Operation::Read:
            result.text = m_memory.value(operation.key);
            break;
        case Operation::Write:
            m_memory.insert(operation.key, operation.text);
            break;
        case Operation::Remove:
            m_memory.remove(operation.key);
            break;
        }
        deliver(operation, result);
    }

    void runInKeychain(Operation operation)
    {
        QKeychain::Job *job = nullptr;
        switch (operation.kind) {
        case Operation::Read:
            job = new QKeychain::ReadPasswordJob(SecureStore::serviceName());
            break;
        case Operation::Write: {
            auto *write = new QKeychain::WritePasswordJob(SecureStore::serviceName());
            write->setTextData(operation.text);
            job = write;
            break;
        }
        case Operation::Remove:
            job = new QKeychain::DeletePasswordJob(SecureStore::serviceName());
            break;
        }
        // Plain-file storage stays off whatever QtKeychain's default becomes.
        job->setInsecureFallback(false);
        job->setAutoDelete(true);
        job->setKey(operation.key);
        // The job deletes itself after finished(); it is never owned by something that could
        // go first, because libsecret calls back into it however long it takes.
        connect(job, &QKeychain::Job::finished, this,
            [this, operation = std::move(operation)](QKeychain::Job *finished) mutable {
                onJobFinished(std::move(operation), finished);
            });
        job->start();
    }

    void onJobFinished(Operation operation, QKeychain::Job *job)
    {
        m_busy = false;
        SecureStoreResult result;
        switch (job->error()) {
        case QKeychain::NoError:
            if (operation.kind == Operation::Read)
                result.text = static_cast<QKeychain::ReadPasswordJob *>(job)->textData();
            break;
        case QKeychain::EntryNotFound:
            // Nothing stored: a read finds nothing, a removal has nothing to do.
            if (operation.kind == Operation::Write)
                result.error = QStringLiteral("secret service: %1").arg(job->errorString());
            break;
        case QKeychain::NoBackendAvailable:
            // The service went away after the probe; this operation has not happened yet.
            m_queue.push_front(std::move(operation));
            settle(SecureStore::Backend::Memory, job->errorString());
            return;
        default:
            result.error = QStringLiteral("secret service: %1").arg(job->errorString());
            break;
        }
        deliver(operation, result);
        pump();
    }

    static void deliver(Operation &operation, const SecureStoreResult &result)
    {
        if (!operation.done || !operation.context)
            return;
        // Queued even when the result is known at once, so no completion runs inside the call
        // that asked for it; a context deleted meanwhile takes the pending call with it.
        QMetaObject::invokeMethod(
            operation.context.data(), [done = std::move(operation.done), result] { done(result); },
            Qt::QueuedConnection);
    }

    SecureStore::Backend m_state = SecureStore::Backend::Probing;
    std::deque<Operation> m_queue;
    bool m_busy = false;
    QHash<QString, QString> m_memory;
    QList<QPointer<SecureStore>> m_stores;
};

} // namespace

SecureStore::SecureStore(QObject *parent) : QObject(parent)
{
    SecretBackend::get().attach(this);
}

SecureStore::~SecureStore()
{
    SecretBackend::get().detach(this);
}

SecureStore *SecureStore::instance()
{
    static QPointer<SecureStore> shared;
    if (!shared)
        shared = new SecureStore(QCoreApplication::instance());
    return shared;
}

SecureStore::Backend SecureStore::backend() const
{
    return SecretBackend::get().state();
}

void SecureStore::read(const QString &key, QObject *context, Callback done)
{
    SecretBackend::get().enqueue({Operation::Read, key, {}, context, std::move(done)});
}

void SecureStore::write(const QString &key, const QString &text, QObject *context, Callback done)
{
    SecretBackend::get().enqueue({Operation::Write, key, text, context, std::move(done)});
}

void SecureStore::remove(const QString &key, QObject *context, Callback done)
{
    SecretBackend::get().enqueue({Operation::Remove, key, {}, context, std::move(done)});
}

} // namespace quorvina
