#include "server/auth/Http.h"

#include <httplib.h>

#include <regex>

namespace quorvina::server::auth {

namespace {
constexpr time_t kTimeoutSeconds = 5;
constexpr size_t kMaxBodyBytes = 1 << 20;
} // namespace

HttpResult httpGet(const std::string &url)
{
    HttpResult result;
    static const std::regex pattern(
        R"(^(https?)://([A-Za-z0-9.\-]+|\[[0-9A-Fa-f:.]+\])(:\d{1,5})?(/[^#\s]*)?$)");
    std::smatch match;
    if (!std::regex_match(url, match, pattern)) {
        result.error = "not an http or https address";
        return result;
    }
    httplib::Client client(match[1].str() + "://" + match[2].str() + match[3].str());
    client.set_connection_timeout(kTimeoutSeconds);
    client.set_read_timeout(kTimeoutSeconds);
    client.set_write_timeout(kTimeoutSeconds);
    client.set_follow_location(false);
    client.enable_server_certificate_verification(true);
    std::string body;
    const std::string path = match[4].matched ? match[4].str() : "/";
    auto response = client.Get(path, httplib::Headers {{"Accept", "application/json"}},
        [&](const char *data, size_t length) {
            body.append(data, length);
            return body.size() <= kMaxBodyBytes;
        });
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

} // namespace quorvina::server::auth
