// A second application process for the presence tests: signs in, goes "online" and leaves
// "offline" behind for when its connection ends, says "ready <uid>" and waits to be killed.
//     presence_helper HOST:PORT ISSUER EMAIL

#include "AuthFixture.h"

#include <QCoreApplication>

#include <cstdio>

namespace quorvina::test {
void initTestEnvironment(); // quorvina_test_support
}

using namespace quorvina::auth::test;
using quorvina::cloud::Error;
using quorvina::cloud::Result;
using quorvina::presence::PresenceSnapshot;

int main(int argc, char *argv[])
{
    quorvina::test::initTestEnvironment();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The argument list includes the program name, so four entries mean the three expected
    // arguments; a wrong count exits with 2, unlike the 1 used for sign-in failures.
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: presence_helper HOST:PORT ISSUER EMAIL\n");
        return 2;
    }
    ClientApp client(args[1], QUrl(args[2]), true);
    // Sign-in is attempted only after the stored session has been looked at; a failed restore ends
    // the helper with 1.
    if (!client.waitRestored())
        return 1;
    const QString problem = client.signIn({args[3], QStringLiteral("Helper"), {}});
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "presence_helper: %s\n", qPrintable(problem));
        return 1;
    }
    const QString uid = client.auth().currentUser()->uid;
    const auto status = client.presence().reference(QStringLiteral("status/") + uid);
    // Counts successful presence writes; "ready" is printed only once both have succeeded, in
    // whichever order they finish.
    int confirmed = 0;
    auto confirm = [&](const Error &e) {
        // Any failed write stops the event loop, so exec returns 1 and no "ready" line appears.
        if (!e.ok()) {
            std::fprintf(stderr, "presence_helper: %s\n", qPrintable(e.toString()));
            QCoreApplication::exit(1);
            return;
        }
        if (++confirmed == 2) {
            std::printf("ready %s\n", qPrintable(uid));
            std::fflush(stdout);
        }
    };
    bool registered = false;
    auto connected = client.presence().observe(quorvina::presence::PresenceClient::connectedPath(),
        &app, [&](const Result<PresenceSnapshot> &r) {
            // Acts only on the first report that the connection is up; later reconnections are
            // ignored, so each write is made once.
            if (registered || !r.ok() || r->value != quorvina::cloud::Value(true))
                return;
            registered = true;
            // The "offline" value is queued before "online" is written, and both report to
            // confirm.
            status.onDisconnectSetValue(QStringLiteral("offline"), &app, confirm);
            status.setValue(QStringLiteral("online"), &app, confirm);
        });
    return app.exec();
}
