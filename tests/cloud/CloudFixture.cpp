/*
 * Builds the shared backends for the cloud tests: a server on a local port that the system picks,
 * an embedded database in a temporary folder, and two remote clients of that server. Each has its
 * own user, signed in through the development identity provider's browser flow. Backends::start
 * must succeed before db, other, tcpAddress, tcpIssuer or freshCollection are used, since they
 * dereference what it creates. stop releases the users, then the databases, then the server. The
 * global "mode" row decides which database db returns, and every token provider bumps one shared
 * call counter.
 */
#include "CloudFixture.h"

#include "AuthFixture.h"

#include <QPointer>
#include <QStringList>

namespace quorvina::cloud::test {

SignedIn::SignedIn(DocumentDatabase &db, const QString &issuer, const QString &email)
{
    // Each client signs in afresh, not as whoever signed in last in this process.
    store_.remove(SecureStore::refreshTokenKey());
    // Built after the stored refresh token is gone, so the restore finds nothing to resume. The
    // wait gives the restore up to 10 seconds to finish before the browser sign-in starts.
    auth_ = std::make_unique<auth::AuthClient>(db, store_);
    if (!QTest::qWaitFor([this] { return !auth_->isRestoring(); }, 10000)) {
        // On a timeout auth_ stays set but nobody is signed in, and problem_ says why.
        problem_ = QStringLiteral("the auth client did not settle");
        return;
    }
    // The user's name is the part of the email before the at sign; the third field is left empty.
    problem_ = auth::test::signInThroughBrowser(*auth_, QUrl(issuer), auth::test::kClientId,
        {email, email.section(QLatin1Char('@'), 0, 0), {}});
}

QString SignedIn::uid() const
{
    // Empty when there is no auth client or no current user.
    const auto user = auth_ ? auth_->currentUser() : std::nullopt;
    return user ? user->uid : QString();
}

QString sharedCollection(const SignedIn &a, const SignedIn &b, const QString &name)
{
    // The argument order sets the path: uids "u1" and "u2" with the name "c3" give
    // "private_chats/u1_u2/c3".
    return QStringLiteral("private_chats/%1_%2/%3").arg(a.uid(), b.uid(), name);
}

server::ServerOptions serverOptions(const QString &dataDir, const std::string &listenAddress)
{
    server::ServerOptions options;
    options.dataDir = dataDir.toStdString();
    options.listenAddress = listenAddress;
    options.devIdentity = true;
    // The same client id that the sign-in helper uses, with the development identity provider
    // turned on, so the test clients can sign in.
    options.oauthClientId = auth::test::kClientId.toStdString();
    return options;
}

DatabaseOptions embeddedOptions(const QString &dataDir)
{
    DatabaseOptions options = DatabaseOptions::embedded(dataDir);
    options.oauthClientId = auth::test::kClientId;
    return options;
}

QString issuerOf(const DocumentDatabase &db, const QString &tcpIssuer)
{
    // Only an embedded database reports a development issuer; remote clients give an empty one and
    // fall back to the TCP server's issuer.
    const QString embedded = db.developmentIssuer();
    return embedded.isEmpty() ? tcpIssuer : embedded;
}

bool Backends::start()
{
    // If a temporary folder could not be made, the start fails before anything runs.
    if (!embeddedDir_.isValid() || !tcpDir_.isValid())
        return false;
    std::string error;
    // Port 0 lets the system pick a free port; tcpAddress reads back the port the server got.
    server_ = server::Server::start(serverOptions(tcpDir_.path(), "127.0.0.1:0"), &error);
    if (!server_) {
        qWarning("server did not start: %s", error.c_str());
        return false;
    }
    embedded_ = std::make_unique<DocumentDatabase>(embeddedOptions(embeddedDir_.path()));
    tcp_ = std::make_unique<DocumentDatabase>(DatabaseOptions::remote(tcpAddress()));
    other_ = std::make_unique<DocumentDatabase>(DatabaseOptions::remote(tcpAddress()));
    // This order fixes the indexes into users_ that freshCollection relies on.
    const std::pair<DocumentDatabase *, QString> clients[] = {
        {embedded_.get(), QStringLiteral("cloud@example.com")},
        {tcp_.get(), QStringLiteral("cloud@example.com")},
        {other_.get(), QStringLiteral("other@example.com")},
    };
    for (const auto &[db, email] : clients) {
        // The start stops at the first client that failed or could not sign in, and leaves
        // whatever it already built for stop.
        if (!db->startupError().ok()) {
            qWarning("%s", qPrintable(db->startupError().toString()));
            return false;
        }
        users_.push_back(std::make_unique<SignedIn>(*db, issuerOf(*db, tcpIssuer()), email));
        if (!users_.back()->problem().isEmpty()) {
            qWarning("signing in %s: %s", qPrintable(email), qPrintable(users_.back()->problem()));
            return false;
        }
        // Counts the calls that reach gRPC, with the signed-in user's token.
        QPointer<auth::AuthClient> auth(&users_.back()->auth());
        // The counter is a shared_ptr captured by value, so every provider adds to the one int
        // that callsStarted reads. The QPointer yields an empty token, instead of a call on a
        // deleted object, once the auth client is gone.
        db->setAccessTokenProvider([counter = callsStarted_, auth] {
            ++*counter;
            return auth ? auth->accessToken() : QString();
        });
    }
    return true;
}

void Backends::stop()
{
    // The signed-in users were made on these databases, so they go first; the server goes last,
    // after every client of it.
    users_.clear();
    other_.reset();
    tcp_.reset();
    embedded_.reset();
    server_.reset();
}

void Backends::addModes()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("embedded") << QStringLiteral("embedded");
    QTest::newRow("tcp") << QStringLiteral("tcp");
}

bool Backends::isTcp() const
{
    // Reads the current global row, so it works only while a test function runs with the rows from
    // addModes.
    QFETCH_GLOBAL(QString, mode);
    return mode == QLatin1String("tcp");
}

DocumentDatabase &Backends::db()
{
    return isTcp() ? *tcp_ : *embedded_;
}

QString Backends::tcpAddress() const
{
    return QStringLiteral("127.0.0.1:%1").arg(server_->port());
}

QString Backends::tcpIssuer() const
{
    return QString::fromStdString(server_->devIdentityIssuer());
}

QString Backends::freshCollection()
{
    // users_: the embedded client's user, the TCP client's and the other TCP client's.
    const SignedIn &me = *users_[isTcp() ? 1 : 0];
    // Each call takes the next name, c1, c2 and so on, with one count shared by both modes, so no
    // two test rows meet in one collection.
    return sharedCollection(me, *users_[2], QStringLiteral("c%1").arg(++collections_));
}

std::optional<ValueMap> readFields(const DocumentReference &document, bool *ok)
{
    *ok = false;
    // *ok stays false when no answer comes within await's 5 seconds or the get fails. A true *ok
    // with nothing returned means the document does not exist.
    const auto result = await<DocumentSnapshot>(
        [&](QObject *context, DocumentCallback callback) { document.get(context, callback); });
    if (!result) {
        qWarning("no answer to get %s", qPrintable(document.path()));
        return std::nullopt;
    }
    if (!result->ok()) {
        qWarning("get %s: %s", qPrintable(document.path()), qPrintable(result->error().toString()));
        return std::nullopt;
    }
    *ok = true;
    if (!result->value().exists())
        return std::nullopt;
    return result->value().fields();
}

QString describe(const ValueMap &fields)
{
    // Wraps the map as a Value to reuse its debug text.
    return toDebugString(Value(fields));
}

QString describe(const std::optional<ValueMap> &fields)
{
    // A missing document prints as "(missing)" in failure messages.
    return fields ? describe(*fields) : QStringLiteral("(missing)");
}

} // namespace quorvina::cloud::test
