#pragma once

#include <QString>

namespace quorvina {

// Whether `host` (a name or an address, an IPv6 one without brackets) is this machine:
// "localhost", 127.0.0.0/8, ::1 or ::ffff:127.x.x.x. The one place that decides where plain
// text (http, an unencrypted server connection) is acceptable.
bool isLoopbackHost(const QString &host);

} // namespace quorvina
