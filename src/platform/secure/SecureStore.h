#pragma once

#include <functional>
#include <QObject>
#include <QString>

namespace quorvina {

struct SecureStoreResult {
    QString text; // what a read found; empty when nothing is stored
    QString error; // empty on success
    bool ok() const { return error.isEmpty(); }
};

// Secrets in the desktop's secret service (through QtKeychain), under the service "Quorvina".
// When no secret service is reachable the secrets live in this process's memory for the run,
// never in a file. All SecureStore objects of a process share one backend, so a second object
// reads what the first wrote. Operations run one after another in call order; each completion
// is delivered later through the event loop on `context`'s thread, and dropped when `context`
// is gone by then (or null). Secrets are never logged.
class SecureStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(Backend backend READ backend NOTIFY backendChanged)
    Q_PROPERTY(bool persistent READ isPersistent NOTIFY backendChanged)

public:
    enum class Backend {
        Probing, // looking for the secret service; operations wait
        SecretService,
        Memory,
    };
    Q_ENUM(Backend)

    using Callback = std::function<void(const SecureStoreResult &)>;

    static QString serviceName() { return QStringLiteral("Quorvina"); }
    // Keys in use.
    static QString aiApiKey() { return QStringLiteral("aiApiKey"); }
    // The AI service key of one account: the next account on the machine has its own.
    static QString aiApiKeyFor(const QString &uid) { return aiApiKey() + u'/' + uid; }
    static QString refreshTokenKey() { return QStringLiteral("refreshToken"); }

    explicit SecureStore(QObject *parent = nullptr);
    ~SecureStore() override;

    static SecureStore *instance();

    void read(const QString &key, QObject *context, Callback done);
    void write(
        const QString &key, const QString &text, QObject *context = nullptr, Callback done = {});
    // Removing a key that holds nothing succeeds.
    void remove(const QString &key, QObject *context = nullptr, Callback done = {});

    Backend backend() const;
    // True when secrets survive the run (the secret service holds them).
    bool isPersistent() const { return backend() == Backend::SecretService; }

signals:
    void backendChanged();
};

} // namespace quorvina
