#include "platform/auth/GoogleSignIn.h"

#include "platform/auth/Pkce.h"
#include "platform/config/AppConfiguration.h"
#include "platform/config/Loopback.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace quorvina::auth {

namespace {

Q_LOGGING_CATEGORY(lcSignIn, "quorvina.signin")

using cloud::Error;
using Code = cloud::Error::Code;

// Limits for the loopback listener and the provider requests: a request head may grow to 16 KiB,
// at most 8 browser connections are served at once, each connection is dropped 10 s after it is
// accepted, and each network transfer is abandoned after 30 s without data; provider text is cut
// to 300 characters.
constexpr qsizetype kMaxRequestBytes = 16 * 1024;
constexpr int kMaxConnections = 8;
constexpr int kConnectionIdleMs = 10'000;
constexpr int kTransferTimeoutMs = 30'000;
constexpr qsizetype kMaxProviderText = 300;

// Plain https, or http to this machine (the development identity provider).
bool isAcceptableEndpoint(const QUrl &url)
{
    // Rejects anything that cannot be addressed on its own: invalid, relative or host-less URLs
    // fail whatever their scheme.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    return url.scheme() == QLatin1String("https")
        || (url.scheme() == QLatin1String("http") && isLoopbackHost(url.host()));
}

// A provider's words, for a person: one line, printable, not endless.
QString providerText(QString text)
{
    // Control and format characters (newlines, tabs, zero-width marks) become spaces first, so
    // simplified() then folds them with other whitespace: "bad\n\trequest" becomes "bad request".
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char(' ');
    text = text.simplified();
    // Longer text is cut to 300 characters plus an ellipsis, so at most 301 characters reach the
    // error message.
    if (text.size() > kMaxProviderText)
        text = text.left(kMaxProviderText) + QChar(0x2026);
    return text;
}

// Encodes fields as application/x-www-form-urlencoded in the given order, percent-encoding keys
// and values separately so that '&', '=' or spaces inside them cannot split a field: ("scope",
// "openid email") gives "scope=openid%20email". An empty list gives an empty array. listen() also
// uses it to build the URL query.
QByteArray form(const QList<std::pair<QString, QString>> &fields)
{
    QByteArray out;
    for (const auto &[key, value] : fields) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

// Both %1 placeholders take the title, so it appears as the tab title and as the heading.
QByteArray page(const QString &title, const QString &message)
{
    // Fixed texts only: nothing from the request is echoed into the page.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>"
                          "</head><body style=\"font-family: sans-serif; margin: 3em\">"
                          "<h1>%1</h1><p>%2</p></body></html>")
        .arg(title, message)
        .toUtf8();
}

QByteArray httpResponse(int status, const QByteArray &reason, const QByteArray &body)
{
    // Content-Length counts the bytes of the UTF-8 body. Connection: close matches reply(), which
    // disconnects right after writing.
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
        + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(body.size())
        + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

// A value of a query parameter that must come exactly once.
std::optional<QString> single(const QUrlQuery &query, const QString &key)
{
    // Absent and repeated parameters both yield nullopt, so "state=a&state=b" counts as no state
    // rather than letting either copy pass.
    const QStringList values = query.allQueryItemValues(key, QUrl::FullyDecoded);
    if (values.size() != 1)
        return std::nullopt;
    return values.front();
}

bool transportFailed(QNetworkReply *reply)
{
    // A reply without an HTTP status never got a response from the server, for example on a
    // connection, TLS or timeout failure. An HTTP error such as 400 still has a status, and the
    // callers judge it by its body.
    return !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

} // namespace

// ---- Options

GoogleSignInOptions GoogleSignInOptions::google(const QString &clientId)
{
    // Fixed endpoints and no discovery; clientSecret stays empty and the scopes keep their
    // default.
    GoogleSignInOptions o;
    o.clientId = clientId;
    o.authorizationEndpoint = QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
    o.tokenEndpoint = QUrl(QStringLiteral("https://oauth2.googleapis.com/token"));
    return o;
}

GoogleSignInOptions GoogleSignInOptions::fromConfiguration(const AppConfiguration &configuration)
{
    // Explicit endpoints are used only when both are given. If either is missing, the discovery
    // address and issuer are taken instead and both endpoints stay empty.
    GoogleSignInOptions o;
    const auto &provider = configuration.identityProvider;
    // Loading names the issuer's discovery document when the endpoints are not given.
    if (!provider.authorizationEndpoint.isEmpty() && !provider.tokenEndpoint.isEmpty()) {
        o.authorizationEndpoint = provider.authorizationEndpoint;
        o.tokenEndpoint = provider.tokenEndpoint;
    } else {
        o.discovery = provider.discovery;
        o.issuer = provider.issuer;
    }
    o.clientId = configuration.oauthClientId;
    o.clientSecret = configuration.oauthClientSecret;
    return o;
}

GoogleSignInOptions GoogleSignInOptions::forIssuer(const QUrl &issuer, const QString &clientId)
{
    GoogleSignInOptions o;
    o.clientId = clientId;
    // The endpoints stay empty, so start() always takes the discovery path. The issuer is kept so
    // that discover() can check that the document names it.
    o.discovery = discoveryDocumentOf(issuer);
    o.issuer = issuer;
    return o;
}

// ---- The flow

class GoogleSignIn::Flow : public QObject {
public:
    // guarded_ records whether a context was given at all, because the QPointer alone cannot tell
    // a missing context from one already destroyed. The flow is a child of the owner and keeps its
    // own copy of the owner's options.
    Flow(GoogleSignIn *owner, QObject *context, CredentialCallback done)
        : QObject(owner), owner_(owner), context_(context), guarded_(context != nullptr),
          done_(std::move(done)), options_(owner->options_)
    { }

    ~Flow() override
    {
        // The sockets and replies end with their owners below; none of their signals may
        // reach this half-destroyed flow.
        for (QObject *child : server_.findChildren<QObject *>())
            child->disconnect(this);
        for (QObject *child : network_.findChildren<QObject *>())
            child->disconnect(this);
    }

    // Every failure path here calls fail(), which finishes the flow and schedules its deletion, so
    // nothing may use the flow after a failed start.
    void start()
    {
        if (options_.clientId.isEmpty()) {
            fail(Code::InvalidArgument,
                GoogleSignIn::tr("Sign-in is not configured (no OAuth client ID)."));
            return;
        }
        // The single deadline starts before discovery, so it covers discovery, the person's time
        // in the browser and the token exchange alike.
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] {
            // The message counts whole minutes. The default 5 minutes gives "5 minute(s)" and 90 s
            // gives 1. A timeout under one minute truncates to 0 and takes the wording without a
            // number.
            const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(options_.timeout);
            fail(Code::DeadlineExceeded,
                minutes.count() >= 1
                    ? GoogleSignIn::tr(
                        "Sign-in timed out: no answer from the browser within %n minute(s).", "",
                        int(minutes.count()))
                    : GoogleSignIn::tr("Sign-in timed out: no answer from the browser in time."));
        });
        timer_.start(options_.timeout);
        // A discovery address takes precedence over any endpoints also set in the options.
        if (!options_.discovery.isEmpty())
            discover();
        else
            listen(options_.authorizationEndpoint, options_.tokenEndpoint);
    }

    void cancel() { fail(Code::Cancelled, GoogleSignIn::tr("Sign-in was cancelled.")); }
    QUrl redirectUri() const { return redirectUri_; }

private:
    void discover()
    {
        if (!isAcceptableEndpoint(options_.discovery)) {
            fail(Code::InvalidArgument,
                GoogleSignIn::tr("The identity provider's address is not usable."));
            return;
        }
        QNetworkRequest request(options_.discovery);
        request.setTransferTimeout(kTransferTimeoutMs);
        QNetworkReply *reply = network_.get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            reply->deleteLater();
            if (transportFailed(reply)) {
                fail(Code::Unavailable,
                    GoogleSignIn::tr("The identity provider could not be reached: %1")
                        .arg(providerText(reply->errorString())));
                return;
            }
            // A body that is not a JSON object yields an empty object, so an unparsable body fails
            // the endpoint check below just like missing fields.
            const QJsonObject document = QJsonDocument::fromJson(reply->readAll()).object();
            const QUrl authorization(
                document.value(QLatin1String("authorization_endpoint")).toString());
            const QUrl token(document.value(QLatin1String("token_endpoint")).toString());
            // An HTTP error status fails here even when the body happens to contain both
            // endpoints.
            if (reply->error() != QNetworkReply::NoError || authorization.isEmpty()
                || token.isEmpty()) {
                fail(Code::InvalidArgument,
                    GoogleSignIn::tr("The identity provider's discovery document is unusable."));
                return;
            }
            // OpenID Connect Discovery: the document must be the configured issuer's own.
            if (!options_.issuer.isEmpty()
                && document.value(QLatin1String("issuer")).toString()
                    != options_.issuer.toString(QUrl::FullyEncoded)) {
                // Reached when the strings differ. The configured issuer in fully encoded form is
                // compared character for character with the document's, so a trailing slash on
                // only one side already fails.
                fail(Code::InvalidArgument,
                    GoogleSignIn::tr("The identity provider's discovery document names another "
                                     "issuer than the configured one."));
                return;
            }
            // Endpoints taken from the document still go through the same https-or-loopback check
            // at the start of listen().
            listen(authorization, token);
        });
    }

    void listen(const QUrl &authorizationEndpoint, const QUrl &tokenEndpoint)
    {
        if (!isAcceptableEndpoint(authorizationEndpoint) || !isAcceptableEndpoint(tokenEndpoint)) {
            fail(Code::InvalidArgument,
                GoogleSignIn::tr("The identity provider's addresses are not usable."));
            return;
        }
        // Kept for exchange(); the authorization endpoint is only needed to build the URL below.
        tokenEndpoint_ = tokenEndpoint;
        // Loopback only: nothing else on the network can deliver (or read) the code.
        if (!server_.listen(QHostAddress::LocalHost, 0)) {
            fail(Code::Unavailable,
                GoogleSignIn::tr("Sign-in could not wait for the browser: %1")
                    .arg(server_.errorString()));
            return;
        }
        // Caps the backlog of connections waiting for accept(), separately from the live-socket
        // cap that accept() enforces.
        server_.setMaxPendingConnections(kMaxConnections);
        connect(&server_, &QTcpServer::newConnection, this, &Flow::accept);
        redirectUri_
            = QUrl(QStringLiteral("http://127.0.0.1:%1/callback").arg(server_.serverPort()));

        // state_ ties the browser's reply to this flow. verifier_ never leaves the process; only
        // its S256 hash goes into the URL.
        state_ = pkce::randomToken();
        verifier_ = pkce::randomToken();
        QUrl url = authorizationEndpoint;
        QUrlQuery existing(url);
        QList<std::pair<QString, QString>> fields;
        // Query items already on the authorization endpoint are kept ahead of the protocol's own.
        // The whole query is then rebuilt by form(), so every value is percent-encoded exactly
        // once.
        for (const auto &item : existing.queryItems(QUrl::FullyDecoded))
            fields.append({item.first, item.second});
        fields.append({QStringLiteral("response_type"), QStringLiteral("code")});
        fields.append({QStringLiteral("client_id"), options_.clientId});
        fields.append({QStringLiteral("redirect_uri"), redirectUri_.toString()});
        fields.append({QStringLiteral("scope"), options_.scopes.join(QLatin1Char(' '))});
        fields.append({QStringLiteral("state"), state_});
        fields.append({QStringLiteral("code_challenge"), pkce::challenge(verifier_)});
        fields.append({QStringLiteral("code_challenge_method"), QStringLiteral("S256")});
        // fromLatin1 loses nothing here, because form() output is plain ASCII after
        // percent-encoding.
        url.setQuery(QString::fromLatin1(form(fields)), QUrl::StrictMode);

        // The opener is read from the owner at this point, so an injected opener replaces the
        // desktop browser for this sign-in.
        const BrowserOpener opener = owner_->opener_;
        const bool opened = opener ? opener(url) : QDesktopServices::openUrl(url);
        // Nothing else needs undoing here: fail() reaches finish(), which closes the listener.
        if (!opened)
            fail(Code::Unavailable,
                GoogleSignIn::tr("No web browser could be opened for signing in."));
    }

    // Runs on each newConnection signal and drains every pending socket, since one signal may
    // stand for several connections.
    void accept()
    {
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            // Once a callback has been handled, or when 8 connections are live, further
            // connections are aborted without any response.
            if (sockets_ >= kMaxConnections || answered_) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            ++sockets_;
            // The idle timer is a child of the socket and dies with it. It is started once and
            // never restarted, so it aborts the connection 10 s after acceptance, not 10 s after
            // the last byte.
            auto *idle = new QTimer(socket);
            idle->setSingleShot(true);
            connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
            idle->start(kConnectionIdleMs);
            // The buffer is captured only by the read handler of this connection. It collects
            // chunks because a request head may arrive over several reads.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                // Checked before searching for the end of the head, so a client that never sends a
                // blank line cannot grow the buffer past 16 KiB plus one read.
                if (buffer->size() > kMaxRequestBytes) {
                    reply(socket, 431, "Request Header Fields Too Large",
                        page(GoogleSignIn::tr("Sign-in"),
                            GoogleSignIn::tr("The request was too large.")));
                    return;
                }
                // Only the head, up to the blank line, is passed on; a GET callback carries no
                // body, and any bytes after the head are ignored.
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                // Stops further reads so that each connection is handled at most once.
                disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
                handle(socket, buffer->left(end));
            });
            // Frees this connection's place in the sockets_ count.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                --sockets_;
                socket->deleteLater();
            });
        }
    }

    void reply(QTcpSocket *socket, int status, const QByteArray &reason, const QByteArray &body)
    {
        // The "answered" property marks sockets whose page may still be on its way out, so
        // finish() lets them complete instead of aborting them.
        socket->setProperty("answered", true);
        socket->write(httpResponse(status, reason, body));
        socket->disconnectFromHost();
    }

    void handle(QTcpSocket *socket, const QByteArray &head)
    {
        // The first line must split into exactly three space-separated parts ending in an HTTP
        // version, e.g. "GET /callback?code=abc&state=xyz HTTP/1.1"; an extra space makes more
        // parts and earns a 400.
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/")) {
            reply(socket, 400, "Bad Request",
                page(GoogleSignIn::tr("Sign-in"), GoogleSignIn::tr("Bad request.")));
            return;
        }
        if (requestLine[0] != "GET") {
            reply(socket, 405, "Method Not Allowed",
                page(GoogleSignIn::tr("Sign-in"), GoogleSignIn::tr("Not allowed.")));
            return;
        }
        // The target is still percent-encoded, and the path is compared exactly, so "/callback/"
        // or "/Callback" gets a 404.
        const QByteArray target = requestLine[1];
        const qsizetype question = target.indexOf('?');
        const QByteArray path = question < 0 ? target : target.left(question);
        if (path != "/callback" || answered_) {
            // Browsers also ask for /favicon.ico and the like.
            reply(socket, 404, "Not Found",
                page(GoogleSignIn::tr("Sign-in"), GoogleSignIn::tr("Nothing here.")));
            return;
        }
        const QUrlQuery query(
            QString::fromLatin1(question < 0 ? QByteArray() : target.mid(question + 1)));

        // Any GET to /callback ends the wait, whatever it carries. The listener closes before the
        // state is checked, so a mismatching reply fails the flow instead of waiting for another.
        answered_ = true;
        server_.close();
        // Exact string equality; a missing or repeated state parameter is a mismatch too.
        const std::optional<QString> state = single(query, QStringLiteral("state"));
        if (!state || *state != state_) {
            reply(socket, 400, "Bad Request",
                page(GoogleSignIn::tr("Sign-in failed"),
                    GoogleSignIn::tr(
                        "This reply does not belong to the sign-in that Quorvina started. Return "
                        "to Quorvina and try again.")));
            fail(Code::Aborted,
                GoogleSignIn::tr(
                    "The browser's reply did not belong to this sign-in (state mismatch)."));
            return;
        }
        // The error parameter is checked before the code. "access_denied" becomes Cancelled; any
        // other error becomes PermissionDenied.
        if (const auto error = single(query, QStringLiteral("error"))) {
            if (*error == QLatin1String("access_denied")) {
                reply(socket, 200, "OK",
                    page(GoogleSignIn::tr("Sign-in cancelled"),
                        GoogleSignIn::tr("You can close this window and return to Quorvina.")));
                fail(Code::Cancelled, GoogleSignIn::tr("Sign-in was cancelled."));
                return;
            }
            reply(socket, 200, "OK",
                page(GoogleSignIn::tr("Sign-in failed"),
                    GoogleSignIn::tr("You can close this window and return to Quorvina.")));
            // Falls back to the bare error code when no description is given; either is cleaned by
            // providerText before it goes into the message.
            const QString description
                = query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
            fail(Code::PermissionDenied,
                GoogleSignIn::tr("The identity provider refused the sign-in: %1")
                    .arg(providerText(description.isEmpty() ? *error : description)));
            return;
        }
        // An empty code counts as absent.
        const std::optional<QString> code = single(query, QStringLiteral("code"));
        if (!code || code->isEmpty()) {
            reply(socket, 400, "Bad Request",
                page(GoogleSignIn::tr("Sign-in failed"),
                    GoogleSignIn::tr("The reply carried no authorisation code.")));
            fail(Code::PermissionDenied,
                GoogleSignIn::tr("The identity provider's reply carried no authorisation code."));
            return;
        }
        // The browser is told of success before the exchange runs, so a failed exchange is
        // reported only through the callback.
        reply(socket, 200, "OK",
            page(GoogleSignIn::tr("Signed in"),
                GoogleSignIn::tr("You can close this window and return to Quorvina.")));
        exchange(*code);
    }

    void exchange(const QString &code)
    {
        QNetworkRequest request(tokenEndpoint_);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
            QStringLiteral("application/x-www-form-urlencoded"));
        request.setRawHeader("Accept", "application/json");
        request.setTransferTimeout(kTransferTimeoutMs);
        // redirect_uri must match the one sent to the authorization endpoint. code_verifier lets
        // the token endpoint check the code against the earlier challenge.
        QByteArray body = form({
            {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
            {QStringLiteral("code"), code},
            {QStringLiteral("redirect_uri"), redirectUri_.toString()},
            {QStringLiteral("client_id"), options_.clientId},
            {QStringLiteral("code_verifier"), verifier_},
        });
        // Encoded on its own and joined with '&', so the secret is sent only when it is
        // configured.
        if (!options_.clientSecret.isEmpty())
            body += '&' + form({{QStringLiteral("client_secret"), options_.clientSecret}});
        QNetworkReply *reply = network_.post(request, body);
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            reply->deleteLater();
            if (transportFailed(reply)) {
                fail(Code::Unavailable,
                    GoogleSignIn::tr("The identity provider could not be reached: %1")
                        .arg(providerText(reply->errorString())));
                return;
            }
            // As in discovery, a body that is not a JSON object becomes an empty object.
            const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
            const QString error = answer.value(QLatin1String("error")).toString();
            if (reply->error() != QNetworkReply::NoError || !error.isEmpty()) {
                const QString description
                    = answer.value(QLatin1String("error_description")).toString();
                // Takes the most specific reason: the description, then the error code, then the
                // status. A 400 with {"error":"invalid_grant"} and no description gives
                // "invalid_grant"; a bare 502 gives "HTTP 502".
                const QString reason = !description.isEmpty() ? description
                    : !error.isEmpty()
                    ? error
                    : QStringLiteral("HTTP %1").arg(
                        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
                fail(Code::PermissionDenied,
                    GoogleSignIn::tr("The identity provider refused the sign-in: %1")
                        .arg(providerText(reason)));
                return;
            }
            // Only the ID token is required; the access token may be empty.
            GoogleCredential credential;
            credential.idToken = answer.value(QLatin1String("id_token")).toString();
            credential.accessToken = answer.value(QLatin1String("access_token")).toString();
            if (credential.idToken.isEmpty()) {
                fail(Code::PermissionDenied,
                    GoogleSignIn::tr("The identity provider returned no ID token."));
                return;
            }
            finish(cloud::Result<GoogleCredential>(std::move(credential)));
        });
    }

    void fail(Code code, const QString &description)
    {
        // Cancellations are not logged; other failures log only the code name, never the
        // description.
        if (code != Code::Cancelled)
            qCInfo(lcSignIn, "sign-in failed (%s)", qUtf8Printable(Error::codeName(code)));
        finish(cloud::Result<GoogleCredential>(Error::make(code, description)));
    }

    // Once; the flow is gone after it.
    void finish(const cloud::Result<GoogleCredential> &result)
    {
        // Later calls are ignored, such as a timeout after a callback or a cancel after an error,
        // so the callback runs at most once.
        if (finished_)
            return;
        finished_ = true;
        // Stops the deadline and the listener first, so no timeout or new connection arrives while
        // the flow winds down.
        timer_.stop();
        server_.close();
        // A page still on its way to the browser outlives the flow; anything else ends here.
        for (QTcpSocket *socket : server_.findChildren<QTcpSocket *>()) {
            socket->disconnect(this);
            if (socket->property("answered").toBool()
                && socket->state() != QAbstractSocket::UnconnectedState) {
                socket->setParent(owner_);
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            } else {
                socket->abort();
            }
        }
        // Copies are taken because done_ is moved out and the flow is deleted before the queued
        // call runs.
        QPointer<QObject> context = context_;
        const bool guarded = guarded_;
        // Queued on the owner, so the callback runs from the event loop after finish() returns. It
        // is dropped if the owner is destroyed first, and skipped when a given context has already
        // gone.
        QMetaObject::invokeMethod(
            owner_,
            [context, guarded, done = std::move(done_), result] {
                if (done && (!guarded || context))
                    done(result);
            },
            Qt::QueuedConnection);
        // Must stay last: it schedules deletion of this flow.
        owner_->finished(this);
    }

    GoogleSignIn *const owner_;
    QPointer<QObject> context_;
    const bool guarded_;
    CredentialCallback done_;
    const GoogleSignInOptions options_;
    QNetworkAccessManager network_;
    QTcpServer server_;
    QTimer timer_;
    QUrl tokenEndpoint_;
    QUrl redirectUri_;
    QString state_;
    QString verifier_;
    // Live browser connections: raised in accept() and lowered on disconnect.
    int sockets_ = 0;
    // Set by the first /callback request; later connections and requests are turned away.
    bool answered_ = false;
    bool finished_ = false;
};

// ---- GoogleSignIn

GoogleSignIn::GoogleSignIn(GoogleSignInOptions options, QObject *parent)
    : QObject(parent), options_(std::move(options))
{ }

GoogleSignIn::~GoogleSignIn() = default;

void GoogleSignIn::setBrowserOpener(BrowserOpener opener)
{
    opener_ = std::move(opener);
}

void GoogleSignIn::signIn(QObject *context, CredentialCallback done)
{
    // A running flow is cancelled first, so its own callback is queued with Cancelled ahead of
    // anything from the new flow.
    cancel();
    // The flow is a child of this object and is tracked by a QPointer, so flow_ becomes null by
    // itself once the flow is deleted.
    auto *flow = new Flow(this, context, std::move(done));
    flow_ = flow;
    flow->start();
}

void GoogleSignIn::cancel()
{
    if (flow_)
        flow_->cancel();
}

// True from signIn() until the flow finishes.
bool GoogleSignIn::isActive() const
{
    return !flow_.isNull();
}

QUrl GoogleSignIn::redirectUri() const
{
    // Empty before the listener is up and after the flow has ended.
    return flow_ ? flow_->redirectUri() : QUrl();
}

void GoogleSignIn::finished(Flow *flow)
{
    // Clears the pointer only when it still names this flow, so a flow that is no longer current
    // cannot reset it.
    if (flow_ == flow)
        flow_.clear();
    // Later: this may run inside one of the flow's own signals.
    flow->deleteLater();
}

} // namespace quorvina::auth
