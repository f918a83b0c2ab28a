#pragma once

// The application's services as `quorvina` builds them, on a temporary embedded server, and the
// browser side of the development sign-in, for tests of view models and screens.

#include "AuthFixture.h"
#include "DevBrowser.h"

#include "app/AppServices.h"

#include <QTemporaryDir>

#include <functional>

#include <memory>
#include <optional>
#include <vector>

namespace quorvina::test {

using auth::test::DevAccount;

class TestApp {
public:
    // Installs itself as AppServices::current(), so view models made from QML use it.
    TestApp();
    // The application as a client of `server`, signing in through its development provider:
    // several of these are several people on one server. Each starts signed out.
    explicit TestApp(const auth::test::TestServer &server);
    // The same with a server in another process at `address`, whose development provider at
    // `issuer` issues its tokens to `clientId`.
    TestApp(const QString &address, const QUrl &issuer, const QString &clientId);
    // The application as `configuration` makes it (AppServicesOptions::fromConfiguration), with
    // the embedded server on a temporary folder.
    explicit TestApp(const AppConfiguration &configuration);
    ~TestApp();

    AppServices &services() { return *services_; }
    cloud::DocumentDatabase &db() { return services_->db(); }
    auth::AuthClient &auth() { return services_->auth(); }
    QString uid() const; // empty while nobody is signed in

    // Waits until the stored session has been restored or found missing.
    bool waitRestored(int timeoutMs = 10000);
    // The whole browser sign-in through AppServices' own sign-in client; empty on success, else
    // what went wrong.
    QString signIn(const DevAccount &account);
    // The same without the browser and the loopback redirect: the development provider's ID
    // token goes straight to the auth service. For tests that need many people.
    QString signInWithDevToken(const DevAccount &account);
    // Lets the development page answer the next sign-in of AppServices' own client as `action`.
    void answerNextSignIn(const DevAccount &account, auth::test::DevBrowser::Action action = {});
    auth::test::DevBrowser *browser() { return browser_.get(); }
    // The application stopped and started again on the same data.
    void restart();

private:
    void start();

    QTemporaryDir dir_;
    AppServicesOptions options_;
    QUrl issuer_;
    QString clientId_ = auth::test::kClientId;
    std::unique_ptr<AppServices> services_;
    std::unique_ptr<auth::test::DevBrowser> browser_;
};

// Several people on `server`, each in an application of their own, signed in through the
// development token as "<name, lower case>@example.com"; empty when a sign-in fails (logged).
std::vector<std::unique_ptr<TestApp>> signedInApps(
    const auth::test::TestServer &server, const QStringList &names);

// A group as the Groups tab creates it: `owner` its operator, only member and only `roles`
// entry ("Operator"); its id, empty when the write fails (logged).
QString createGroup(TestApp &owner, const QString &name);
// One read of the document at `path`; none when the read fails or takes too long (logged).
std::optional<cloud::DocumentSnapshot> readDocument(TestApp &app, const QString &path);

// Runs one write (`write(context, callback)`) and waits for its outcome; a failure is logged.
bool waitWrite(const std::function<void(QObject *, cloud::WriteCallback)> &write);

} // namespace quorvina::test
