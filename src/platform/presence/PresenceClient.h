#pragma once

#include "platform/auth/Registration.h"
#include "platform/cloud/detail/Reconnect.h"
#include "platform/cloud/Error.h"
#include "platform/cloud/Result.h"
#include "platform/cloud/Value.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quorvina::cloud {
class DocumentDatabase;
namespace detail {
class Core;
}
} // namespace quorvina::cloud

namespace quorvina::auth {
class AuthClient;
}

namespace quorvina::v1 {
class PresenceEvent;
class PresenceRequest;
} // namespace quorvina::v1

namespace quorvina::presence {

namespace detail {
class PresenceStream;
}

// The value at a path; a path that holds nothing has exists == false and a null value.
struct PresenceSnapshot {
    QString path;
    bool exists = false;
    cloud::Value value;
};

// Every callback runs later on the main thread, and only while its `context` (when given) and
// the client still exist.
using PresenceCallback = std::function<void(const cloud::Result<PresenceSnapshot> &result)>;
using PresenceWriteCallback = std::function<void(const cloud::Error &error)>;

class PresenceClient;

// A path of the presence store ("status/<uid>"), or ".info/connected".
class PresenceReference {
public:
    PresenceReference() = default;

    QString path() const { return path_; }
    PresenceReference child(const QString &relativePath) const;

    // A plain value (no write markers); null removes what the path holds.
    void setValue(const cloud::Value &value, QObject *context = nullptr,
        PresenceWriteCallback done = {}) const;
    // Written by the server when this client's connection ends or goes silent. Holds for the
    // current connection only: register again after a reconnection.
    void onDisconnectSetValue(const cloud::Value &value, QObject *context = nullptr,
        PresenceWriteCallback done = {}) const;
    void cancelOnDisconnect(QObject *context = nullptr, PresenceWriteCallback done = {}) const;
    // The current value, then every change.
    auth::Registration observe(QObject *context, PresenceCallback callback) const;

private:
    friend class PresenceClient;
    PresenceReference(PresenceClient *client, QString path);

    QPointer<PresenceClient> client_;
    QString path_;
};

// The client of the server's realtime key-value store, on the main thread, next to the document
// database whose connection it shares. It keeps one stream to the server while a user is signed
// in, reconnecting with back-off, and observations survive reconnections. ".info/connected" is
// true while that stream is up and accepted by the server.
//
// Writes wait for the connection while a user is signed in and fail with Unauthenticated
// otherwise; a write that was sent but not acknowledged when the connection broke fails with
// Unavailable, because it may or may not have taken effect.
class PresenceClient : public QObject {
    Q_OBJECT
public:
    PresenceClient(
        cloud::DocumentDatabase &database, auth::AuthClient &auth, QObject *parent = nullptr);
    ~PresenceClient() override;

    static QString connectedPath() { return QStringLiteral(".info/connected"); }

    PresenceReference reference(const QString &path);

    auth::Registration observe(const QString &path, QObject *context, PresenceCallback callback);
    void setValue(const QString &path, const cloud::Value &value, QObject *context = nullptr,
        PresenceWriteCallback done = {});
    void onDisconnectSetValue(const QString &path, const cloud::Value &value,
        QObject *context = nullptr, PresenceWriteCallback done = {});
    void cancelOnDisconnect(
        const QString &path, QObject *context = nullptr, PresenceWriteCallback done = {});

    bool isConnected() const { return connected_; }

private:
    struct Pending {
        std::shared_ptr<v1::PresenceRequest> request;
        QPointer<QObject> context;
        bool guarded = false;
        PresenceWriteCallback done;
        int observerId = 0; // set for an observation: its failure ends the observer
    };
    struct Observer {
        std::shared_ptr<auth::ListenerHandle> handle;
        QString path;
        QPointer<QObject> context;
        bool guarded = false;
        PresenceCallback callback;
        bool local = false; // ".info/connected"
        std::optional<PresenceSnapshot> last; // what it saw last, so repeats stay quiet
    };

    void write(const QString &path, std::shared_ptr<v1::PresenceRequest> request, QObject *context,
        PresenceWriteCallback done, bool plainValue, const cloud::Value &value);
    void send(Pending pending);
    void transmit(Pending pending);
    void userChanged();
    void ensureStream();
    void openStream();
    void renewStreamToken();
    void closeStream(const cloud::Error &why);
    void onEvent(quint64 generation, const v1::PresenceEvent &event);
    void onDone(quint64 generation, int code);
    void setConnected(bool connected);
    void complete(Pending &pending, const cloud::Error &error);
    void deliver(Observer &observer, const cloud::Result<PresenceSnapshot> &result, bool last);
    void removeObserver(int id);
    void observeOnStream(int id, const Observer &observer);

    std::weak_ptr<cloud::detail::Core> core_;
    QPointer<auth::AuthClient> auth_;

    std::map<int, Observer> observers_;
    int nextObserverId_ = 1;
    std::deque<Pending> queued_; // waiting for the connection
    std::map<qint64, Pending> inFlight_; // sent on the current stream, not yet acknowledged
    qint64 nextRequestId_ = 1;

    std::shared_ptr<detail::PresenceStream> stream_;
    quint64 generation_ = 0;
    std::string streamToken_;
    QString streamUid_; // the user the stream runs as
    bool connected_ = false;
    bool refreshTried_ = false;
    cloud::detail::Reconnector reconnector_;
};

} // namespace quorvina::presence
