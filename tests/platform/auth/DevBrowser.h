#pragma once

// Plays the person at the browser for the development identity provider, over plain HTTP:
// loads the page the client opened, fills in the account form, presses a button and follows
// the provider's redirect to the client's loopback listener, as a browser would.

#include "platform/auth/AuthClient.h"
#include "platform/auth/GoogleSignIn.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

namespace quorvina::auth::test {

struct DevAccount {
    QString email;
    QString name;
    QString photoUrl;
};

class DevBrowser : public QObject {
public:
    enum class Action {
        SignIn,
        Cancel, // the page's Cancel button
        WrongState, // a reply with someone else's state reaches the listener
        WrongCode, // the listener gets a code the provider never issued
        Nothing, // the person walks away
    };

    explicit DevBrowser(DevAccount account, Action action = Action::SignIn);

    BrowserOpener opener();

    QUrl opened() const { return opened_; } // the authorisation address the client asked for
    bool finished() const { return finished_; }
    // Empty while everything went as a browser expects.
    QString problem() const { return problem_; }
    // The loopback listener's answer to the redirect.
    int callbackStatus() const { return callbackStatus_; }
    QByteArray callbackBody() const { return callbackBody_; }

private:
    void load(const QUrl &url);
    void submit(const QUrl &page, const QByteArray &html);
    void follow(const QUrl &location);
    void fail(const QString &problem);

    DevAccount account_;
    Action action_;
    QNetworkAccessManager network_;
    QUrl opened_;
    bool finished_ = false;
    QString problem_;
    int callbackStatus_ = 0;
    QByteArray callbackBody_;
};

// Signs `auth` in as `account` through the whole browser flow against a development issuer;
// empty on success, else what went wrong.
QString signInThroughBrowser(AuthClient &auth, const QUrl &issuer, const QString &clientId,
    const DevAccount &account, int timeoutMs = 15000);

} // namespace quorvina::auth::test
