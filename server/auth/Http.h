#pragma once

// The one outgoing HTTP(S) request the server makes: fetching an issuer's published keys.

#include <string>

namespace quorvina::server::auth {

struct HttpResult {
    int status = 0;
    std::string body;
    std::string cacheControl;
    std::string error; // transport failure (refused, time-out, TLS); empty when an answer came
};

// GET of an http:// or https:// address, with short time-outs, certificates checked against the
// system's trust store, and no redirects followed.
HttpResult httpGet(const std::string &url);

} // namespace quorvina::server::auth
