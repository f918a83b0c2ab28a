#include "server/Log.h"

#include <cstdio>
#include <string>

namespace quorvina::server {

void logError(std::string_view message)
{
    std::string line = "quorvina-server: error: ";
    for (const char c : message)
        line += (c == '\n' || c == '\r') ? ' ' : c; // one line per error, whatever it says
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr); // one call, so lines never interleave
}

} // namespace quorvina::server
