#pragma once

// application/x-www-form-urlencoded and query strings, as the development identity provider
// writes them and its clients (tests, benchmark) send them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvina::server {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Every byte but the unreserved ones (RFC 3986: ALPHA DIGIT - . _ ~) as %XX.
std::string percentEncode(std::string_view text);
// name=value pairs joined by '&', both sides percent-encoded.
std::string formEncode(const FormFields &fields);
// %XX and '+' (a space) decoded; a '%' without two characters after it stays as it is.
std::string percentDecode(std::string_view text);

} // namespace quorvina::server
