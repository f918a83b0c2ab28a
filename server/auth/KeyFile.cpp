/*
 * Loads a secret from a file that only its owner may use, or creates the file on first use. The
 * file is opened without following a symbolic link, and create runs only when the file does not
 * exist; any other open failure is reported.
 */
#include "server/auth/KeyFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvina::server::auth {

namespace {

std::string systemError(const std::string &what, const std::filesystem::path &file)
{
    return what + " " + file.string() + ": " + std::strerror(errno);
}

bool readAll(int fd, std::string *out, size_t limit)
{
    char buffer[4096];
    // Stops once more than `limit` bytes are held, so an oversized file is never read whole: with
    // limit 100, a 5000-byte file stops after one 4096-byte read and the caller reports it as too
    // long.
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

std::optional<std::string> create(const std::filesystem::path &file, const std::string &what,
    const std::function<std::string()> &make, std::string *error)
{
    // O_EXCL makes creation fail if the file has appeared since the open found it missing, rather
    // than overwriting it.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = systemError("cannot create " + what, file);
        return std::nullopt;
    }
    std::string secret;
    try {
        secret = make();
    } catch (const std::exception &e) {
        ::close(fd);
        ::unlink(file.c_str());
        *error = e.what();
        return std::nullopt;
    }
    // A short write counts as a failure, and the data is synced before the secret is used; on any
    // failure, or when `make` throws, the file is removed so no partial secret is read next time.
    const bool written
        = ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size())
        && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(file.c_str());
        *error = systemError("cannot write " + what, file);
        return std::nullopt;
    }
    return secret;
}

} // namespace

std::optional<std::string> ownerOnlySecret(const std::filesystem::path &file,
    const std::string &what, size_t limit, const std::function<std::string()> &make,
    std::string *error)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return create(file, what, make, error);
    if (fd < 0) {
        *error = systemError("cannot open " + what, file);
        return std::nullopt;
    }
    struct stat info { };
    std::string secret;
    // fstat on the open descriptor describes the file that was actually read, not whatever the
    // path names later.
    const bool readable = ::fstat(fd, &info) == 0 && readAll(fd, &secret, limit);
    ::close(fd);
    if (!readable) {
        *error = systemError("cannot read " + what, file);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        *error = what + " " + file.string() + " is not a plain file of this user";
        return std::nullopt;
    }
    if ((info.st_mode & 077) != 0) {
        *error = what + " " + file.string()
            + " is readable or writable by others; allow only its owner (chmod 600)";
        return std::nullopt;
    }
    if (secret.size() > limit) {
        *error = what + " " + file.string() + " is damaged (too long)";
        return std::nullopt;
    }
    return secret;
}

} // namespace quorvina::server::auth
