#pragma once

#include "platform/cloud/Error.h"
#include "platform/cloud/Result.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>

namespace quorvina {
struct AppConfiguration;
}

namespace quorvina::auth {

// What a finished sign-in yields, for AuthClient::signInWithCredential.
struct GoogleCredential {
    QString idToken;
    QString accessToken;
};

struct GoogleSignInOptions {
    QString clientId;
    // Sent with the code exchange when set (Google wants one for desktop applications).
    QString clientSecret;
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    // When set, the two endpoints come from this OpenID discovery document instead, which must
    // name `issuer` when that is set.
    QUrl discovery;
    QUrl issuer;
    QStringList scopes {
        QStringLiteral("openid"), QStringLiteral("email"), QStringLiteral("profile")};
    // How long the person may take in the browser.
    std::chrono::milliseconds timeout {std::chrono::minutes(5)};

    // Google's endpoints.
    static GoogleSignInOptions google(const QString &clientId);
    // The provider the configuration names, with its client ID and secret.
    static GoogleSignInOptions fromConfiguration(const AppConfiguration &configuration);
    // An issuer that publishes its endpoints at <issuer>/.well-known/openid-configuration, such
    // as the development identity provider of the embedded server.
    static GoogleSignInOptions forIssuer(const QUrl &issuer, const QString &clientId);
};

// Shows `url` to the person; false when no browser could be opened.
using BrowserOpener = std::function<bool(const QUrl &url)>;
using CredentialCallback = std::function<void(const cloud::Result<GoogleCredential> &result)>;

// OAuth 2.0 authorisation code flow with PKCE (S256) and a loopback redirect, in the system
// browser. On the main thread; the callback runs later through the event loop, and only while
// `context` (when given) and this object still exist. Errors:
//   Cancelled          the person cancelled (in the browser or through cancel())
//   DeadlineExceeded   no answer from the browser within the time-out
//   Aborted            a reply that does not belong to this sign-in (state mismatch)
//   PermissionDenied   the provider refused, with its reason
//   Unavailable        the provider could not be reached, or no browser could be opened
//   InvalidArgument    the options or the provider's discovery document are unusable
class GoogleSignIn : public QObject {
    Q_OBJECT
public:
    explicit GoogleSignIn(GoogleSignInOptions options, QObject *parent = nullptr);
    ~GoogleSignIn() override;

    // QDesktopServices::openUrl unless replaced (tests drive the page over HTTP instead).
    void setBrowserOpener(BrowserOpener opener);

    // One sign-in at a time: starting another cancels the one running.
    void signIn(QObject *context, CredentialCallback done);
    void cancel();
    bool isActive() const;

    // Where the provider sends the browser back to, while a sign-in waits for it.
    QUrl redirectUri() const;

private:
    class Flow;
    void finished(Flow *flow);

    GoogleSignInOptions options_;
    BrowserOpener opener_;
    QPointer<Flow> flow_;
    friend class Flow;
};

} // namespace quorvina::auth
