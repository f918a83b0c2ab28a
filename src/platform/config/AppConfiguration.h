#pragma once

#include <optional>
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace quorvina {

struct ServerAddress {
    QString host; // a DNS name, an IPv4 address or an IPv6 address (without brackets)
    quint16 port = 0;

    QString toString() const;
    friend bool operator==(const ServerAddress &, const ServerAddress &) = default;
};

struct AppConfigurationLoad;

// How this build reaches its backend and the services around it. The defaults are bundled in
// the binary (resources/config/quorvina.json); resources/config/README.md describes the keys
// and the environment variables that override them.
struct AppConfiguration {
    QString projectId;
    QString oauthClientId;
    // Sent to the token endpoint where the provider wants one for desktop applications (Google
    // does). Not a secret in an installed application, but never logged or shown.
    QString oauthClientSecret;
    // The OpenID Connect issuer to sign in with. Its endpoints come from its discovery document
    // (by default <issuer>/.well-known/openid-configuration) unless both are given.
    struct IdentityProvider {
        QUrl issuer;
        QUrl discovery;
        QUrl authorizationEndpoint;
        QUrl tokenEndpoint;
    } identityProvider;
    std::optional<ServerAddress> server; // none: the server runs embedded in the application
    // PEM certificates to trust for the server's TLS instead of the system's roots; empty: the
    // system's. A server off loopback is always reached over TLS, one on loopback only when this
    // is set.
    QString serverCaFile;
    struct AiServices {
        QUrl openAi;
        QUrl gemini;
        QUrl anthropic;
    } ai;
    // Uids or verified e-mail addresses that the embedded server treats as administrators.
    QStringList administrators;
    // The developer passcode as the build leaves it: only a salted SHA-256 digest, never the
    // text. An empty digest: developer mode cannot be unlocked.
    QByteArray developerPasscodeSalt;
    QByteArray developerPasscodeDigest;

    bool usesEmbeddedServer() const { return !server.has_value(); }
    bool developerModeAvailable() const { return !developerPasscodeDigest.isEmpty(); }
    // Exact text (case and spaces count); digests compared in constant time. False when
    // developer mode is off.
    bool checkDeveloperPasscode(const QString &entered) const;
    // The digest a passcode leaves with `salt`, as the build computes it.
    static QByteArray passcodeDigest(const QByteArray &salt, const QString &passcode);

    static QString bundledPath();

    // The bundled defaults, overlaid with the file that QUORVINA_CONFIG names and the server
    // address in QUORVINA_SERVER; the passcode's digest as chosen at build time. Call once at
    // start and refuse to start on error.
    static AppConfigurationLoad load(
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

    // "embedded" is not an address; anything else must be host:port with a port 1..65535 (an
    // IPv6 host in brackets). On failure `problem` says why.
    static std::optional<ServerAddress> parseServerAddress(const QString &text, QString *problem);

    // The configuration the application started with: what setCurrent() installed, else the
    // bundled defaults.
    static const AppConfiguration &current();
    static void setCurrent(const AppConfiguration &configuration);
};

// An OpenID Connect issuer's discovery document: "/.well-known/openid-configuration" under it.
QUrl discoveryDocumentOf(const QUrl &issuer);

struct AppConfigurationLoad {
    AppConfiguration configuration;
    QString error; // names the file (or variable) and the key; empty on success
    bool ok() const { return error.isEmpty(); }
};

} // namespace quorvina
