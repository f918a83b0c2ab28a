#pragma once

#include "app/AppServices.h"
#include "platform/auth/AuthClient.h"
#include "platform/cloud/Error.h"
#include "platform/cloud/Value.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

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
    // no window to sign in over): then nothing happens.
    Q_INVOKABLE void signInWithGoogle();

    // What sign-in merges into users/<uid>. `withUsername` is false when the document already
    // names the user (or could not be read), so a name chosen later is never overwritten.
    static cloud::ValueMap userFields(const auth::AuthUser &user, bool withUsername);
    // "<prefix>" followed by the error's description, as one sentence.
    static QString failureText(const QString &prefix, const cloud::Error &error);

signals:
    void errorMessageChanged();
    void finished(bool success);

private:
    void fail(const QString &prefix, const cloud::Error &error);
    void storeUser(const auth::AuthUser &user);

    QPointer<AppServices> services_;
    QString errorMessage_;
};

} // namespace quorvina
