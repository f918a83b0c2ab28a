#pragma once

#include "platform/cloud/Error.h"
#include "platform/cloud/ListenerRegistration.h"
#include "platform/cloud/Paths.h"
#include "platform/cloud/References.h"
#include "platform/cloud/Result.h"
#include "platform/cloud/Snapshots.h"
#include "platform/cloud/Value.h"
#include "platform/cloud/WriteBatch.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace quorvina::cloud {

namespace detail {
struct EmbeddedStart;
}

// Where the documents live. Embedded runs the server in this process on a data folder;
// remote talks to a quorvina-server over TCP. Nothing else in the API depends on it.
struct DatabaseOptions {
    enum class Mode { Embedded, Remote };
    Mode mode = Mode::Embedded;
    QString dataDir; // Embedded
    QString serverAddress; // Remote: "host:port"
    // Remote: PEM certificates to trust for the server's TLS instead of the system's roots. A
    // server off loopback is always reached over TLS; one on loopback only when this is set.
    QString caFile;
    // Embedded: the audience its server requires of ID tokens; empty takes the server's
    // development default. The embedded server always runs the development identity provider.
    QString oauthClientId;
    // Embedded: the uids or verified e-mail addresses its server treats as administrators.
    QStringList administrators;
    std::chrono::milliseconds callTimeout {30'000};
    // Embedded: a start of the server under way on a thread of its own (startEmbeddedAhead),
    // which the database built from these options takes over.
    std::shared_ptr<detail::EmbeddedStart> embeddedStart;

    static DatabaseOptions embedded(const QString &dataDir);
    // Embedded: starts the server now, on another thread, so that its start (opening the
    // stores, a first start's new keys) overlaps the application's own; the database waits for
    // whatever is left of it. Nothing for a remote server.
    void startEmbeddedAhead();
    static DatabaseOptions remote(const QString &serverAddress, const QString &caFile = {});
};

// Returns the access token to attach to the next call, or an empty string for none. Called on
// the database's thread when each call starts.
using AccessTokenProvider = std::function<QString()>;
// Called on the database's thread when the server refused `rejected` as unauthenticated. Calls
// `done(true)` once the provider has a newer token, `done(false)` when it has none; the refused
// call is then retried once, or fails with the server's error.
using AccessTokenRefresher
    = std::function<void(const QString &rejected, std::function<void(bool refreshed)> done)>;

namespace detail {
class Core;
struct Access;
} // namespace detail

// The client side of the document database. Lives on one thread (the main thread): every
// call into it and every callback out of it happens there. Destroying it cancels whatever
// is still running; no callback runs afterwards.
//
//     auto user = db.collection("users").document(uid);
//     user.update({{"roles." + otherUid, "admin"}}, this, [](const Error &e) { ... });
//     registration_ = db.collection("messages").orderBy("sentAt").limit(50)
//         .addSnapshotListener(this, [this](const Result<QuerySnapshot> &r) { ... });
class DocumentDatabase : public QObject {
    Q_OBJECT
public:
    explicit DocumentDatabase(const DatabaseOptions &options, QObject *parent = nullptr);
    ~DocumentDatabase() override;

    // Set when the embedded server could not start or the address is unusable; every call
    // then fails with it.
    Error startupError() const;

    CollectionReference collection(const QString &path) const; // "users", "chats/a_b/messages"
    DocumentReference document(const QString &path) const; // "users/abc"
    WriteBatch batch() const;

    void setAccessTokenProvider(AccessTokenProvider provider);
    void setAccessTokenRefresher(AccessTokenRefresher refresher);
    // The provider's token changed (a new session, a sign-out): the listen stream reopens with
    // it, so its listeners run as the new caller.
    void accessTokenChanged();
    // The provider has a fresh token of the same session: the open listen stream carries on
    // with it, without starting over, before the old one expires.
    void accessTokenRefreshed();

    // Embedded: the address of the server's development identity provider
    // ("http://127.0.0.1:<port>"); empty otherwise.
    QString developmentIssuer() const;

private:
    std::shared_ptr<detail::Core> core_;
    friend struct detail::Access;
};

} // namespace quorvina::cloud
