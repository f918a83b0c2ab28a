#pragma once

// Server-side failures (storage, listeners) as one line each on standard error. Client
// mistakes (invalid arguments, missing documents) are answers, not errors, and are not logged.

#include <string_view>

namespace quorvina::server {

void logError(std::string_view message);
// A line that is not an error: that a failure has ended, say.
void logNotice(std::string_view message);

} // namespace quorvina::server
