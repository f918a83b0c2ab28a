/*
 * Table-driven Qt tests for AppConfiguration::load, which starts from bundled defaults, lays an
 * override JSON file named by QUORVINA_CONFIG over them, then takes a server address from
 * QUORVINA_SERVER, and yields either a configuration or one error string. The data functions build
 * rows of file bytes, environment values and either an expected error or a key with its expected
 * text. The test slots write the file into a temporary directory, call load with a hand-built
 * QProcessEnvironment, and read results back through valueOf. Other slots cover the salted
 * developer passcode digest and how the administrators list reaches the embedded server.
 */
#include "QuorvinaTest.h"

#include "AppFixture.h"
#include "platform/config/AppConfiguration.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

using namespace Qt::StringLiterals;
using quorvina::AppConfiguration;

namespace {

// The passcode this build was configured with, handed to this test only.
QString builtInPasscode()
{
    // QByteArray::fromHex turns the build macro's hex text into bytes, which are then read as
    // UTF-8. An empty macro yields an empty string, and developerPasscode treats that as a
    // failure.
    return QString::fromUtf8(QByteArray::fromHex(QUORVINA_TEST_DEVELOPER_PASSCODE_HEX));
}

// The configuration's values by their key in the file, as text, for table-driven checks.
QString valueOf(const AppConfiguration &config, const QString &key)
{
    // The table is rebuilt on each call, so it always reflects the configuration it is given. With
    // no server, "server" reads "embedded", the same spelling the file uses, and "server.host"
    // reads empty. Administrators are joined with ", ", so an empty list reads as empty text.
    const QHash<QString, QString> values {
        {u"projectId"_s, config.projectId},
        {u"oauthClientId"_s, config.oauthClientId},
        {u"oauthClientSecret"_s, config.oauthClientSecret},
        {u"identityProvider.issuer"_s, config.identityProvider.issuer.toString()},
        {u"identityProvider.discovery"_s, config.identityProvider.discovery.toString()},
        {u"identityProvider.authorizationEndpoint"_s,
            config.identityProvider.authorizationEndpoint.toString()},
        {u"identityProvider.tokenEndpoint"_s, config.identityProvider.tokenEndpoint.toString()},
        {u"server"_s, config.server ? config.server->toString() : u"embedded"_s},
        {u"server.host"_s, config.server ? config.server->host : QString()},
        {u"serverCaFile"_s, config.serverCaFile},
        {u"ai.openai"_s, config.ai.openAi.toString()},
        {u"ai.gemini"_s, config.ai.gemini.toString()},
        {u"ai.anthropic"_s, config.ai.anthropic.toString()},
        {u"administrators"_s, config.administrators.join(u", "_s)},
    };
    // A key that is not in the table returns a marker rather than empty text. A misspelt key in a
    // row therefore fails the comparison instead of matching an expected empty value.
    return values.value(key, u"<no such key>"_s);
}

// Another OpenID Connect issuer in place of Google, and the client secret; rows of the table
// below.
void addIssuerRows()
{
    // A null error marks a row that must load, because overrides checks error.isEmpty() before it
    // checks the key and value.
    const QString ok;
    // The adjacent raw string pieces join at compile time into one JSON object. The second piece
    // starts with a space, which keeps the JSON well formed.
    const QByteArray another
        = R"({"oauthClientId": "chat-desktop",)"
          R"( "identityProvider": {"issuer": "https://idp.example.org/realms/chat"}})";
    QTest::newRow("issuer: discovery under it")
        << another << QString() << ok << u"identityProvider.discovery"_s
        << u"https://idp.example.org/realms/chat/.well-known/"
           u"openid-configuration"_s;
    // Changing the issuer must drop the bundled token endpoint, so the value reads empty and the
    // endpoints are left to discovery.
    QTest::newRow("issuer: Google's endpoints do not stay")
        << another << QString() << ok << u"identityProvider.tokenEndpoint"_s << QString();
    QTest::newRow("issuer: its client ID")
        << another << QString() << ok << u"oauthClientId"_s << u"chat-desktop"_s;
    QTest::newRow("issuer with a trailing slash")
        << QByteArray(R"({"identityProvider": {"issuer": "https://idp.example.org/"}})")
        << QString() << ok << u"identityProvider.discovery"_s
        << u"https://idp.example.org/.well-known/openid-configuration"_s;
    // Plain http is accepted here only because the host is loopback; the "issuer over plain http"
    // row below rejects the same scheme on a remote host.
    QTest::newRow("issuer on loopback over http")
        << QByteArray(R"({"identityProvider": {"issuer": "http://127.0.0.1:8080"}})") << QString()
        << ok << u"identityProvider.issuer"_s << u"http://127.0.0.1:8080"_s;
    // When both endpoints are given, they are kept exactly as written instead of being derived
    // from the issuer.
    QTest::newRow("issuer with its own endpoints")
        << QByteArray(R"({"identityProvider": {"issuer": "https://idp.example.org",)"
                      R"( "authorizationEndpoint": "https://idp.example.org/auth",)"
                      R"( "tokenEndpoint": "https://idp.example.org/token"}})")
        << QString() << ok << u"identityProvider.tokenEndpoint"_s
        << u"https://idp.example.org/token"_s;
    // The secret is stored verbatim, including its '-' and '_' characters.
    QTest::newRow("client secret")
        << QByteArray(R"({"oauthClientSecret": "GOCSPX-a1_b2-c3"})") << QString() << ok
        << u"oauthClientSecret"_s << u"GOCSPX-a1_b2-c3"_s;

    // In error rows, the key and value are null, because overrides returns right after comparing
    // the error. The message takes the form "path: \"dotted key\": detail".
    QTest::newRow("issuer over plain http")
        << QByteArray(R"({"identityProvider": {"issuer": "http://idp.example.org"}})") << QString()
        << u"%1: \"identityProvider.issuer\": \"http://idp.example.org\" must use https (http "
           u"only on loopback)"_s
        << QString() << QString();
    // A bare host name with no scheme counts as a relative address and is rejected.
    QTest::newRow("issuer not an address")
        << QByteArray(R"({"identityProvider": {"issuer": "idp.example.org"}})") << QString()
        << u"%1: \"identityProvider.issuer\": \"idp.example.org\" is not an absolute address"_s
        << QString() << QString();
    QTest::newRow("issuer with a query")
        << QByteArray(R"({"identityProvider": {"issuer": "https://idp.example.org/?tenant=a"}})")
        << QString()
        << u"%1: \"identityProvider.issuer\": \"https://idp.example.org/?tenant=a\" must not "
           u"have a query or fragment"_s
        << QString() << QString();
    // Giving a discovery address without an issuer is an error; the issuer is required once the
    // identity provider group is present.
    QTest::newRow("provider without an issuer")
        << QByteArray(R"({"identityProvider": {"discovery": "https://idp.example.org/d"}})")
        << QString() << u"%1: \"identityProvider.issuer\": is missing"_s << QString() << QString();
    // The endpoint pair is all-or-nothing: a token endpoint alone is rejected even with a valid
    // issuer.
    QTest::newRow("one endpoint without the other")
        << QByteArray(R"({"identityProvider": {"issuer": "https://idp.example.org",)"
                      R"( "tokenEndpoint": "https://idp.example.org/token"}})")
        << QString()
        << u"%1: \"identityProvider.authorizationEndpoint\" and "
           u"\"identityProvider.tokenEndpoint\" go together: give both, or neither to take "
           u"them from the discovery document"_s
        << QString() << QString();
    // Unlike the other errors, this message does not quote the rejected value, so a secret never
    // appears in the error text.
    QTest::newRow("client secret with a space")
        << QByteArray(R"({"oauthClientSecret": "GOCSPX a1"})") << QString()
        << u"%1: \"oauthClientSecret\": must be 1 to 256 printable characters without spaces "
           u"(the value is not shown)"_s
        << QString() << QString();
    // The length range is 1 to 256, so an empty secret gets the same message as one with a space.
    QTest::newRow("empty client secret")
        << QByteArray(R"({"oauthClientSecret": ""})") << QString()
        << u"%1: \"oauthClientSecret\": must be 1 to 256 printable characters without spaces "
           u"(the value is not shown)"_s
        << QString() << QString();
}

// A file named by QUORVINA_CONFIG (and QUORVINA_SERVER) over the bundled defaults. "%1" in the
// file, an expected error or a value stands for the override file's path. On success, `key`
// must read `value`.
// Outside the class: moc takes the "//" of an address in a raw string for a comment.
void addOverrideRows()
{
    // QByteArray() is null, but QByteArray("") in the "empty file" row is not, so that row writes
    // a zero-byte file rather than no file.
    QTest::addColumn<QByteArray>("file"); // null: no file at that path
    QTest::addColumn<QString>("serverVariable");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    const QString ok;
    // Setting only "server" changes that one key; the next row checks that the other defaults
    // remain.
    QTest::newRow("server only") << QByteArray(R"({"server": "chat.example.org:7450"})")
                                 << QString() << ok << u"server"_s << u"chat.example.org:7450"_s;
    QTest::newRow("the rest stays")
        << QByteArray(R"({"server": "chat.example.org:7450"})") << QString() << ok << u"ai.gemini"_s
        << u"https://generativelanguage.googleapis.com"_s;
    // Nested groups merge key by key: overriding ai.openai keeps the bundled ai.anthropic, as the
    // next row checks.
    QTest::newRow("one nested key")
        << QByteArray(R"({"ai": {"openai": "http://127.0.0.1:8081"}})") << QString() << ok
        << u"ai.openai"_s << u"http://127.0.0.1:8081"_s;
    QTest::newRow("nested neighbours stay")
        << QByteArray(R"({"ai": {"openai": "http://127.0.0.1:8081"}})") << QString() << ok
        << u"ai.anthropic"_s << u"https://api.anthropic.com"_s;
    QTest::newRow("explicit embedded") << QByteArray(R"({"server": "embedded"})") << QString() << ok
                                       << u"server"_s << u"embedded"_s;
    // Port 1 is the lowest port accepted, and a dotted IPv4 host passes the host check.
    QTest::newRow("IPv4 and lowest port") << QByteArray(R"({"server": "192.0.2.7:1"})") << QString()
                                          << ok << u"server"_s << u"192.0.2.7:1"_s;
    // A bracketed IPv6 host is stored without its brackets, so "server.host" reads "::1". Port
    // 65535 is the highest port accepted.
    QTest::newRow("IPv6 and highest port") << QByteArray(R"({"server": "[::1]:65535"})")
                                           << QString() << ok << u"server.host"_s << u"::1"_s;
    // An empty object overrides nothing, so the server stays embedded.
    QTest::newRow("empty object") << QByteArray("{}") << QString() << ok << u"server"_s
                                  << u"embedded"_s;
    // A null file with an empty error leaves QUORVINA_CONFIG unset, so only QUORVINA_SERVER
    // applies over the defaults.
    QTest::newRow("variable without file")
        << QByteArray() << u"10.0.0.2:7450"_s << ok << u"server"_s << u"10.0.0.2:7450"_s;
    // The variable is applied after the file, so "localhost:9000" replaces the file's server.
    QTest::newRow("variable over file")
        << QByteArray(R"({"server": "chat.example.org:7450"})") << u"localhost:9000"_s << ok
        << u"server"_s << u"localhost:9000"_s;

    // A null file with an expected error makes the test point QUORVINA_CONFIG at a path it never
    // writes. The operating system's reason then follows the path.
    QTest::newRow("missing file")
        << QByteArray() << QString()
        << u"%1: cannot read the configuration: No such file or directory"_s << QString()
        << QString();
    // Parse errors carry path:line:column. Here the unquoted word on the second line is reported
    // there.
    QTest::newRow("bad JSON") << QByteArray("{\n  \"server\": embedded\n}") << QString()
                              << u"%1:2:14: not valid JSON: illegal number"_s << QString()
                              << QString();
    QTest::newRow("unterminated object")
        << QByteArray("{\"server\": \"embedded\"\n") << QString()
        << u"%1:2:1: not valid JSON: unterminated object"_s << QString() << QString();
    // A zero-byte file fails at the very first position, 1:1.
    QTest::newRow("empty file") << QByteArray("") << QString()
                                << u"%1:1:1: not valid JSON: illegal value"_s << QString()
                                << QString();
    // Valid JSON is still rejected unless its top level is an object. This error has no position.
    QTest::newRow("not an object")
        << QByteArray(R"(["embedded"])") << QString()
        << u"%1: the configuration must be a JSON object"_s << QString() << QString();
    QTest::newRow("administrators: uids and addresses")
        << QByteArray(R"({"administrators": ["Xy12abCD34efGH56ijKL78mnOP90", "Ops@Example.org"]})")
        << QString() << ok << u"administrators"_s
        << u"Xy12abCD34efGH56ijKL78mnOP90, Ops@Example.org"_s;
    // An empty array is allowed and reads as empty text through valueOf.
    QTest::newRow("administrators: none") << QByteArray(R"({"administrators": []})") << QString()
                                          << ok << u"administrators"_s << QString();
    // A lone string is not accepted in place of a one-element array.
    QTest::newRow("administrators: a string for the array")
        << QByteArray(R"({"administrators": "ops@example.org"})") << QString()
        << u"%1: \"administrators\": must be an array of strings"_s << QString() << QString();
    // One non-string element rejects the whole array.
    QTest::newRow("administrators: a number in the array")
        << QByteArray(R"({"administrators": ["ops@example.org", 7]})") << QString()
        << u"%1: \"administrators\": must be an array of strings"_s << QString() << QString();
    QTest::newRow("administrators: neither uid nor address")
        << QByteArray(R"({"administrators": ["ops team"]})") << QString()
        << u"%1: \"administrators\": \"ops team\" is neither a uid nor an e-mail address"_s
        << QString() << QString();
    // An empty entry is quoted as "" in the message, so the rejected value stays visible.
    QTest::newRow("administrators: an empty entry")
        << QByteArray(R"({"administrators": [""]})") << QString()
        << u"%1: \"administrators\": \"\" is neither a uid nor an e-mail address"_s << QString()
        << QString();
    // Unknown keys are errors rather than being ignored. Nested ones are reported by their dotted
    // path, as the next row shows.
    QTest::newRow("unknown key") << QByteArray(R"({"servr": "localhost:7450"})") << QString()
                                 << u"%1: unknown key \"servr\""_s << QString() << QString();
    QTest::newRow("unknown nested key")
        << QByteArray(R"({"ai": {"mistral": "https://api.example.org"}})") << QString()
        << u"%1: unknown key \"ai.mistral\""_s << QString() << QString();
    // Type checks name the expected JSON type for each key: a string for leaves, an object for
    // groups.
    QTest::newRow("number for a string")
        << QByteArray(R"({"server": 7450})") << QString() << u"%1: \"server\": must be a string"_s
        << QString() << QString();
    QTest::newRow("string for a group")
        << QByteArray(R"({"ai": "https://api.openai.com"})") << QString()
        << u"%1: \"ai\": must be an object"_s << QString() << QString();
    QTest::newRow("object for a string")
        << QByteArray(R"({"identityProvider": {"issuer": {}}})") << QString()
        << u"%1: \"identityProvider.issuer\": must be a string"_s << QString() << QString();
    // The server must be exactly "embedded" or host:port. A missing port or an empty host gets the
    // same message.
    QTest::newRow("address without port")
        << QByteArray(R"({"server": "localhost"})") << QString()
        << u"%1: \"server\": \"localhost\" is neither \"embedded\" nor host:port"_s << QString()
        << QString();
    QTest::newRow("address without host")
        << QByteArray(R"({"server": ":7450"})") << QString()
        << u"%1: \"server\": \":7450\" is neither \"embedded\" nor host:port"_s << QString()
        << QString();
    // An underscore makes the host name invalid even though the port is fine.
    QTest::newRow("bad host name")
        << QByteArray(R"({"server": "chat_server:7450"})") << QString()
        << u"%1: \"server\": \"chat_server:7450\" has no valid host name"_s << QString()
        << QString();
    // An unbracketed IPv6 host with a port is rejected, because its last colon cannot be told
    // apart from the address.
    QTest::newRow("IPv6 without brackets")
        << QByteArray(R"({"server": "::1:7450"})") << QString()
        << u"%1: \"server\": \"::1:7450\": an IPv6 host must be in brackets"_s << QString()
        << QString();
    // Ports must be unsigned decimal numbers from 1 to 65535. Zero, 65536, a service name and a
    // leading '+' all fail with the same message.
    QTest::newRow("port zero")
        << QByteArray(R"({"server": "localhost:0"})") << QString()
        << u"%1: \"server\": the port of \"localhost:0\" must be a number from 1 to 65535"_s
        << QString() << QString();
    QTest::newRow("port too large")
        << QByteArray(R"({"server": "localhost:65536"})") << QString()
        << u"%1: \"server\": the port of \"localhost:65536\" must be a number from 1 to 65535"_s
        << QString() << QString();
    QTest::newRow("port not a number")
        << QByteArray(R"({"server": "localhost:http"})") << QString()
        << u"%1: \"server\": the port of \"localhost:http\" must be a number from 1 to 65535"_s
        << QString() << QString();
    QTest::newRow("port with sign")
        << QByteArray(R"({"server": "localhost:+80"})") << QString()
        << u"%1: \"server\": the port of \"localhost:+80\" must be a number from 1 to 65535"_s
        << QString() << QString();
    // The variable's value is checked with the same "server" rules, but the error is prefixed with
    // QUORVINA_SERVER instead of the file path. The valid file does not save it.
    QTest::newRow("bad variable")
        << QByteArray(R"({"server": "chat.example.org:7450"})") << u"localhost:99999"_s
        << u"QUORVINA_SERVER: \"server\": the port of \"localhost:99999\" must be a number "
           u"from 1 to 65535"_s
        << QString() << QString();
    // The https rule applies to each address, not only the issuer: a remote token endpoint over
    // http fails while its partner endpoint uses https.
    QTest::newRow("plain http to a remote host")
        << QByteArray(R"({"identityProvider": {"issuer": "https://idp.example.org",)"
                      R"( "authorizationEndpoint": "https://idp.example.org/a",)"
                      R"( "tokenEndpoint": "http://idp.example.org/t"}})")
        << QString()
        << u"%1: \"identityProvider.tokenEndpoint\": \"http://idp.example.org/t\" must use "
           u"https (http only on loopback)"_s
        << QString() << QString();
    // Service addresses must be absolute; a bare path is rejected.
    QTest::newRow("relative address")
        << QByteArray(R"({"ai": {"gemini": "/v1beta"}})") << QString()
        << u"%1: \"ai.gemini\": \"/v1beta\" is not an absolute address"_s << QString() << QString();
    // An address with user information is rejected whatever the host.
    QTest::newRow("credentials in an address")
        << QByteArray(R"({"ai": {"openai": "https://user:pw@api.openai.com"}})") << QString()
        << u"%1: \"ai.openai\": \"https://user:pw@api.openai.com\" must not carry a user name "
           u"or password"_s
        << QString() << QString();
    // The issuer rows are appended to this same table, so this call must come after the addColumn
    // calls above, and those rows use the same five columns in order.
    addIssuerRows();
    // The test replaces "%1" with the override file's own path, so serverCaFile names an absolute
    // file that exists. The expected value is replaced the same way.
    QTest::newRow("certificate authorities") << QByteArray(R"({"serverCaFile": "%1"})") << QString()
                                             << ok << u"serverCaFile"_s << u"%1"_s;
    // The loader tries to read the certificate file while loading, so a missing file is reported
    // with the operating system's reason.
    QTest::newRow("missing certificate authorities")
        << QByteArray(R"({"serverCaFile": "/nonexistent/ca.pem"})") << QString()
        << u"%1: \"serverCaFile\": cannot read \"/nonexistent/ca.pem\": No such file or directory"_s
        << QString() << QString();
    // Relative certificate paths are refused before any read is tried.
    QTest::newRow("relative certificate authorities")
        << QByteArray(R"({"serverCaFile": "ca.pem"})") << QString()
        << u"%1: \"serverCaFile\": \"ca.pem\" must be an absolute path"_s << QString() << QString();
    // Identifiers allow only letters, digits, '.', '_' and '-', so the '/' in "../admin" fails.
    QTest::newRow("path in an identifier")
        << QByteArray(R"({"projectId": "../admin"})") << QString()
        << u"%1: \"projectId\": \"../admin\" must be 1 to 256 letters, digits, "
           u"'.', '_' or '-'"_s
        << QString() << QString();
}

} // namespace

// Private slots named X_data supply the rows for the slot named X, which QTest runs once per row.
class TestAppConfiguration : public QObject {
    Q_OBJECT

private slots:
    // These are the values load gives with an empty environment, taken from the bundled defaults
    // alone.
    void bundledDefaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("server") << u"server"_s << u"embedded"_s;
        QTest::newRow("openai") << u"ai.openai"_s << u"https://api.openai.com"_s;
        QTest::newRow("gemini") << u"ai.gemini"_s << u"https://generativelanguage.googleapis.com"_s;
        QTest::newRow("anthropic") << u"ai.anthropic"_s << u"https://api.anthropic.com"_s;
        QTest::newRow("issuer") << u"identityProvider.issuer"_s << u"https://accounts.google.com"_s;
        QTest::newRow("Google's token endpoint")
            << u"identityProvider.tokenEndpoint"_s << u"https://oauth2.googleapis.com/token"_s;
        QTest::newRow("no client secret") << u"oauthClientSecret"_s << QString();
        QTest::newRow("system roots") << u"serverCaFile"_s << QString();
        QTest::newRow("no administrators") << u"administrators"_s << QString();
    }

    void bundledDefaults()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // A default QProcessEnvironment is empty, so neither QUORVINA_CONFIG nor QUORVINA_SERVER
        // is set.
        const auto loaded = AppConfiguration::load(QProcessEnvironment());
        // The loader's message is passed on, so a failure shows why loading failed.
        QVERIFY2(loaded.ok(), qPrintable(loaded.error));
        QCOMPARE(valueOf(loaded.configuration, key), expected);
        // These checks run on every row, whatever its key.
        QVERIFY(!loaded.configuration.projectId.isEmpty());
        QVERIFY(!loaded.configuration.oauthClientId.isEmpty());
        QVERIFY(loaded.configuration.usesEmbeddedServer());
    }

    // The columns are declared inside addOverrideRows, not here.
    void overrides_data() { addOverrideRows(); }

    void overrides()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, serverVariable);
        QFETCH(QString, error);
        QFETCH(QString, key);
        QFETCH(QString, value);

        // Each row gets its own temporary directory. The path is created only when the row has
        // file bytes.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"override.json"_s);
        QProcessEnvironment environment;
        // There are three cases: with bytes, the file is written and named; with no bytes but an
        // expected error, an unwritten path is named; otherwise QUORVINA_CONFIG is left unset.
        if (!file.isNull()) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // The fetched bytes are copied before "%1" is replaced. QFile closes when it leaves
            // this block, so the data is flushed before load reads it.
            out.write(QByteArray(file).replace("%1", path.toUtf8()));
            environment.insert(u"QUORVINA_CONFIG"_s, path);
        } else if (!error.isEmpty()) {
            environment.insert(u"QUORVINA_CONFIG"_s, path);
        }
        if (!serverVariable.isEmpty())
            environment.insert(u"QUORVINA_SERVER"_s, serverVariable);

        const auto loaded = AppConfiguration::load(environment);
        if (!error.isEmpty()) {
            // The whole message must match exactly, after "%1" is replaced with the real path.
            QCOMPARE(loaded.error, QString(error).replace(u"%1"_s, path));
            return;
        }
        QVERIFY2(loaded.ok(), qPrintable(loaded.error));
        // The expected value is also given the real path, for rows such as "certificate
        // authorities" whose value is the file itself.
        QCOMPARE(valueOf(loaded.configuration, key), QString(value).replace(u"%1"_s, path));
    }

    // The passcode built in: exact text only, case and spaces counting.
    void developerPasscode_data()
    {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<bool>("accepted");
        // Every row is derived from the built-in passcode, so the table never holds its text.
        const QString passcode = builtInPasscode();
        QTest::newRow("right") << passcode << true;
        QTest::newRow("wrong") << u"Qv4-Dev?"_s << false;
        QTest::newRow("lower case") << passcode.toLower() << false;
        QTest::newRow("upper case") << passcode.toUpper() << false;
        QTest::newRow("leading space") << u" "_s + passcode << false;
        QTest::newRow("trailing space") << passcode + u" "_s << false;
        QTest::newRow("tab after") << passcode + u"\t"_s << false;
        QTest::newRow("prefix") << passcode.left(7) << false;
        // An empty entry must be rejected while developer mode is on.
        QTest::newRow("empty") << QString() << false;
    }

    void developerPasscode()
    {
        QFETCH(QString, entered);
        QFETCH(bool, accepted);
        // Without this check, an empty built-in passcode would make the "right" row compare
        // against an empty entry.
        QVERIFY2(!builtInPasscode().isEmpty(), "the build turned developer mode off");
        const auto loaded = AppConfiguration::load(QProcessEnvironment());
        QVERIFY2(loaded.ok(), qPrintable(loaded.error));
        // The bundled configuration must carry a digest, or no passcode could be checked.
        QVERIFY(loaded.configuration.developerModeAvailable());
        QCOMPARE(loaded.configuration.checkDeveloperPasscode(entered), accepted);
    }

    // The binary holds the digest and its salt, never the passcode's text; the environment
    // does not replace it.
    void developerPasscodeIsOnlyAHash()
    {
        const QString passcode = builtInPasscode();
        QProcessEnvironment environment;
        // An environment variable offering another passcode must change nothing: that text is
        // refused and the built-in one still works.
        environment.insert(u"QUORVINA_DEVELOPER_PASSCODE"_s, u"let me in"_s);
        const auto loaded = AppConfiguration::load(environment);
        QVERIFY2(loaded.ok(), qPrintable(loaded.error));
        const AppConfiguration &config = loaded.configuration;
        QVERIFY(!config.checkDeveloperPasscode(u"let me in"_s));
        QVERIFY(config.checkDeveloperPasscode(passcode));
        // The digest is 32 bytes and the salt is at least 16.
        QCOMPARE(config.developerPasscodeDigest.size(), 32);
        QVERIFY(config.developerPasscodeSalt.size() >= 16);
        // Recomputing the digest from the stored salt and the known passcode must give the stored
        // digest, so the check depends only on those two.
        QCOMPARE(config.developerPasscodeDigest,
            AppConfiguration::passcodeDigest(config.developerPasscodeSalt, passcode));
        // This test links the whole configuration code, as the application does.
        QFile binary(QCoreApplication::applicationFilePath());
        // The test reads its own executable, which contains the configuration code.
        QVERIFY(binary.open(QIODevice::ReadOnly));
        const QByteArray bytes = binary.readAll();
        QVERIFY(!bytes.isEmpty());
        // The passcode's UTF-8 bytes must not appear in the executable.
        QVERIFY(!bytes.contains(passcode.toUtf8()));
        // Finding the salt bytes shows that the search does reach the embedded data, so the
        // absence checked just above means something.
        QVERIFY(bytes.contains(config.developerPasscodeSalt));
    }

    // Passcodes of other builds: any text, and none at all.
    void otherPasscodes_data()
    {
        QTest::addColumn<QString>("passcode");
        QTest::addColumn<QString>("entered");
        QTest::addColumn<bool>("accepted");
        // Text outside ASCII, including a character beyond the basic plane, is accepted when
        // entered identically.
        QTest::newRow("non-ASCII")
            << u"s\u00e9same\U0001F511"_s << u"s\u00e9same\U0001F511"_s << true;
        // No Unicode normalization is applied: a precomposed é and an e followed by a combining
        // accent hash differently.
        QTest::newRow("composed differently") << u"s\u00e9same"_s << u"se\u0301same"_s << false;
        // Text is checked against a digest made with this test's salt, not the build's, so any
        // salt works with passcodeDigest.
        QTest::newRow("same text, other salt") << u"Qv4-Dev!"_s << u"Qv4-Dev!"_s << true;
        // No digest: developer mode is off and nothing unlocks it, not even nothing.
        QTest::newRow("off") << QString() << QString() << false;
    }

    void otherPasscodes()
    {
        QFETCH(QString, passcode);
        QFETCH(QString, entered);
        QFETCH(bool, accepted);
        // The configuration is default-constructed, not loaded, so it starts with no digest.
        AppConfiguration config;
        // The literal is used as raw salt bytes exactly as written.
        config.developerPasscodeSalt = QByteArrayLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
        // The "off" row leaves the digest unset, so availability follows whether a digest exists.
        if (!passcode.isEmpty())
            config.developerPasscodeDigest
                = AppConfiguration::passcodeDigest(config.developerPasscodeSalt, passcode);
        QCOMPARE(config.developerModeAvailable(), !passcode.isEmpty());
        // With no digest, even an empty entry is refused.
        QCOMPARE(config.checkDeveloperPasscode(entered), accepted);
    }

    // The configuration's administrators are those of the embedded server: only they list
    // every user.
    void embeddedServerAdministrators()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"override.json"_s);
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The administrator's address is written in mixed case to check how the embedded server
        // matches it.
        out.write(R"({"oauthClientId": "quorvina-test", "administrators": ["Ops@Example.com"]})");
        // The file is closed before load opens it, so its data is on disk.
        out.close();
        QProcessEnvironment environment;
        environment.insert(u"QUORVINA_CONFIG"_s, path);
        const auto loaded = AppConfiguration::load(environment);
        QVERIFY2(loaded.ok(), qPrintable(loaded.error));
        // The administrators reach the embedded database options unchanged, mixed case included.
        const auto options = quorvina::AppServicesOptions::fromConfiguration(
            loaded.configuration, dir.filePath(u"db"_s));
        QCOMPARE(options.database.administrators, QStringList {u"Ops@Example.com"_s});

        // The app runs on the loaded configuration and must finish restoring before anyone signs
        // in.
        quorvina::test::TestApp app(loaded.configuration);
        QVERIFY(app.waitRestored());
        // The lambda asks for the whole users collection and records whether the result was ok. It
        // returns false if the call fails or no answer arrives within 10000 ms.
        const auto listEveryone = [&app] {
            std::optional<bool> ok;
            QObject context;
            app.db().collection(u"users"_s).get(&context, [&ok](const auto &result) {
                ok = result.ok();
            });
            return QTest::qWaitFor([&ok] { return ok.has_value(); }, 10000) && *ok;
        };
        QCOMPARE(app.signInWithDevToken({u"ops@example.com"_s, u"Ops"_s, {}}), QString());
        QVERIFY(listEveryone());
        // Signing out first makes the next sign-in start from no user.
        app.auth().signOut();
        QCOMPARE(app.signInWithDevToken({u"bob@example.com"_s, u"Bob"_s, {}}), QString());
        // A user who is not in the list must fail to read every user.
        QVERIFY(!listEveryone());
    }
};

QUORVINA_TEST_MAIN(TestAppConfiguration)
#include "tst_appconfiguration.moc"
