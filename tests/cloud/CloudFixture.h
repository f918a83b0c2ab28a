#pragma once

// The database under test: an embedded one on a temporary folder, and clients of a real server
// on 127.0.0.1:0. Tests take the mode from the global data row, so one table runs in both.
// The server wants a signed-in caller: every client signs in through the development identity
// provider's page, as the application does.

#include "platform/auth/AuthClient.h"
#include "platform/cloud/DocumentDatabase.h"
#include "platform/secure/SecureStore.h"
#include "server/Server.h"

#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

namespace quorvina::cloud::test {

// A person signed in on `db` for as long as this lives, through the whole browser flow.
class SignedIn {
public:
    SignedIn(DocumentDatabase &db, const QString &issuer, const QString &email);
    // Empty when signed in, else why not.
    QString problem() const { return problem_; }
    QString uid() const;
    auth::AuthClient &auth() { return *auth_; }

private:
    SecureStore store_;
    std::unique_ptr<auth::AuthClient> auth_;
    QString problem_;
};

// A collection that the server's rules open to the two users and to no one else (one under
// their private chat), for the tests of the client that need a collection of their own.
QString sharedCollection(const SignedIn &a, const SignedIn &b, const QString &name);

// Options of a server (or embedded database) whose development identity provider signs the
// test clients in.
server::ServerOptions serverOptions(const QString &dataDir, const std::string &listenAddress);
DatabaseOptions embeddedOptions(const QString &dataDir);
// The development issuer that signs people in on `db`: the embedded server's, or `tcpIssuer`.
QString issuerOf(const DocumentDatabase &db, const QString &tcpIssuer);

class Backends {
public:
    // Call from initTestCase; QVERIFY it.
    bool start();
    void stop();

    // initTestCase_data: the column "mode", rows "embedded" and "tcp".
    static void addModes();
    // The database of the current global row.
    DocumentDatabase &db();
    bool isTcp() const;
    // A second client of the TCP server (another process, as far as the server can tell).
    DocumentDatabase &other() { return *other_; }
    QString tcpAddress() const;
    QString tcpIssuer() const;

    // A collection that no other test row uses, open to db()'s user and other()'s.
    QString freshCollection();
    // How many calls reached gRPC (the token provider runs once per call).
    int callsStarted() const { return *callsStarted_; }

private:
    QTemporaryDir embeddedDir_;
    QTemporaryDir tcpDir_;
    std::unique_ptr<server::Server> server_;
    std::unique_ptr<DocumentDatabase> embedded_;
    std::unique_ptr<DocumentDatabase> tcp_;
    std::unique_ptr<DocumentDatabase> other_;
    std::vector<std::unique_ptr<SignedIn>> users_;
    std::shared_ptr<int> callsStarted_ = std::make_shared<int>(0);
    int collections_ = 0;
};

// Starts an operation with a context that lives as long as the wait, and waits for its
// result. Empty when nothing came back in time.
template <typename T, typename Start>
std::optional<Result<T>> await(Start &&start, int timeoutMs = 5000)
{
    QObject context;
    std::optional<Result<T>> result;
    start(&context, [&result](const Result<T> &r) { result = r; });
    (void)QTest::qWaitFor([&result] { return result.has_value(); }, timeoutMs);
    return result;
}

template <typename Start> std::optional<Error> awaitWrite(Start &&start, int timeoutMs = 5000)
{
    QObject context;
    std::optional<Error> result;
    start(&context, [&result](const Error &e) { result = e; });
    (void)QTest::qWaitFor([&result] { return result.has_value(); }, timeoutMs);
    return result;
}

// The document's fields, or nothing when it does not exist; fails the test on an error.
std::optional<ValueMap> readFields(const DocumentReference &document, bool *ok);

// Compact text for QCOMPARE messages.
QString describe(const ValueMap &fields);
QString describe(const std::optional<ValueMap> &fields);

} // namespace quorvina::cloud::test
