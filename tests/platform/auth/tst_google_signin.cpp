// The browser sign-in: PKCE, the authorisation request, the loopback listener and the code
// exchange, against the development identity provider of a real embedded server.

#include "DevBrowser.h"
#include "QuorvinaTest.h"

#include "platform/auth/GoogleSignIn.h"
#include "platform/auth/Pkce.h"
#include "platform/cloud/DocumentDatabase.h"
#include "platform/config/AppConfiguration.h"
#include "server/identity/DevIdentityProvider.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <memory>
#include <optional>

using namespace quorvina::auth;
using quorvina::auth::test::DevAccount;
using quorvina::auth::test::DevBrowser;
using quorvina::cloud::Error;
using quorvina::cloud::Result;
using Code = quorvina::cloud::Error::Code;

// Drives GoogleSignIn end to end against the development issuer of an embedded DocumentDatabase
// started once in initTestCase, with DevBrowser standing in for the user's browser: it records the
// authorisation URL it is given and, depending on its Action, answers the loopback listener. Each
// slot builds its own GoogleSignIn, installs the browser's opener, calls signIn with a context
// object, and then lets the event loop run until the result callback fills a std::optional.
// Data-driven slots map a browser action, or a hand-made listener query, to the expected Error
// code and a fragment of its description. Other slots use a separately started DevIdentityProvider
// read through AppConfiguration, endpoints nobody answers, or a context that dies before the
// result.
Q_DECLARE_METATYPE(DevBrowser::Action)
Q_DECLARE_METATYPE(quorvina::cloud::Error::Code)

namespace {

// Given both to the servers as their OAuth client id and to every GoogleSignInOptions, so the
// client_id the flow sends matches what the provider was started with.
const QString kClientId = QStringLiteral("quorvina-test");

// A status of 0 means no HTTP answer: either the reply finished without a status attribute, or the
// five-second wait ran out before it finished.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

// The event loop keeps running while qWaitFor waits for the finished handler to set done, which
// any in-process listener needs in order to answer the request.
HttpAnswer httpGet(QNetworkAccessManager &network, const QUrl &url)
{
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    HttpAnswer answer;
    bool done = false;
    QObject::connect(reply, &QNetworkReply::finished, [&] {
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done; }, 5000);
    // deleteLater leaves the deletion to the event loop instead of deleting the reply here.
    reply->deleteLater();
    return answer;
}

// The listener's address with the given query, for replies that no provider sent.
QUrl callback(const QUrl &authorization, const QString &query)
{
    // Reads redirect_uri fully decoded, so the URL is the listener's own address; setQuery then
    // replaces whatever query it had with the hand-made one.
    QUrl url(QUrlQuery(authorization)
                 .queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    url.setQuery(query);
    return url;
}

// Endpoints that nothing answers at: for what happens before the code exchange.
GoogleSignInOptions unansweredEndpoints()
{
    // Used by slots that end the flow before any code exchange, where the authorisation URL is
    // only recorded by a DevBrowser doing nothing.
    GoogleSignInOptions options;
    options.clientId = kClientId;
    options.authorizationEndpoint = QUrl(QStringLiteral("http://127.0.0.1:9/authorize"));
    options.tokenEndpoint = QUrl(QStringLiteral("http://127.0.0.1:9/token"));
    return options;
}

// Fully decoded, so this is the flow's own state value; listenerReplies percent-encodes it again
// before putting it into a query.
QString stateOf(const QUrl &authorization)
{
    return QUrlQuery(authorization).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
}

} // namespace

// Every slot gets its own GoogleSignIn and DevBrowser; only the embedded database, its temporary
// directory and the issuer URL are shared between slots.
class GoogleSignInTest : public QObject {
    Q_OBJECT

private slots:
    // A failure here aborts the whole test case: a startupError or an empty development issuer
    // leaves the sign-in slots with no provider to talk to.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        auto options = quorvina::cloud::DatabaseOptions::embedded(dir_.path());
        options.oauthClientId = kClientId;
        database_ = std::make_unique<quorvina::cloud::DocumentDatabase>(options);
        QVERIFY2(database_->startupError().ok(), qPrintable(database_->startupError().toString()));
        issuer_ = QUrl(database_->developmentIssuer());
        QVERIFY2(issuer_.isValid() && !issuer_.isEmpty(), "the embedded server has no dev issuer");
    }

    // Stops the database, and the server it embeds, when the test case ends, before the test
    // object and dir_ go.
    void cleanupTestCase() { database_.reset(); }

    // RFC 7636, appendix B.
    void pkceChallenge()
    {
        // The expected value is the unpadded base64url SHA-256 of the verifier, so any change in
        // hashing or encoding shows up here.
        QCOMPARE(pkce::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
            QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    }

    void pkceVerifier()
    {
        // 43 characters from this alphabet is what 32 bytes encode to in unpadded base64url. Two
        // draws that differ is only a coarse check of randomness.
        const QRegularExpression unreserved(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
        const QString a = pkce::randomToken();
        const QString b = pkce::randomToken();
        QVERIFY2(unreserved.match(a).hasMatch(), qPrintable(a));
        QVERIFY(a != b);
    }

    void authorizationRequest()
    {
        // With Action::Nothing the browser only records the URL, so the flow stays open until
        // cancel at the end of the slot.
        DevBrowser browser({QStringLiteral("ada@example.com"), QStringLiteral("Ada"), {}},
            DevBrowser::Action::Nothing);
        GoogleSignIn signIn(GoogleSignInOptions::forIssuer(issuer_, kClientId));
        signIn.setBrowserOpener(browser.opener());
        signIn.signIn(this, [](const auto &) {});
        // QTRY, because the browser may be opened in a later event-loop turn rather than inside
        // signIn.
        QTRY_VERIFY(!browser.opened().isEmpty());
        const QUrlQuery query(browser.opened());
        QCOMPARE(query.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
        QCOMPARE(query.queryItemValue(QStringLiteral("client_id")), kClientId);
        QCOMPARE(
            query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
        // 43 is the length of an unpadded base64url SHA-256, the same length as in pkceChallenge.
        QCOMPARE(query.queryItemValue(QStringLiteral("code_challenge")).size(), 43);
        QCOMPARE(query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
            QStringLiteral("openid email profile"));
        // The state must be at least as long as a randomToken.
        QVERIFY(stateOf(browser.opened()).size() >= 43);
        const QUrl redirect(
            query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        QCOMPARE(redirect.host(), QStringLiteral("127.0.0.1"));
        // The redirect sent to the provider must be exactly the address the listener reports, with
        // the numeric loopback host.
        QCOMPARE(redirect, signIn.redirectUri());
        QVERIFY(browser.opened().toString().startsWith(issuer_.toString()));
        // Ends the open flow so its listener does not outlive the slot.
        signIn.cancel();
    }

    void signInYieldsTokens()
    {
        // Without an Action argument, DevBrowser has to carry the flow through the provider's
        // login and the callback by itself for this slot to pass.
        DevBrowser browser({QStringLiteral("grace@example.com"), QStringLiteral("Grace Hopper"),
            QStringLiteral("https://example.com/grace.png")});
        GoogleSignIn signIn(GoogleSignInOptions::forIssuer(issuer_, kClientId));
        signIn.setBrowserOpener(browser.opener());
        std::optional<Result<GoogleCredential>> result;
        signIn.signIn(this, [&](const Result<GoogleCredential> &r) { result = r; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
        // Checked before the result, because a problem on the browser side explains a failed
        // result better than the result's own error.
        QVERIFY2(browser.problem().isEmpty(), qPrintable(browser.problem()));
        QVERIFY2(result->ok(), qPrintable(result->error().toString()));
        // The two dots separate header, payload and signature.
        QCOMPARE(result->value().idToken.count(QLatin1Char('.')), 2); // a JWS
        QVERIFY(!result->value().accessToken.isEmpty());
        // The listener answers the browser's callback with 200 and a page telling the user to
        // close the window, and the flow ends inactive.
        QCOMPARE(browser.callbackStatus(), 200);
        QVERIFY(browser.callbackBody().contains("You can close this window"));
        QVERIFY(!signIn.isActive());
    }

    void failures_data()
    {
        // Each row gives what DevBrowser does, whether the opener reports success, the flow's
        // timeout, the expected Error code, and a case-insensitive fragment of its description.
        QTest::addColumn<DevBrowser::Action>("action");
        QTest::addColumn<bool>("browserOpens");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<Code>("code");
        QTest::addColumn<QString>("description");

        QTest::newRow("cancelled in the browser")
            << DevBrowser::Action::Cancel << true << 10000 << Code::Cancelled << "cancelled";
        QTest::newRow("state mismatch")
            << DevBrowser::Action::WrongState << true << 10000 << Code::Aborted << "state mismatch";
        QTest::newRow("code the provider never issued")
            << DevBrowser::Action::WrongCode << true << 10000 << Code::PermissionDenied
            << "refused";
        // A 300 ms timeout with a browser that does nothing: the flow's own deadline has to end it
        // as DeadlineExceeded, well inside the 15 s the slot waits.
        QTest::newRow("time-out") << DevBrowser::Action::Nothing << true << 300
                                  << Code::DeadlineExceeded << "timed out";
        // The opener still records the URL but returns false, which the flow must report as
        // Unavailable.
        QTest::newRow("no browser")
            << DevBrowser::Action::Nothing << false << 10000 << Code::Unavailable << "browser";
    }

    void failures()
    {
        QFETCH(DevBrowser::Action, action);
        QFETCH(bool, browserOpens);
        QFETCH(int, timeoutMs);
        QFETCH(Code, code);
        QFETCH(QString, description);

        DevBrowser browser({QStringLiteral("ada@example.com"), QStringLiteral("Ada"), {}}, action);
        auto options = GoogleSignInOptions::forIssuer(issuer_, kClientId);
        options.timeout = std::chrono::milliseconds(timeoutMs);
        GoogleSignIn signIn(options);
        const BrowserOpener opener = browser.opener();
        // opener(url) is always called first, so DevBrowser records the URL even in the row where
        // opening fails. browserOpens is captured by reference; it is declared before signIn and
        // so outlives it.
        signIn.setBrowserOpener(
            [&, opener](const QUrl &url) { return opener(url) && browserOpens; });
        std::optional<Result<GoogleCredential>> result;
        signIn.signIn(this, [&](const Result<GoogleCredential> &r) { result = r; });
        // 15 s is longer than the longest row timeout of 10 s, so each row's own deadline, not the
        // slot's, ends the flow.
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 15000);
        QVERIFY2(browser.problem().isEmpty(), qPrintable(browser.problem()));
        QVERIFY(!result->ok());
        QCOMPARE(result->error().code, code);
        QVERIFY2(result->error().description.contains(description, Qt::CaseInsensitive),
            qPrintable(result->error().description));
        // Every failure must leave the flow inactive.
        QVERIFY(!signIn.isActive());
    }

    void cancelFromTheApplication()
    {
        DevBrowser browser(
            {QStringLiteral("ada@example.com"), {}, {}}, DevBrowser::Action::Nothing);
        GoogleSignIn signIn(unansweredEndpoints());
        signIn.setBrowserOpener(browser.opener());
        std::optional<Result<GoogleCredential>> result;
        signIn.signIn(this, [&](const Result<GoogleCredential> &r) { result = r; });
        QTRY_VERIFY(!browser.opened().isEmpty());
        // Read before cancel, because the address is still needed after the flow has ended.
        const QUrl redirect = signIn.redirectUri();
        signIn.cancel();
        QVERIFY(!result.has_value()); // later, not inside cancel()
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->error().code, Code::Cancelled);
        // The listener is gone with the flow.
        QNetworkAccessManager network;
        // Status 0 means no HTTP answer came back at that address.
        QCOMPARE(httpGet(network, redirect).status, 0);
    }

    // Replies at the listener that no well-behaved provider sends.
    void listenerReplies_data()
    {
        QTest::addColumn<QString>("query"); // "STATE" stands for the flow's own state
        QTest::addColumn<Code>("code");
        QTest::addColumn<QString>("description");

        // The description arrives percent-encoded and must reach Error.description decoded. The
        // slot also requires that the listener's page does not echo it back.
        QTest::newRow("provider error with its reason")
            << "error=invalid_scope&error_description=Scope%20%22x%22%20unknown&state=STATE"
            << Code::PermissionDenied << "Scope \"x\" unknown";
        QTest::newRow("no code") << "state=STATE" << Code::PermissionDenied
                                 << "no authorisation code";
        // Two state parameters count as a mismatch, even though both copies are correct.
        QTest::newRow("state twice")
            << "code=abc&state=STATE&state=STATE" << Code::Aborted << "state mismatch";
        QTest::newRow("no state") << "code=abc" << Code::Aborted << "state mismatch";
        // An error with no state gives Aborted, not the Cancelled that the browser's own cancel
        // gives in failures.
        QTest::newRow("cancel without state")
            << "error=access_denied" << Code::Aborted << "state mismatch";
    }

    void listenerReplies()
    {
        QFETCH(QString, query);
        QFETCH(Code, code);
        QFETCH(QString, description);

        // An empty account and Action::Nothing: only the hand-made requests below reach the
        // listener.
        DevBrowser browser({}, DevBrowser::Action::Nothing);
        GoogleSignIn signIn(unansweredEndpoints());
        signIn.setBrowserOpener(browser.opener());
        std::optional<Result<GoogleCredential>> result;
        signIn.signIn(this, [&](const Result<GoogleCredential> &r) { result = r; });
        QTRY_VERIFY(!browser.opened().isEmpty());

        QNetworkAccessManager network;
        // Browsers ask for more than the redirect; that must not end the sign-in.
        QUrl favicon = signIn.redirectUri();
        favicon.setPath(QStringLiteral("/favicon.ico"));
        // A request for any other path gets a 404 and must leave the flow running.
        QCOMPARE(httpGet(network, favicon).status, 404);
        QVERIFY(signIn.isActive());

        // Percent-encoded before it replaces STATE, so the query parses back to the exact value.
        const QString state
            = QString::fromLatin1(QUrl::toPercentEncoding(stateOf(browser.opened())));
        const HttpAnswer answer = httpGet(network,
            callback(browser.opened(), QString(query).replace(QLatin1String("STATE"), state)));
        // Either status is accepted; only the result's code and description are fixed per row.
        QVERIFY(answer.status == 200 || answer.status == 400);
        if (query.contains(QLatin1String("error_description")))
            QVERIFY2(!answer.body.contains(description.toUtf8()), "the page echoes the request");
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->error().code, code);
        QVERIFY2(result->error().description.contains(description),
            qPrintable(result->error().description));
    }

    // Any OpenID Connect issuer, named in the configuration by its address: its endpoints come
    // from its discovery document, and the client secret goes to its token endpoint only.
    void configuredIssuer_data()
    {
        QTest::addColumn<QString>("required"); // the provider's; empty: it wants none
        QTest::addColumn<QString>("configured"); // the application's
        QTest::addColumn<bool>("signsIn");
        const QString secret = QStringLiteral("GOCSPX-s3cret_Value-1");
        // signsIn is false only where the provider wants a secret and the configuration has none,
        // or has a different one.
        QTest::newRow("no secret anywhere") << QString() << QString() << true;
        QTest::newRow("the secret the provider wants") << secret << secret << true;
        QTest::newRow("a secret the provider does not need") << QString() << secret << true;
        QTest::newRow("no secret where one is needed") << secret << QString() << false;
        QTest::newRow("the wrong secret")
            << secret << QStringLiteral("GOCSPX-another-Value") << false;
    }

    void configuredIssuer()
    {
        QFETCH(QString, required);
        QFETCH(QString, configured);
        QFETCH(bool, signsIn);

        // A provider separate from the embedded server's, so its required client secret can change
        // per row; the configuration names it only by its issuer address.
        quorvina::server::identity::DevIdentityOptions providerOptions;
        providerOptions.clientId = kClientId.toStdString();
        providerOptions.clientSecret = required.toStdString();
        std::string error;
        const auto provider
            = quorvina::server::identity::DevIdentityProvider::start(providerOptions, &error);
        QVERIFY2(provider, error.c_str());
        const QString issuer = QString::fromStdString(provider->issuer());

        // The configuration as AppConfiguration::load reads it: the client id, the provider's
        // issuer, and a client secret only when the row configures one.
        QJsonObject file {{QStringLiteral("oauthClientId"), kClientId},
            {QStringLiteral("identityProvider"), QJsonObject {{QStringLiteral("issuer"), issuer}}}};
        if (!configured.isEmpty())
            file.insert(QStringLiteral("oauthClientSecret"), configured);
        QTemporaryDir dir;
        QFile out(dir.filePath(QStringLiteral("quorvina.json")));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(file).toJson());
        out.close();
        QProcessEnvironment environment;
        // load finds the file through QUORVINA_CONFIG in the environment passed to it, not in the
        // process's own environment.
        environment.insert(QStringLiteral("QUORVINA_CONFIG"), out.fileName());
        const auto loaded = quorvina::AppConfiguration::load(environment);
        QVERIFY2(loaded.ok(), qPrintable(loaded.error));
        const auto options = GoogleSignInOptions::fromConfiguration(loaded.configuration);
        // fromConfiguration derives the discovery address by appending the well-known OpenID
        // configuration path to the issuer.
        QCOMPARE(options.discovery.toString(), issuer + "/.well-known/openid-configuration");

        // These are static because qInstallMessageHandler takes a plain function pointer, so the
        // lambda has no captures and can reach the list and the earlier handler only through
        // statics. clear drops lines left by earlier rows.
        static QStringList logged;
        logged.clear();
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
                logged.append(message);
                if (previous)
                    previous(type, context, message);
            });
        DevBrowser browser({QStringLiteral("ada@example.com"), QStringLiteral("Ada"), {}});
        GoogleSignIn signIn(options);
        signIn.setBrowserOpener(browser.opener());
        std::optional<Result<GoogleCredential>> result;
        signIn.signIn(this, [&](const Result<GoogleCredential> &r) { result = r; });
        // qWaitFor rather than QTRY, so the earlier handler is put back before any check below can
        // leave the slot early.
        const bool answered = QTest::qWaitFor([&] { return result.has_value(); }, 10000);
        qInstallMessageHandler(previous);
        QVERIFY(answered);
        QVERIFY2(browser.problem().isEmpty(), qPrintable(browser.problem()));
        // The authorisation endpoint comes from the provider's discovery document, under its
        // issuer address.
        QVERIFY(browser.opened().toString().startsWith(issuer + "/authorize"));
        if (signsIn) {
            QVERIFY2(result->ok(), qPrintable(result->error().toString()));
            QCOMPARE(result->value().idToken.count(QLatin1Char('.')), 2);
        } else {
            QVERIFY(!result->ok());
            QCOMPARE(result->error().code, Code::PermissionDenied);
            // The refusal has to name the client_secret parameter in its description.
            QVERIFY2(result->error().description.contains(QStringLiteral("client_secret")),
                qPrintable(result->error().description));
        }
        // The secret goes to the token endpoint only: not into the browser, not into the log.
        if (!configured.isEmpty()) {
            // Decoded, so a percent-encoded copy of the secret in the URL is caught too.
            QVERIFY(!browser.opened().toString(QUrl::FullyDecoded).contains(configured));
            QVERIFY(!result->ok() || !result->error().description.contains(configured));
            for (const QString &line : std::as_const(logged))
                QVERIFY2(!line.contains(configured), qPrintable(line));
        }
    }

    void discoveryOfAnotherIssuer()
    {
        // The same document is found under "<issuer>/", but it names the issuer without the
        // slash: not the configured one.
        QUrl issuer = issuer_;
        issuer.setPath(QStringLiteral("/"));
        DevBrowser browser({}, DevBrowser::Action::Nothing);
        GoogleSignIn signIn(GoogleSignInOptions::forIssuer(issuer, kClientId));
        signIn.setBrowserOpener(browser.opener());
        std::optional<Result<GoogleCredential>> result;
        signIn.signIn(this, [&](const Result<GoogleCredential> &r) { result = r; });
        QTRY_VERIFY(result.has_value());
        // InvalidArgument, and no URL was opened: the flow stops at the discovery document before
        // the browser is involved.
        QCOMPARE(result->error().code, Code::InvalidArgument);
        QVERIFY2(result->error().description.contains(QStringLiteral("another issuer")),
            qPrintable(result->error().description));
        QVERIFY(browser.opened().isEmpty());
    }

    void unreachableProvider()
    {
        auto options
            = GoogleSignInOptions::forIssuer(QUrl(QStringLiteral("http://127.0.0.1:9")), kClientId);
        GoogleSignIn signIn(options);
        bool opened = false;
        // The opener only records that it was called and reports success.
        signIn.setBrowserOpener([&](const QUrl &) { return opened = true; });
        std::optional<Result<GoogleCredential>> result;
        signIn.signIn(this, [&](const Result<GoogleCredential> &r) { result = r; });
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->error().code, Code::Unavailable);
        // A provider that does not answer discovery must fail as Unavailable without the browser
        // ever being opened.
        QVERIFY(!opened);
    }

    void contextGone()
    {
        DevBrowser browser({}, DevBrowser::Action::Nothing);
        GoogleSignIn signIn(unansweredEndpoints());
        signIn.setBrowserOpener(browser.opener());
        bool called = false;
        {
            // The context is destroyed right after cancel, before the deferred Cancelled result is
            // delivered, so that result has no live context to go to.
            QObject context;
            signIn.signIn(&context, [&](const auto &) { called = true; });
            QTRY_VERIFY(!browser.opened().isEmpty());
            signIn.cancel();
        }
        // 50 ms of event loop gives the deferred result time to arrive if it were still going to
        // be delivered.
        QTest::qWait(50);
        QVERIFY(!called);
    }

private:
    // Holds the embedded database's files for the whole test case.
    QTemporaryDir dir_;
    std::unique_ptr<quorvina::cloud::DocumentDatabase> database_;
    QUrl issuer_;
};

QUORVINA_TEST_MAIN(GoogleSignInTest)
#include "tst_google_signin.moc"
