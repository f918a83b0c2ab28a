#pragma once

// The outgoing HTTP(S) requests the server makes: an issuer's discovery document and its
// published keys.

#include <mutex>
#include <string>

namespace quorvina::server::auth {

struct HttpResult {
    int status = 0;
    std::string body;
    std::string cacheControl;
    std::string error; // transport failure (refused, time-out, TLS); empty when an answer came
};

// Lets another thread end a request in flight, and every later one, at once and without
// waiting (the server stops). For one request at a time.
class HttpCancel {
public:
    ~HttpCancel();
    void cancel();

private:
    friend HttpResult httpGet(const std::string &url, HttpCancel *cancel);
    std::mutex mutex_;
    // A duplicate of the request's socket, from before it connects: shutting it down ends the
    // request wherever it waits (connect, TLS, the answer), with no lock of httplib's.
    int socket_ = -1;
    bool cancelled_ = false;
};

// GET of an http:// or https:// address, with short time-outs, certificates checked against the
// system's trust store, and no redirects followed.
HttpResult httpGet(const std::string &url, HttpCancel *cancel = nullptr);

// Why `url` cannot be fetched from: empty when it is an absolute https address (http only to a
// loopback host) without a user name or fragment. An issuer has no query either.
std::string checkFetchUrl(const std::string &url);
std::string checkIssuerUrl(const std::string &url);

} // namespace quorvina::server::auth
