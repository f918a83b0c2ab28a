#include "server/auth/AccessTokens.h"

#include "server/auth/Crypto.h"
#include "server/auth/Jwt.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvina::server::auth {

namespace {

using grpc::Status;
using grpc::StatusCode;

constexpr size_t kKeyBytes = 32;
constexpr const char *kIssuer = "quorvina-server";

std::string systemError(const std::string &what, const std::filesystem::path &file)
{
    return what + " " + file.string() + ": " + std::strerror(errno);
}

bool readAll(int fd, std::string *out, size_t limit)
{
    char buffer[64];
    while (out->size() <= limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out->append(buffer, static_cast<size_t>(n));
    }
    return true;
}

std::optional<std::string> createKey(const std::filesystem::path &file, std::string *error)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = systemError("cannot create the server key", file);
        return std::nullopt;
    }
    std::string key;
    try {
        key = randomBytes(kKeyBytes);
    } catch (const std::exception &e) {
        ::close(fd);
        ::unlink(file.c_str());
        *error = e.what();
        return std::nullopt;
    }
    const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size())
        && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(file.c_str());
        *error = systemError("cannot write the server key", file);
        return std::nullopt;
    }
    return key;
}

} // namespace

std::unique_ptr<AccessTokens> AccessTokens::open(
    const std::filesystem::path &keyFile, std::string *error)
{
    int fd = ::open(keyFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        auto key = createKey(keyFile, error);
        if (!key)
            return nullptr;
        return std::unique_ptr<AccessTokens>(new AccessTokens(std::move(*key)));
    }
    if (fd < 0) {
        *error = systemError("cannot open the server key", keyFile);
        return nullptr;
    }
    struct stat info { };
    std::string key;
    const bool readable = ::fstat(fd, &info) == 0 && readAll(fd, &key, kKeyBytes);
    ::close(fd);
    if (!readable) {
        *error = systemError("cannot read the server key", keyFile);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        *error = "the server key " + keyFile.string() + " is not a plain file of this user";
        return nullptr;
    }
    if ((info.st_mode & 077) != 0) {
        *error = "the server key " + keyFile.string()
            + " is readable or writable by others; allow only its owner (chmod 600)";
        return nullptr;
    }
    if (key.size() != kKeyBytes) {
        *error = "the server key " + keyFile.string() + " is damaged (wrong size)";
        return nullptr;
    }
    return std::unique_ptr<AccessTokens>(new AccessTokens(std::move(key)));
}

std::string AccessTokens::mint(
    const AccessClaims &claims, std::chrono::system_clock::time_point now) const
{
    const std::int64_t issuedAt
        = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const nlohmann::json header = {{"alg", "HS256"}, {"typ", "at+jwt"}};
    const nlohmann::json body = {{"iss", kIssuer}, {"sub", claims.uid}, {"sid", claims.session},
        {"email", claims.email}, {"iat", issuedAt}, {"exp", claims.expiresAt}};
    return encodeJws(header, body, [&](std::string_view input) { return hmacSha256(key_, input); });
}

Status AccessTokens::verify(
    std::string_view token, std::chrono::system_clock::time_point now, AccessClaims *claims) const
{
    std::string problem;
    const auto jws = parseJws(token, &problem);
    if (!jws || stringClaim(jws->header, "alg") != "HS256"
        || !constantTimeEqual(jws->signature, hmacSha256(key_, jws->signingInput)))
        return Status(StatusCode::UNAUTHENTICATED, "the access token is not valid; sign in again");
    const auto uid = stringClaim(jws->claims, "sub");
    const auto session = stringClaim(jws->claims, "sid");
    const auto exp = numericClaim(jws->claims, "exp");
    const auto iat = numericClaim(jws->claims, "iat");
    if (stringClaim(jws->claims, "iss") != kIssuer || !uid || uid->empty() || !session || !exp
        || !iat)
        return Status(StatusCode::UNAUTHENTICATED, "the access token is not valid; sign in again");
    const std::int64_t seconds
        = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // One second more for the expiry's rounding up; a token issued "later" would last longer.
    if (*iat < 0 || *iat > seconds + 1 || *exp - *iat > kMaxLifetime.count() + 1)
        return Status(StatusCode::UNAUTHENTICATED,
            "the access token is made to last longer than this server allows; sign in again");
    if (*exp <= seconds)
        return Status(
            StatusCode::UNAUTHENTICATED, "the access token has expired; refresh the session");
    claims->uid = *uid;
    claims->session = *session;
    // The rules compare the user document's address with it; a token without one claims none.
    claims->email = stringClaim(jws->claims, "email").value_or(std::string());
    claims->expiresAt = *exp;
    return Status::OK;
}

} // namespace quorvina::server::auth
