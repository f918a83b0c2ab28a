#include "server/Log.h"

#include <cstdio>
#include <string>

namespace quorvina::server {

namespace {

void logLine(std::string line, std::string_view message)
{
    for (const char c : message)
        line += (c == '\n' || c == '\r') ? ' ' : c; // one line per error, whatever it says
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr); // one call, so lines never interleave
}

} // namespace

void logError(std::string_view message)
{
    logLine("quorvina-server: error: ", message);
}

void logNotice(std::string_view message)
{
    logLine("quorvina-server: ", message);
}

} // namespace quorvina::server
