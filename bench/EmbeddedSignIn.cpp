/*
 * Qt-side helpers for benchmarks that run the application's own AppServices. waitFor runs the
 * event loop until a condition holds or time runs out. The options functions pick an embedded or a
 * remote database with the development OAuth client id. restoreThenSignIn waits for session
 * restore to end, gets an ID token from the development provider and signs in with it through the
 * auth service, printing failures on stderr. The sign-in result arrives by callback, so each wait
 * here runs the event loop.
 */
#include "bench/EmbeddedSignIn.h"

#include "app/AppServices.h"
#include "server/devsignin/DevSignIn.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace quorvina::bench {

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake; // so that the time-out is noticed while nothing else happens
    wake.start(50);
    // done() is checked before the time, so a condition that already holds returns true even with
    // a time-out of 0.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

namespace {

QString signIn(AppServices &services, const std::string &email, std::string issuer, QString *error)
{
    // An empty issuer means the provider the database itself reports.
    if (issuer.empty())
        issuer = services.db().developmentIssuer().toStdString();
    const auto steps = devsignin::requestAuthorizationCode(
        issuer, {email, "Bench", ""}, devsignin::AuthorizeRequest());
    if (!steps.code) {
        *error = QStringLiteral("no authorisation code (page status %1)").arg(steps.page.status);
        return {};
    }
    const auto answer = devsignin::redeemCode(issuer, *steps.code);
    const auto json = answer.json();
    if (!json.is_object() || !json.contains("id_token")) {
        *error = QStringLiteral("no ID token (status %1)").arg(answer.status);
        return {};
    }
    // Stays empty until the callback runs. A failure sets it to an empty QString so the wait ends,
    // and error says why.
    std::optional<QString> uid;
    QObject context;
    services.auth().signInWithCredential(
        QString::fromStdString(json["id_token"].get<std::string>()),
        QString::fromStdString(json.value("access_token", std::string())), &context,
        [&uid, error](const auto &result) {
            if (result.ok()) {
                uid = result->uid;
            } else {
                *error = result.error().description;
                uid = QString();
            }
        });
    if (!waitFor([&uid] { return uid.has_value(); }))
        *error = QStringLiteral("no answer to the sign-in");
    return uid.value_or(QString());
}

} // namespace

AppServicesOptions embeddedOptions(const QString &dataDir)
{
    AppServicesOptions options;
    options.database = cloud::DatabaseOptions::embedded(dataDir);
    options.database.oauthClientId = QString::fromLatin1(devsignin::kClientId);
    // The embedded database and the services carry the same client id; remoteOptions sets only the
    // services' id.
    options.oauthClientId = options.database.oauthClientId;
    return options;
}

AppServicesOptions remoteOptions(const std::string &address)
{
    AppServicesOptions options;
    options.database = cloud::DatabaseOptions::remote(QString::fromStdString(address));
    options.oauthClientId = QString::fromLatin1(devsignin::kClientId);
    return options;
}

QString restoreThenSignIn(
    AppServices &services, const std::string &email, const std::string &issuer)
{
    if (!waitFor([&services] { return !services.auth().isRestoring(); })) {
        std::fprintf(stderr, "the session was never restored\n");
        return {};
    }
    QString error;
    const QString uid = signIn(services, email, issuer, &error);
    if (uid.isEmpty())
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(error));
    return uid;
}

} // namespace quorvina::bench
