/*
 * Loads and validates the application's configuration. The bundled JSON file is read first, then
 * an optional override file and a server variable are laid over it into a flat table of dotted
 * keys, each with the file or variable it came from. Each key is checked against the fixed field
 * table twice: for its JSON shape while collecting, and for its content while filling an
 * AppConfiguration. The first problem found is returned with its source. The result lives in a
 * process-wide slot that current() fills lazily from the bundled defaults and setCurrent()
 * replaces.
 */
#include "platform/config/AppConfiguration.h"

#include "platform/config/Loopback.h"

#include <algorithm>
#include <array>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

// Set by the build (src/platform/device.cmake): a salt random per configuration, and the
// SHA-256 of the salt followed by the passcode, in hex. No digest: no passcode.
#ifndef QUORVINA_DEVELOPER_PASSCODE_SALT
#define QUORVINA_DEVELOPER_PASSCODE_SALT ""
#endif
#ifndef QUORVINA_DEVELOPER_PASSCODE_SHA256
#define QUORVINA_DEVELOPER_PASSCODE_SHA256 ""
#endif

namespace quorvina {

namespace {

// Picks both the JSON shape collect() accepts for a key and the content check load() runs on it.
// Only Group keys may hold objects, and only Administrators may hold an array.
enum class Kind {
    Group, // a JSON object of further keys
    Identifier, // letters, digits, '.', '_', '-'
    Url, // absolute https (http on loopback only)
    Server, // "embedded" or host:port
    Secret, // printable, never quoted back
    File, // empty, or the absolute path of a readable file
    Administrators, // an array of uids or e-mail addresses
};

// One row of the key table. Keys of nested objects are spelt with dots, e.g. "ai.openai". An
// optional key may be absent; any other missing non-group key makes load() fail.
struct Field {
    const char *key;
    Kind kind;
    bool optional = false;
};

// Every key the configuration may hold; anything else is refused, so a misspelt key cannot
// silently leave a default in place.
constexpr std::array fields {
    Field {"projectId", Kind::Identifier},
    Field {"oauthClientId", Kind::Identifier},
    Field {"oauthClientSecret", Kind::Secret, true},
    Field {"identityProvider", Kind::Group},
    Field {"identityProvider.issuer", Kind::Url},
    Field {"identityProvider.discovery", Kind::Url, true},
    Field {"identityProvider.authorizationEndpoint", Kind::Url, true},
    Field {"identityProvider.tokenEndpoint", Kind::Url, true},
    Field {"server", Kind::Server},
    Field {"serverCaFile", Kind::File},
    Field {"ai", Kind::Group},
    Field {"ai.openai", Kind::Url},
    Field {"ai.gemini", Kind::Url},
    Field {"ai.anthropic", Kind::Url},
    Field {"administrators", Kind::Administrators, true},
};

// A linear search over the table by exact, case-sensitive key. A null result is how collect()
// recognises an unknown key.
const Field *findField(const QString &key)
{
    for (const Field &field : fields) {
        if (key == QLatin1String(field.key))
            return &field;
    }
    return nullptr;
}

// 1 MiB. It is checked against the file's size before anything is read, so an oversized file is
// refused without being loaded into memory.
constexpr qint64 maxFileSize = 1024 * 1024;

struct Entry {
    QString value;
    QString source; // the file or variable it came from, for error messages
};
using Entries = QHash<QString, Entry>;

// Produces messages such as `path: "server": must be a string`. Every per-key error goes through
// this one format.
QString keyError(const QString &source, const QString &key, const QString &problem)
{
    return QStringLiteral("%1: \"%2\": %3").arg(source, key, problem);
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Walks one JSON object, recursing into group keys with the dotted prefix. Only leaves are stored,
// so a group key itself never becomes an entry. It stops at the first unknown key or wrong JSON
// type, and the entries it already inserted stay in `entries`.
bool collect(const QJsonObject &object, const QString &prefix, const QString &source,
    Entries &entries, QString *error)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('.') + it.key();
        const Field *field = findField(key);
        if (!field) {
            *error = QStringLiteral("%1: unknown key \"%2\"").arg(source, key);
            return false;
        }
        if (field->kind == Kind::Group) {
            if (!it.value().isObject()) {
                *error = keyError(source, key, QStringLiteral("must be an object"));
                return false;
            }
            if (!collect(it.value().toObject(), key, source, entries, error))
                return false;
        } else if (field->kind == Kind::Administrators) {
            if (!it.value().isArray()) {
                *error = keyError(source, key, QStringLiteral("must be an array of strings"));
                return false;
            }
            QStringList items;
            for (const QJsonValue &item : it.value().toArray()) {
                if (!item.isString()) {
                    *error = keyError(source, key, QStringLiteral("must be an array of strings"));
                    return false;
                }
                items << item.toString();
            }
            // Each entry after a line break (neither a uid nor an address holds one), so that
            // an empty entry is still one.
            QString joined;
            for (const QString &item : items)
                joined += QLatin1Char('\n') + item;
            entries.insert(key, {joined, source});
        } else {
            if (!it.value().isString()) {
                *error = keyError(source, key, QStringLiteral("must be a string"));
                return false;
            }
            entries.insert(key, {it.value().toString(), source});
        }
    }
    return true;
}

bool collectFile(const QString &path, Entries &entries, QString *error)
{
    QFile file(path);
    // An unreadable file is an error even when it was named by the environment. The caller skips
    // only an unset or empty variable.
    if (!file.open(QIODevice::ReadOnly)) {
        *error
            = QStringLiteral("%1: cannot read the configuration: %2").arg(path, file.errorString());
        return false;
    }
    if (file.size() > maxFileSize) {
        *error = QStringLiteral("%1: the configuration is larger than 1 MiB").arg(path);
        return false;
    }
    const QByteArray data = file.readAll();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // The parser reports a byte offset, turned here into a 1-based line and column. For the
        // data "{\n  x" with the error at offset 4: `before` holds one line break, so the line is
        // 2, and the column is 4 - (1 + 1) + 1 = 3.
        const QByteArray before = data.left(parseError.offset);
        const qsizetype line = before.count('\n') + 1;
        const qsizetype column = before.size() - (before.lastIndexOf('\n') + 1) + 1;
        *error = QStringLiteral("%1:%2:%3: not valid JSON: %4")
                     .arg(path)
                     .arg(line)
                     .arg(column)
                     .arg(parseError.errorString());
        return false;
    }
    if (!document.isObject()) {
        *error = QStringLiteral("%1: the configuration must be a JSON object").arg(path);
        return false;
    }
    // Collected into a separate table first, so a file that fails part-way leaves `entries` as it
    // was.
    Entries read;
    if (!collect(document.object(), {}, path, read, error))
        return false;
    // The identity provider is replaced as a whole: another issuer must not inherit Google's
    // endpoints.
    const QString provider = QStringLiteral("identityProvider.");
    const bool replacesProvider = std::any_of(read.keyBegin(), read.keyEnd(),
        [&](const QString &key) { return key.startsWith(provider); });
    // The "identityProvider" entry does not stand for a value. Its source records which file last
    // set the provider, so load() can blame that file for a provider key that is missing. An empty
    // "identityProvider" object adds no keys and replaces nothing.
    if (replacesProvider) {
        entries.removeIf([&](const auto &entry) { return entry.key().startsWith(provider); });
        entries.insert(QStringLiteral("identityProvider"), {QString(), path});
    }
    // Keys from this file overwrite the same keys from earlier files. All other keys keep their
    // earlier value and source.
    entries.insert(read);
    return true;
}

// Each dot-separated label must be 1 to 63 letters, digits or hyphens, with no hyphen at either
// end. The whole name is at most 253 characters. An empty label, as in "a..b" or a trailing dot,
// fails. A dotted IPv4 address passes because its labels are digits.
bool isHostName(const QString &host)
{
    static const QRegularExpression label(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    if (host.isEmpty() || host.size() > 253)
        return false;
    const QStringList labels = host.split(QLatin1Char('.'));
    for (const QString &part : labels) {
        if (!label.match(part).hasMatch())
            return false;
    }
    return true;
}

// Returns an empty string on success and writes `out` only then. A non-empty return is the problem
// text. Plain http is accepted only when isLoopbackHost() accepts the host.
QString checkUrl(const QString &text, QUrl *out)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return QStringLiteral("%1 is not an absolute address").arg(quoted(text));
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("https")
        && !(scheme == QLatin1String("http") && isLoopbackHost(url.host()))) {
        return QStringLiteral("%1 must use https (http only on loopback)").arg(quoted(text));
    }
    if (!url.userInfo().isEmpty())
        return QStringLiteral("%1 must not carry a user name or password").arg(quoted(text));
    *out = url;
    return {};
}

QString checkSecret(const QString &text)
{
    // Printable ASCII without the space. The message never includes the value, unlike the other
    // checks.
    static const QRegularExpression pattern(QStringLiteral("^[\\x21-\\x7e]{1,256}$"));
    if (!pattern.match(text).hasMatch())
        return QStringLiteral("must be 1 to 256 printable characters without spaces (the value "
                              "is not shown)");
    return {};
}

QString checkIdentifier(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]{1,256}$"));
    if (!pattern.match(text).hasMatch()) {
        return QStringLiteral("%1 must be 1 to 256 letters, digits, '.', '_' or '-'")
            .arg(quoted(text));
    }
    return {};
}

// The issuer names the provider; its endpoints are both given or both discovered.
QString checkIdentityProvider(AppConfiguration::IdentityProvider &provider)
{
    // Runs after all keys are filled, so issuer, discovery and both endpoints are already parsed.
    const QUrl &issuer = provider.issuer;
    if (issuer.hasQuery() || issuer.hasFragment()) {
        return QStringLiteral("\"identityProvider.issuer\": %1 must not have a query or fragment")
            .arg(quoted(issuer.toString()));
    }
    if (provider.authorizationEndpoint.isEmpty() != provider.tokenEndpoint.isEmpty()) {
        return QStringLiteral("\"identityProvider.authorizationEndpoint\" and "
                              "\"identityProvider.tokenEndpoint\" go together: give both, or "
                              "neither to take them from the discovery document");
    }
    if (provider.discovery.isEmpty())
        provider.discovery = discoveryDocumentOf(issuer);
    return {};
}

QString checkFile(const QString &text)
{
    // Empty is allowed and means the system's roots. Otherwise the file is opened only to prove it
    // can be read. Its contents are not checked here.
    if (text.isEmpty())
        return {};
    if (!QDir::isAbsolutePath(text))
        return QStringLiteral("%1 must be an absolute path").arg(quoted(text));
    QFile file(text);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(quoted(text), file.errorString());
    return {};
}

// A uid (letters and digits) or an e-mail address; the server compares addresses in any case.
QString checkAdministrators(const QString &joined, QStringList *out)
{
    static const QRegularExpression uid(QStringLiteral("^[A-Za-z0-9]{1,128}$"));
    static const QRegularExpression address(QStringLiteral("^[^@\\s]{1,64}@[^@\\s]{1,255}$"));
    // Drops the empty piece before the first line break that collect() put in front of each item.
    // An empty array therefore gives no items at all.
    const QStringList items = joined.split(QLatin1Char('\n')).mid(1);
    for (const QString &item : items) {
        if (!uid.match(item).hasMatch() && !address.match(item).hasMatch())
            return QStringLiteral("%1 is neither a uid nor an e-mail address").arg(quoted(item));
    }
    *out = items;
    return {};
}

// Function-local static: created on first use and shared by current() and setCurrent().
std::optional<AppConfiguration> &installed()
{
    static std::optional<AppConfiguration> configuration;
    return configuration;
}

} // namespace

QUrl discoveryDocumentOf(const QUrl &issuer)
{
    QUrl discovery = issuer;
    QString path = discovery.path();
    // Removing one trailing slash keeps the path from holding a double slash before ".well-known".
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    discovery.setPath(path + QStringLiteral("/.well-known/openid-configuration"));
    return discovery;
}

QString ServerAddress::toString() const
{
    // An IPv6 host is put back in brackets, so "::1" with port 8443 shows as "[::1]:8443", which
    // parseServerAddress() reads back to the same address.
    const QString shownHost
        = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shownHost + QLatin1Char(':') + QString::number(port);
}

QByteArray AppConfiguration::passcodeDigest(const QByteArray &salt, const QString &passcode)
{
    return QCryptographicHash::hash(salt + passcode.toUtf8(), QCryptographicHash::Sha256);
}

bool AppConfiguration::checkDeveloperPasscode(const QString &entered) const
{
    if (developerPasscodeDigest.isEmpty())
        return false;
    // Both digests have one length, so the loop never depends on the entered text.
    const QByteArray given = passcodeDigest(developerPasscodeSalt, entered);
    // `given` is always a 32-byte SHA-256. A stored digest of any other length, e.g. from a
    // malformed build value, never matches.
    if (given.size() != developerPasscodeDigest.size())
        return false;
    // The XOR differences are ORed over every byte instead of returning at the first mismatch, so
    // the time taken does not reveal how many leading bytes matched.
    unsigned difference = 0;
    for (qsizetype i = 0; i < given.size(); ++i)
        difference |= unsigned(uchar(given[i]) ^ uchar(developerPasscodeDigest[i]));
    return difference == 0;
}

QString AppConfiguration::bundledPath()
{
    return QStringLiteral(":/resources/config/quorvina.json");
}

std::optional<ServerAddress> AppConfiguration::parseServerAddress(
    const QString &text, QString *problem)
{
    // `problem` may be null. Every failure path still returns nullopt either way.
    const auto fail = [&](const QString &why) {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    const QString notAnAddress
        = QStringLiteral("%1 is neither \"embedded\" nor host:port").arg(quoted(text));
    // The last colon splits host from port, so "[::1]:8443" gives the host "[::1]" and the port
    // "8443". No colon (-1) or a leading one (0), as in ":80", is refused.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return fail(notAnAddress);

    QString host = text.left(colon);
    const QString port = text.mid(colon + 1);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
        const QHostAddress address(host);
        if (address.isNull() || address.protocol() != QAbstractSocket::IPv6Protocol)
            return fail(QStringLiteral("%1 has no valid IPv6 host").arg(quoted(text)));
    } else if (host.contains(QLatin1Char(':'))) {
        return fail(QStringLiteral("%1: an IPv6 host must be in brackets").arg(quoted(text)));
    } else if (!isHostName(host)) {
        return fail(QStringLiteral("%1 has no valid host name").arg(quoted(text)));
    }

    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    // Up to five ASCII digits, then a range check: "99999" parses but is above 65535, while "+80"
    // or "" fail the pattern and become 0, which is below 1.
    const int number = digits.match(port).hasMatch() ? port.toInt() : 0;
    if (number < 1 || number > 65535) {
        return fail(
            QStringLiteral("the port of %1 must be a number from 1 to 65535").arg(quoted(text)));
    }
    return ServerAddress {host, quint16(number)};
}

AppConfigurationLoad AppConfiguration::load(const QProcessEnvironment &environment)
{
    AppConfigurationLoad result;
    Entries entries;
    // Order of precedence, lowest first: the bundled file, the file QUORVINA_CONFIG names, then
    // QUORVINA_SERVER for "server" alone.
    if (!collectFile(bundledPath(), entries, &result.error))
        return result;
    const QString overridePath = environment.value(QStringLiteral("QUORVINA_CONFIG"));
    if (!overridePath.isEmpty() && !collectFile(overridePath, entries, &result.error))
        return result;
    const QString serverVariable = QStringLiteral("QUORVINA_SERVER");
    const QString serverOverride = environment.value(serverVariable);
    if (!serverOverride.isEmpty())
        entries.insert(QStringLiteral("server"), {serverOverride, serverVariable});

    AppConfiguration &config = result.configuration;
    // Map keys to the members they fill. checkUrl() writes through the pointer only when the
    // address is valid, and plain texts are copied only after their check passes.
    const QHash<QString, QUrl *> urls {
        {QStringLiteral("identityProvider.issuer"), &config.identityProvider.issuer},
        {QStringLiteral("identityProvider.discovery"), &config.identityProvider.discovery},
        {QStringLiteral("identityProvider.authorizationEndpoint"),
            &config.identityProvider.authorizationEndpoint},
        {QStringLiteral("identityProvider.tokenEndpoint"), &config.identityProvider.tokenEndpoint},
        {QStringLiteral("ai.openai"), &config.ai.openAi},
        {QStringLiteral("ai.gemini"), &config.ai.gemini},
        {QStringLiteral("ai.anthropic"), &config.ai.anthropic},
    };
    const QHash<QString, QString *> texts {
        {QStringLiteral("projectId"), &config.projectId},
        {QStringLiteral("oauthClientId"), &config.oauthClientId},
        {QStringLiteral("oauthClientSecret"), &config.oauthClientSecret},
        {QStringLiteral("serverCaFile"), &config.serverCaFile},
    };
    // Where the identity provider's keys came from, for a missing one.
    const QString providerSource
        = entries.value(QStringLiteral("identityProvider"), {QString(), bundledPath()}).source;

    // Fields are checked in table order, so the first bad or missing key in that order is the one
    // reported. Group rows are skipped because only their leaves were stored.
    for (const Field &field : fields) {
        if (field.kind == Kind::Group)
            continue;
        const QString key = QLatin1String(field.key);
        const auto found = entries.constFind(key);
        if (found == entries.constEnd()) {
            if (field.optional)
                continue;
            const QString source = key.startsWith(QLatin1String("identityProvider."))
                ? providerSource
                : bundledPath();
            result.error = keyError(source, key, QStringLiteral("is missing"));
            return result;
        }
        const Entry &entry = *found;
        QString problem;
        switch (field.kind) {
        case Kind::Group:
            break;
        case Kind::Identifier:
            problem = checkIdentifier(entry.value);
            break;
        case Kind::Url:
            problem = checkUrl(entry.value, urls.value(key));
            break;
        case Kind::File:
            problem = checkFile(entry.value);
            break;
        case Kind::Server:
            // "embedded" leaves `server` empty, which usesEmbeddedServer() reads as the embedded
            // server. Anything else must parse, or `problem` is set.
            if (entry.value != QLatin1String("embedded"))
                config.server = parseServerAddress(entry.value, &problem);
            break;
        case Kind::Secret:
            problem = checkSecret(entry.value);
            break;
        case Kind::Administrators:
            problem = checkAdministrators(entry.value, &config.administrators);
            break;
        }
        if (!problem.isEmpty()) {
            result.error = keyError(entry.source, key, problem);
            return result;
        }
        if (QString *text = texts.value(key))
            *text = entry.value;
    }

    // Checked once all provider keys are filled, because the rule links two of them and fills in a
    // default discovery address.
    if (const QString problem = checkIdentityProvider(config.identityProvider);
        !problem.isEmpty()) {
        result.error = QStringLiteral("%1: %2").arg(providerSource, problem);
        return result;
    }

    // Comes from build definitions, not from any file or variable. An empty digest leaves
    // developer mode unavailable.
    config.developerPasscodeSalt = QByteArrayLiteral(QUORVINA_DEVELOPER_PASSCODE_SALT);
    config.developerPasscodeDigest
        = QByteArray::fromHex(QByteArrayLiteral(QUORVINA_DEVELOPER_PASSCODE_SHA256));
    return result;
}

const AppConfiguration &AppConfiguration::current()
{
    std::optional<AppConfiguration> &configuration = installed();
    if (!configuration) {
        // An empty environment means neither QUORVINA_CONFIG nor QUORVINA_SERVER applies. This
        // fallback is the bundled file alone.
        AppConfigurationLoad defaults = load(QProcessEnvironment());
        // The bundled file is checked by the tests; failing here means a broken build.
        if (!defaults.ok())
            qFatal("%s", qPrintable(defaults.error));
        configuration = std::move(defaults.configuration);
    }
    return *configuration;
}

// Replaces whatever is installed, including a configuration current() loaded earlier. References
// returned before then refer to the same slot, which now holds the new value.
void AppConfiguration::setCurrent(const AppConfiguration &configuration)
{
    installed() = configuration;
}

} // namespace quorvina
