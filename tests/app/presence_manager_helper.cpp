// A second application process for the presence tests: signs in, sets presence up the way the
// window does, says "ready <uid>" once it reads "online" back, and waits to be killed.
//     presence_manager_helper HOST:PORT ISSUER EMAIL

#include "AuthFixture.h"

#include "app/AppServices.h"
#include "app/PresenceManager.h"

#include <QCoreApplication>
#include <QTest>

#include <cstdio>

namespace quorvina::test {
void initTestEnvironment(); // quorvina_test_support
}

using quorvina::cloud::Result;
using quorvina::cloud::Value;
using quorvina::presence::PresenceSnapshot;

int main(int argc, char *argv[])
{
    quorvina::test::initTestEnvironment();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Program name plus three arguments; a wrong count exits with 2, apart from the 1 used for
    // setup failures.
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: presence_manager_helper HOST:PORT ISSUER EMAIL\n");
        return 2;
    }
    quorvina::AppServicesOptions options;
    options.database = quorvina::cloud::DatabaseOptions::remote(args[1]);
    options.database.oauthClientId = quorvina::auth::test::kClientId;
    options.oauthClientId = quorvina::auth::test::kClientId;
    quorvina::AppServices services(options);
    // Waits up to 10 seconds for the auth service to finish restoring before signing in, and exits
    // with 1 if it never does.
    if (!QTest::qWaitFor([&] { return !services.auth().isRestoring(); }, 10000))
        return 1;
    const QString problem = quorvina::auth::test::signInThroughBrowser(services.auth(),
        QUrl(args[2]), quorvina::auth::test::kClientId, {args[3], QStringLiteral("Helper"), {}});
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "presence_manager_helper: %s\n", qPrintable(problem));
        return 1;
    }
    const QString uid = services.auth().currentUser()->uid;
    quorvina::PresenceManager manager(services);
    manager.setupPresence();
    bool ready = false;
    // The handle from observe stays in status for as long as the event loop below runs.
    auto status = services.presence().observe(
        QStringLiteral("status/") + uid, &app, [&](const Result<PresenceSnapshot> &r) {
            // Errors and any value other than "online" are ignored, and the ready flag makes the
            // line print only once even if more online snapshots arrive.
            if (ready || !r.ok() || r->value != Value(QStringLiteral("online")))
                return;
            ready = true;
            std::printf("ready %s\n", qPrintable(uid));
            // Stdout is usually buffered when piped, so the flush lets the reading process see the
            // line at once.
            std::fflush(stdout);
        });
    // No callback here ever quits, so the loop runs until the process is killed.
    return app.exec();
}
