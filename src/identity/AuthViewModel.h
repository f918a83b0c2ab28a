#pragma once

#include "app/AppServices.h"
#include "platform/auth/AuthClient.h"
#include "platform/cloud/Error.h"
#include "platform/cloud/Value.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quorvina {

// The sign-in screen's model: Google sign-in, the session with our server, and the user's
// document. Main thread only. errorMessage keeps the last failure until the screen goes away,
// through later attempts, successful ones included.
class AuthViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    // On AppServices::current(), as QML makes it.
    explicit AuthViewModel(QObject *parent = nullptr);
    explicit AuthViewModel(AppServices &services, QObject *parent = nullptr);

    QString errorMessage() const { return errorMessage_; }

    // Emits finished() once per attempt, unless the attempt cannot start at all (no client ID,
    // no window to sign in over): then nothing happens. Success is a session for the account
    // that still stands once the user's document has been merged.
    Q_INVOKABLE void signInWithGoogle();

    // What sign-in merges into users/<uid>. `withUsername` is false when the document already
    // names the user (or could not be read), so a name chosen later is never overwritten.
    static cloud::ValueMap userFields(const auth::AuthUser &user, bool withUsername);
    // Merges userFields into users/<uid> (reading first whether the document names the user),
    // with `services` as the owner of the pending calls, so the sign-in screen going away never
    // drops it. `done` follows the write, or the read when the session has changed meanwhile
    // (nothing is written for a uid no longer signed in); it never runs once `services` is gone.
    static void storeUser(
        AppServices &services, const auth::AuthUser &user, std::function<void()> done);
    // "<prefix>" followed by the error's description, as one sentence.
    static QString failureText(const QString &prefix, const cloud::Error &error);

signals:
    void errorMessageChanged();
    void finished(bool success);

private:
    void fail(const QString &prefix, const cloud::Error &error);

    QPointer<AppServices> services_;
    QString errorMessage_;
};

} // namespace quorvina
