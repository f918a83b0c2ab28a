#pragma once

// What the benchmarks through the application's services share: waiting in the event loop and the
// development sign-in.

#include "app/AppServices.h"

#include <QString>

#include <functional>

namespace quorvina {

namespace bench {

// Runs the event loop until `done` holds or `timeoutMs` passes; false on the time-out. It sleeps
// until an event comes, as the application's loop does: processEvents with a time limit polls
// without sleeping, and that busy core would be missing from the embedded server's threads.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 60000);

// An application on an embedded server in `dataDir` that signs in through its development
// provider.
AppServicesOptions embeddedOptions(const QString &dataDir);

// An application that is a client of the quorvina-server at `address`.
AppServicesOptions remoteOptions(const std::string &address);

// Waits for the stored session, then signs in as `email` through the development provider as
// the browser and the client do it: the embedded server's, or the one at `issuer`. The
// signed-in uid, or empty after printing what failed.
QString restoreThenSignIn(
    AppServices &services, const std::string &email, const std::string &issuer = {});

} // namespace bench
} // namespace quorvina
