/*
 * Fetches documents over HTTP(S) through cpp-httplib and vets the addresses fetched from. One
 * regular expression splits an address into scheme, host, port and path, used both by httpGet and
 * by checkFetchUrl. An HttpCancel is shared between the requesting thread and a canceller under
 * its mutex. httpGet records a duplicate of each socket before it connects, and cancel() shuts
 * that duplicate down.
 */
#include "server/auth/Http.h"

#include <httplib.h>

#include <regex>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvina::server::auth {

namespace {

constexpr time_t kTimeoutSeconds = 5;
// 1 MiB; the body is cut off once it passes this.
constexpr size_t kMaxBodyBytes = 1 << 20;

// Groups: 1 scheme, 2 host name or bracketed IPv6 literal, 3 optional ":port", 4 optional path
// with any query.
const std::regex &urlPattern()
{
    static const std::regex pattern(
        R"(^(https?)://([A-Za-z0-9.\-]+|\[[0-9A-Fa-f:.]+\])(:\d{1,5})?(/[^#\s]*)?$)");
    return pattern;
}

// Works on a lower-cased copy; accepts localhost, [::1], or dotted 127.x.x.x with one to three
// digits per part.
bool isLoopbackHost(std::string host)
{
    for (char &c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::regex v4(R"(^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$)");
    return host == "localhost" || host == "[::1]" || std::regex_match(host, v4);
}

// A write to a socket that cancel() shut down raises SIGPIPE in the writing thread (OpenSSL
// writes without MSG_NOSIGNAL): blocked for the request, and a pending one taken.
class NoSigpipe {
public:
    NoSigpipe()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
    }
    ~NoSigpipe()
    {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            const timespec now {0, 0};
            // A zero time-out takes a pending SIGPIPE without waiting, so restoring the old mask
            // next cannot deliver it.
            sigtimedwait(&pipe_, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    NoSigpipe(const NoSigpipe &) = delete;
    NoSigpipe &operator=(const NoSigpipe &) = delete;

private:
    sigset_t pipe_;
    sigset_t before_;
};

} // namespace

HttpCancel::~HttpCancel()
{
    if (socket_ >= 0)
        ::close(socket_);
}

void HttpCancel::cancel()
{
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    // shutdown rather than close, so the descriptor stays owned until httpGet or the destructor
    // closes it.
    if (socket_ >= 0)
        ::shutdown(socket_, SHUT_RDWR);
}

HttpResult httpGet(const std::string &url, HttpCancel *cancel)
{
    HttpResult result;
    std::smatch match;
    if (!std::regex_match(url, match, urlPattern())) {
        result.error = "not an http or https address";
        return result;
    }
    httplib::Client client(match[1].str() + "://" + match[2].str() + match[3].str());
    client.set_connection_timeout(kTimeoutSeconds);
    client.set_read_timeout(kTimeoutSeconds);
    client.set_write_timeout(kTimeoutSeconds);
    client.set_follow_location(false);
    client.enable_server_certificate_verification(true);
    if (cancel) {
        std::lock_guard lock(cancel->mutex_);
        if (cancel->cancelled_) {
            result.error = "cancelled";
            return result;
        }
        // Called for every socket the request tries, before it connects.
        client.set_socket_options([cancel](int sock) {
            std::lock_guard lock(cancel->mutex_);
            if (cancel->socket_ >= 0)
                ::close(cancel->socket_);
            // A retry on another socket closes the previous duplicate first, so only one is held;
            // a cancel that came meanwhile shuts the new socket at once.
            cancel->socket_ = ::fcntl(sock, F_DUPFD_CLOEXEC, 0);
            if (cancel->cancelled_)
                ::shutdown(sock, SHUT_RDWR);
        });
    }
    const NoSigpipe noSigpipe;
    std::string body;
    const std::string path = match[4].matched ? match[4].str() : "/";
    auto response = client.Get(path, httplib::Headers {{"Accept", "application/json"}},
        [&](const char *data, size_t length) {
            body.append(data, length);
            // Returning false aborts the transfer once the body passes the limit; the size test
            // below tells this apart from other failures.
            return body.size() <= kMaxBodyBytes;
        });
    // The duplicate is closed whatever the outcome, and a cancel during the request wins over any
    // answer received.
    if (cancel) {
        std::lock_guard lock(cancel->mutex_);
        if (cancel->socket_ >= 0)
            ::close(cancel->socket_);
        cancel->socket_ = -1;
        if (cancel->cancelled_) {
            result.error = "cancelled";
            return result;
        }
    }
    if (!response) {
        result.error = body.size() > kMaxBodyBytes ? std::string("the answer is too large")
                                                   : httplib::to_string(response.error());
        return result;
    }
    result.status = response->status;
    result.body = std::move(body);
    result.cacheControl = response->get_header_value("Cache-Control");
    return result;
}

std::string checkFetchUrl(const std::string &url)
{
    if (url.empty())
        return "is empty";
    if (url.size() > 2048)
        return "is too long";
    // Refused anywhere in the text, since the pattern would let '@' through in a path.
    if (url.find_first_of("#@") != std::string::npos)
        return "must not have a user name or fragment";
    std::smatch match;
    if (!std::regex_match(url, match, urlPattern()))
        return "is not an absolute http or https address";
    if (match[3].matched) {
        // At most five digits, so stoi cannot overflow; 0 and 65536 to 99999 are refused.
        const int port = std::stoi(match[3].str().substr(1));
        if (port < 1 || port > 65535)
            return "has a port outside 1 to 65535";
    }
    if (match[1].str() != "https" && !isLoopbackHost(match[2].str()))
        return "must use https (http only on loopback)";
    return {};
}

std::string checkIssuerUrl(const std::string &url)
{
    if (url.find('?') != std::string::npos)
        return "must not have a query";
    return checkFetchUrl(url);
}

} // namespace quorvina::server::auth
