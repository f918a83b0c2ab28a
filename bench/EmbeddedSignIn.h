#pragma once

// What the benchmarks on an embedded server share: waiting in the event loop and the
// development sign-in.

#include <QString>

#include <functional>

namespace quorvina {

class AppServices;

namespace bench {

// Runs the event loop until `done` holds or `timeoutMs` passes; false on the time-out. It sleeps
// until an event comes, as the application's loop does: processEvents with a time limit polls
// without sleeping, and that busy core would be missing from the embedded server's threads.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 60000);

// The development sign-in of the embedded server as `email`, as the browser and the client do
// it. The signed-in uid, or empty with `error` set.
QString signIn(AppServices &services, const std::string &email, QString *error);

} // namespace bench
} // namespace quorvina
