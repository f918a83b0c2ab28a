/*
 * Exercises AIHelper::summarize against three loopback HTTP doubles, one per service, which init
 * starts afresh and wires into AIHelper's shared endpoints, while cleanup restores the built-in
 * endpoints and proxy. Most tests go through the summarize helper, which demands exactly one
 * callback, arriving only after the call has returned. The tables pin the request each service
 * receives, how each reply shape becomes a text or an error, which base addresses may be used, and
 * that destroying the context drops the callback and aborts a request in flight. A message handler
 * installed once records every log line so cleanup can check none names the key or a loopback
 * address.
 */
#include "QuorvinaTest.h"

#include "ai/AIHelper.h"
#include "LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpServer>

#include <memory>
#include <optional>

using quorvina::ai::AIEndpoints;
using quorvina::ai::AIHelper;
using quorvina::ai::SummaryResult;

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// Registers the double's reply type so it can be a column of replyShapes_data.
Q_DECLARE_METATYPE(LoopbackHttpServer::Response)

namespace {

// Texts the helper hands back, compared verbatim: failed is a successful result's text when a
// reply is JSON but lacks the expected fields, unknownModel when the model name matches no case.
const QString failed = QStringLiteral("總結失敗");
const QString unknownModel = QStringLiteral("未知的 AI 模型");
// instruction opens every prompt, followed by a line feed and the messages.
const QString instruction = QStringLiteral("請用精煉的繁體中文總結以下對話重點：");

// Paths the doubles route; the gemini path carries the model name, so a request for another model
// would miss the route.
const QByteArray openAIPath = "/v1/chat/completions";
const QByteArray geminiPath = "/v1beta/models/gemini-pro:generateContent";
const QByteArray claudePath = "/v1/messages";

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Minimal replies in each service's shape: the text sits in choices[0].message.content,
// candidates[0].content.parts[0].text and content[0].text respectively.
QByteArray openAIReply(const QString &text)
{
    return json({{"choices",
        QJsonArray {QJsonObject {
            {"message", QJsonObject {{"role", "assistant"}, {"content", text}}}, {"index", 0}}}}});
}

QByteArray geminiReply(const QString &text)
{
    return json({{"candidates",
        QJsonArray {QJsonObject {
            {"content", QJsonObject {{"parts", QJsonArray {QJsonObject {{"text", text}}}}}}}}}});
}

QByteArray claudeReply(const QString &text)
{
    return json({{"content", QJsonArray {QJsonObject {{"type", "text"}, {"text", text}}}}});
}

// A 200 reply with a JSON content type, leaving the remaining Response fields at their defaults.
LoopbackHttpServer::Response ok(const QByteArray &body)
{
    return {200, "OK", {{"Content-Type", "application/json"}}, body};
}

// A function-local static, so the list exists before the handler first runs and outlives every
// test; init clears it.
QStringList &logged()
{
    static QStringList messages;
    return messages;
}

QtMessageHandler previousHandler = nullptr;

// Records each message and passes it on to the handler installed before, so normal test output
// keeps appearing.
void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    logged().append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

// Private slots are QtTest functions; a slot with a _data suffix supplies the rows its partner
// runs once each, with init and cleanup around every row.
class TestAIHelper : public QObject {
    Q_OBJECT

    // One double per service, as each service lives at its own address.
    std::unique_ptr<LoopbackHttpServer> openAI_;
    std::unique_ptr<LoopbackHttpServer> gemini_;
    std::unique_ptr<LoopbackHttpServer> claude_;
    // The key most tests send, rebuilt in init and searched for in every logged message and error.
    QString key_;

    // Any name other than "openai" or "gemini" gives the claude double, so callers pass only the
    // three service names.
    LoopbackHttpServer *double_(const QString &service)
    {
        if (service == QLatin1String("openai"))
            return openAI_.get();
        if (service == QLatin1String("gemini"))
            return gemini_.get();
        return claude_.get();
    }

    // Counts requests across all three doubles, so a test can require that no other service was
    // contacted.
    int requestCount() const
    {
        return int(
            openAI_->requests().size() + gemini_->requests().size() + claude_->requests().size());
    }

    // Runs one summary to its end: the answer arrives later, never inside the call.
    std::optional<SummaryResult> summarize(
        const QStringList &messages, const QString &model, const QString &key, int waitMs = 10000)
    {
        // The context lives until the helper returns, so it outlasts every callback the wait below
        // can deliver.
        QObject context;
        std::optional<SummaryResult> result;
        int calls = 0;
        AIHelper::summarize(messages, model, key, &context, [&](const SummaryResult &r) {
            result = r;
            ++calls;
        });
        // A callback already run here would mean the answer came synchronously, which is rejected
        // even for answers that need no network.
        if (calls != 0) {
            qWarning("the summary answered inside the call");
            return std::nullopt;
        }
        (void)QTest::qWaitFor([&] { return calls > 0; }, waitMs);
        // One more pass of the event loop lets a duplicate callback queued behind the first arrive
        // and be counted.
        QCoreApplication::processEvents();
        if (calls > 1)
            qWarning("the summary answered more than once");
        return calls == 1 ? result : std::nullopt;
    }

private slots:
    // Installed once for the whole run; the previous handler is kept so recordMessage can chain to
    // it.
    void initTestCase() { previousHandler = qInstallMessageHandler(recordMessage); }

    void init()
    {
        // Fresh doubles each test, so routes and recorded requests never carry over from one row
        // to the next.
        logged().clear();
        // The key mixes a space, slash, plus, equals, percent sign, ampersand and key= so any copy
        // of it in an address or query, raw or URL-encoded, stands out in the checks.
        key_ = QStringLiteral("sk-Test Key/+=%41&key=x");
        openAI_ = std::make_unique<LoopbackHttpServer>();
        gemini_ = std::make_unique<LoopbackHttpServer>();
        claude_ = std::make_unique<LoopbackHttpServer>();
        // start binds each double to its own loopback port; route then answers a path with a fixed
        // response.
        QVERIFY(openAI_->start() && gemini_->start() && claude_->start());
        openAI_->route(openAIPath, ok(openAIReply("openai says")));
        gemini_->route(geminiPath, ok(geminiReply("gemini says")));
        claude_->route(claudePath, ok(claudeReply("claude says")));
        // Only the base addresses are replaced; models and time-out keep their built-in values,
        // which the request rows rely on.
        AIEndpoints endpoints = AIEndpoints::builtIn();
        endpoints.openAIBaseURL = QString::fromLatin1(openAI_->url({}));
        endpoints.geminiBaseURL = QString::fromLatin1(gemini_->url({}));
        endpoints.claudeBaseURL = QString::fromLatin1(claude_->url({}));
        AIHelper::setEndpoints(endpoints);
    }

    void cleanup()
    {
        // baseAddresses sets an application-wide proxy; resetting it here keeps it from reaching
        // later tests.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        // Neither the key nor any address of a service is ever logged.
        for (const QString &message : std::as_const(logged())) {
            QVERIFY2(!message.contains(key_), qPrintable(message));
            QVERIFY2(!message.contains(QStringLiteral("127.0.0.1")), qPrintable(message));
        }
        // Endpoints are shared static state; restoring them keeps one test's changes from leaking
        // into the next.
        AIHelper::setEndpoints(AIEndpoints::builtIn());
    }

    void builtInEndpoints()
    {
        const AIEndpoints endpoints = AIEndpoints::builtIn();
        QCOMPARE(endpoints.openAIBaseURL, QStringLiteral("https://api.openai.com"));
        QCOMPARE(
            endpoints.geminiBaseURL, QStringLiteral("https://generativelanguage.googleapis.com"));
        QCOMPARE(endpoints.claudeBaseURL, QStringLiteral("https://api.anthropic.com"));
        QCOMPARE(endpoints.openAIModel, QStringLiteral("gpt-3.5-turbo"));
        QCOMPARE(endpoints.geminiModel, QStringLiteral("gemini-pro"));
        QCOMPARE(endpoints.claudeModel, QStringLiteral("claude-3-haiku-20240307"));
        // The built-in time-out is 60000 ms, the value most replyShapes rows pass so that only the
        // time-out row shortens it.
        QCOMPARE(endpoints.timeout, std::chrono::milliseconds(60000));
    }

    void requests_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<Headers>("headers"); // exactly as sent, besides the transport's own
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("answer");

        // Messages with CJK text and an emoji check that the body carries them intact as UTF-8
        // JSON.
        const QStringList lines {QStringLiteral("Me: 明天 10 點見？"), QStringLiteral("Amy: OK 👍")};
        // Trace of the prompt rule: the instruction, then each message preceded by one line feed,
        // with no trailing line feed.
        const QString prompt = instruction + "\nMe: 明天 10 點見？\nAmy: OK 👍";
        // Same value as key_, repeated because a data function runs before init sets it.
        const QString key = QStringLiteral("sk-Test Key/+=%41&key=x");
        const QJsonArray userPrompt {QJsonObject {{"role", "user"}, {"content", prompt}}};

        // The openai row: the key travels as a Bearer token and max_tokens is 150.
        QTest::newRow("openai") << "openai" << lines << key << openAIPath
                                << Headers {{"Content-Type", "application/json"},
                                       {"Authorization", "Bearer " + key.toUtf8()}}
                                << QJsonObject {{"model", "gpt-3.5-turbo"},
                                       {"messages", userPrompt}, {"max_tokens", 150}}
                                << "openai says";
        // The gemini row sends the key in its own header, not in the address, and its body names
        // no model because the model is in the path.
        QTest::newRow("gemini") << "gemini" << lines << key << geminiPath
                                << Headers {{"Content-Type", "application/json"},
                                       {"x-goog-api-key", key.toUtf8()}}
                                << QJsonObject {{"contents",
                                       QJsonArray {QJsonObject {{"parts",
                                           QJsonArray {QJsonObject {{"text", prompt}}}}}}}}
                                << "gemini says";
        // The claude row needs three headers, one of them a fixed version value.
        QTest::newRow("claude") << "claude" << lines << key << claudePath
                                << Headers {{"Content-Type", "application/json"},
                                       {"x-api-key", key.toUtf8()},
                                       {"anthropic-version", "2023-06-01"}}
                                << QJsonObject {{"model", "claude-3-haiku-20240307"},
                                       {"max_tokens", 150}, {"messages", userPrompt}}
                                << "claude says";
        // No lines: the instruction and its line feed alone, still sent.
        QTest::newRow("openai, no lines") << "openai" << QStringList() << key << openAIPath
                                          << Headers {{"Content-Type", "application/json"},
                                                 {"Authorization", "Bearer " + key.toUtf8()}}
                                          << QJsonObject {{"model", "gpt-3.5-turbo"},
                                                 {"messages",
                                                     QJsonArray {QJsonObject {{"role", "user"},
                                                         {"content", instruction + "\n"}}}},
                                                 {"max_tokens", 150}}
                                          << "openai says";
        // An empty key is sent empty.
        QTest::newRow("gemini, empty key")
            << "gemini" << QStringList {QStringLiteral("a")} << QString() << geminiPath
            << Headers {{"Content-Type", "application/json"}, {"x-goog-api-key", ""}}
            << QJsonObject {{"contents",
                   QJsonArray {QJsonObject {
                       {"parts", QJsonArray {QJsonObject {{"text", instruction + "\na"}}}}}}}}
            << "gemini says";
        // Line breaks, a tab and a trailing space inside one message are sent as they are, with no
        // trimming or escaping beyond JSON's own.
        QTest::newRow("claude, one line with line breaks")
            << "claude" << QStringList {QStringLiteral("Me: a\n\tb ")} << key << claudePath
            << Headers {{"Content-Type", "application/json"}, {"x-api-key", key.toUtf8()},
                   {"anthropic-version", "2023-06-01"}}
            << QJsonObject {{"model", "claude-3-haiku-20240307"}, {"max_tokens", 150},
                   {"messages",
                       QJsonArray {QJsonObject {
                           {"role", "user"}, {"content", instruction + "\nMe: a\n\tb "}}}}}
            << "claude says";
    }

    void requests()
    {
        QFETCH(QString, model);
        QFETCH(QStringList, messages);
        QFETCH(QString, key);
        QFETCH(QByteArray, path);
        QFETCH(Headers, headers);
        QFETCH(QJsonObject, body);
        QFETCH(QString, answer);

        // The answer must come back unchanged from the reply the double was routed to give.
        const auto result = summarize(messages, model, key);
        QVERIFY(result);
        QVERIFY2(result->ok(), qPrintable(result->error));
        QCOMPARE(result->text, answer);

        LoopbackHttpServer *service = double_(model);
        // One request in total, so no other double was contacted.
        QCOMPARE(requestCount(), 1);
        QCOMPARE(service->requests().size(), 1);
        const LoopbackHttpServer::Request request = service->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, path);
        // Each expected header is looked up by its exact name among the raw headers and must carry
        // exactly the expected bytes; headers the transport adds itself are not checked.
        for (const auto &[name, value] : headers) {
            const auto sent = std::find_if(request.rawHeaders.begin(), request.rawHeaders.end(),
                [&](const auto &header) { return header.first == name; });
            QVERIFY2(sent != request.rawHeaders.end(), name.constData());
            QCOMPARE(sent->second, value);
        }
        // The key goes in its one header, and nowhere else: no other header, the address or
        // the body.
        const QByteArray keyBytes = key.toUtf8();
        // An empty key is contained in every byte array, so the carrier checks would mean nothing
        // for it.
        if (!keyBytes.isEmpty()) {
            int carriers = 0;
            // Exactly one header value may contain the key.
            for (const auto &[name, value] : request.rawHeaders)
                carriers += value.contains(keyBytes) ? 1 : 0;
            QCOMPARE(carriers, 1);
            QVERIFY(!request.path.contains(keyBytes));
            // The percent-encoded form is checked too, since the key's special characters change
            // under URL encoding.
            QVERIFY(!request.path.contains(QUrl::toPercentEncoding(key)));
            QVERIFY(!request.body.contains(keyBytes));
        }
        // Of the three key header names, only the one this row expects may be present, so a header
        // meant for another service is caught; request.headers is queried with lower-case names.
        for (const QByteArray name : {"authorization", "x-api-key", "x-goog-api-key"}) {
            const bool expected = std::any_of(headers.begin(), headers.end(),
                [&](const auto &header) { return header.first.toLower() == name; });
            QCOMPARE(request.headers.contains(name), expected);
        }
        QJsonParseError error;
        const QJsonDocument sentBody = QJsonDocument::fromJson(request.body, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(sentBody.object(), body);
        // QJsonValue has a single number type, so Double here means max_tokens went out as a
        // number, not as text.
        QCOMPARE(sentBody.object().value("max_tokens").type(),
            body.contains("max_tokens") ? QJsonValue::Double : QJsonValue::Undefined);
    }

    void dispatch_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("service"); // the double that gets the one request, or none
        QTest::addColumn<QString>("answer");

        // The local answer for "apple": a private-use character, then fixed text; dispatch pins
        // its UTF-8 length to 100 bytes.
        const QString apple = QString(QChar(0xF8FF))
            + QStringLiteral(" Apple Intelligence 本地總結完成。\n\n重點：\n- 設備支援本地生成\n- "
                             "安全且私密");
        QTest::newRow("openai") << "openai"
                                << "openai"
                                << "openai says";
        QTest::newRow("gemini") << "gemini"
                                << "gemini"
                                << "gemini says";
        QTest::newRow("claude") << "claude"
                                << "claude"
                                << "claude says";
        // "apple" is answered without any request, so no double is named for it.
        QTest::newRow("apple") << "apple" << QString() << apple;
        // Model names match exactly: capitals or a trailing space fall through to unknownModel, as
        // do empty and unfamiliar names, and none of them sends a request.
        QTest::newRow("Gemini") << "Gemini" << QString() << unknownModel;
        QTest::newRow("OPENAI") << "OPENAI" << QString() << unknownModel;
        QTest::newRow("Apple") << "Apple" << QString() << unknownModel;
        QTest::newRow("gemini with a space") << "gemini " << QString() << unknownModel;
        QTest::newRow("empty") << QString() << QString() << unknownModel;
        QTest::newRow("unknown") << "gpt-4" << QString() << unknownModel;
    }

    void dispatch()
    {
        QFETCH(QString, model);
        QFETCH(QString, service);
        QFETCH(QString, answer);

        // Every row, unknown names included, yields a successful result: an unknown model shows
        // through the text, not the error.
        const auto result = summarize({QStringLiteral("Me: hi")}, model, key_);
        QVERIFY(result);
        QVERIFY2(result->ok(), qPrintable(result->error));
        QCOMPARE(result->text, answer);
        if (model == QLatin1String("apple"))
            QCOMPARE(result->text.toUtf8().size(), 100);
        // An empty service means no double may see a request.
        if (service.isEmpty()) {
            QCOMPARE(requestCount(), 0);
        } else {
            QCOMPARE(requestCount(), 1);
            QCOMPARE(double_(service)->requests().size(), 1);
        }
    }

    void replyShapes_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<LoopbackHttpServer::Response>("response");
        QTest::addColumn<bool>("refused"); // nothing listens at the service's address
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("answer"); // when the summary succeeds
        QTest::addColumn<QString>("failure"); // else: what its error says

        const QByteArray html = "<html><body><h1>500 Internal Server Error</h1></body></html>";
        const QString spaced = QStringLiteral("  要點：\n- 明天見 \n");
        const Headers jsonType {{"Content-Type", "application/json"}};
        const QByteArray errorObject
            = json({{"error", QJsonObject {{"message", "Incorrect API key"}, {"code", 401}}}});
        const QString notJson = QStringLiteral("not JSON");
        const QString transfer = QStringLiteral("transfer failed");

        // Reply texts come back as sent, leading spaces and trailing line feed included, for all
        // three services.
        QTest::newRow("openai, text untrimmed")
            << "openai" << ok(openAIReply(spaced)) << false << 60000 << spaced << QString();
        QTest::newRow("gemini, text untrimmed")
            << "gemini" << ok(geminiReply(spaced)) << false << 60000 << spaced << QString();
        QTest::newRow("claude, text untrimmed")
            << "claude" << ok(claudeReply(spaced)) << false << 60000 << spaced << QString();
        // An error status with a JSON body that lacks the reply's fields is not an error: the
        // result succeeds with the failed text, as a wrongly shaped 200 reply does.
        QTest::newRow("openai, 401 with a JSON error")
            << "openai" << LoopbackHttpServer::Response {401, "Unauthorized", jsonType, errorObject}
            << false << 60000 << failed << QString();
        QTest::newRow("gemini, 400 with a JSON error")
            << "gemini" << LoopbackHttpServer::Response {400, "Bad Request", jsonType, errorObject}
            << false << 60000 << failed << QString();
        QTest::newRow("claude, 529 with a JSON error")
            << "claude" << LoopbackHttpServer::Response {529, "Overloaded", jsonType, errorObject}
            << false << 60000 << failed << QString();
        // The status is not consulted: a 500 carrying a well-formed reply still yields its text.
        QTest::newRow("openai, 500 with the reply's shape")
            << "openai"
            << LoopbackHttpServer::Response {500, "Internal Server Error", jsonType,
                   openAIReply("despite the status")}
            << false << 60000 << "despite the status" << QString();
        // The rows from here to the HTML one are valid JSON of the wrong shape, each giving the
        // failed text.
        QTest::newRow("openai, empty choices") << "openai" << ok(json({{"choices", QJsonArray()}}))
                                               << false << 60000 << failed << QString();
        QTest::newRow("openai, first choice not an object")
            << "openai" << ok(json({{"choices", QJsonArray {"text"}}})) << false << 60000 << failed
            << QString();
        QTest::newRow("openai, content not a string")
            << "openai"
            << ok(json({{"choices",
                   QJsonArray {QJsonObject {{"message", QJsonObject {{"content", 7}}}}}}}))
            << false << 60000 << failed << QString();
        QTest::newRow("gemini, candidate without parts")
            << "gemini"
            << ok(json({{"candidates",
                   QJsonArray {QJsonObject {{"content", QJsonObject {{"role", "model"}}}}}}}))
            << false << 60000 << failed << QString();
        QTest::newRow("gemini, empty parts")
            << "gemini"
            << ok(json({{"candidates",
                   QJsonArray {QJsonObject {{"content", QJsonObject {{"parts", QJsonArray()}}}}}}}))
            << false << 60000 << failed << QString();
        QTest::newRow("claude, content an object")
            << "claude" << ok(json({{"content", QJsonObject {{"text", "x"}}}})) << false << 60000
            << failed << QString();
        // A top-level array is valid JSON but no object, so it too gives the failed text.
        QTest::newRow("claude, a JSON array")
            << "claude" << ok("[{\"text\":\"x\"}]") << false << 60000 << failed << QString();
        // A body that does not parse as JSON, from an HTML page to an empty or truncated body, is
        // an error containing "not JSON", with an empty text.
        QTest::newRow("openai, 500 with an HTML page")
            << "openai"
            << LoopbackHttpServer::Response {500, "Internal Server Error",
                   {{"Content-Type", "text/html"}}, html}
            << false << 60000 << QString() << notJson;
        QTest::newRow("gemini, 200 with an empty body")
            << "gemini" << ok({}) << false << 60000 << QString() << notJson;
        QTest::newRow("claude, truncated JSON") << "claude" << ok(claudeReply("x").chopped(2))
                                                << false << 60000 << QString() << notJson;
        // The refused flag points every base address at a port nothing listens on; a refused
        // connection, a closed one and a time-out all report "transfer failed".
        QTest::newRow("openai, connection refused")
            << "openai" << ok(openAIReply("x")) << true << 60000 << QString() << transfer;
        // The last Response field asks the double to close the connection without answering.
        QTest::newRow("gemini, connection closed without an answer")
            << "gemini" << LoopbackHttpServer::Response {200, "OK", {}, {}, 0, true} << false
            << 60000 << QString() << transfer;
        // The double holds the reply for 30000 ms while the time-out is 300 ms, so the transfer is
        // cut off first.
        QTest::newRow("claude, time-out")
            << "claude"
            << LoopbackHttpServer::Response {200, "OK", jsonType, claudeReply("late"), 30000}
            << false << 300 << QString() << transfer;
    }

    void replyShapes()
    {
        QFETCH(QString, model);
        QFETCH(LoopbackHttpServer::Response, response);
        QFETCH(bool, refused);
        QFETCH(int, timeoutMs);
        QFETCH(QString, answer);
        QFETCH(QString, failure);

        LoopbackHttpServer *service = double_(model);
        // Same mapping as double_: any model other than openai or gemini uses the claude path.
        const QByteArray path
            = model == "openai" ? openAIPath : (model == "gemini" ? geminiPath : claudePath);
        service->route(path, response);
        // Starting from the current endpoints keeps the doubles' addresses from init; only the
        // time-out and, for refused rows, the bases change.
        AIEndpoints endpoints = AIHelper::endpoints();
        endpoints.timeout = std::chrono::milliseconds(timeoutMs);
        if (refused) {
            // Listening on port 0 takes a free port from the system; closing it at once leaves an
            // address where nothing listens.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            const QString address = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
            closed.close();
            endpoints.openAIBaseURL = endpoints.geminiBaseURL = endpoints.claudeBaseURL = address;
        }
        AIHelper::setEndpoints(endpoints);

        const auto result = summarize({QStringLiteral("Me: hi")}, model, key_);
        QVERIFY(result);
        if (failure.isEmpty()) {
            QVERIFY2(result->ok(), qPrintable(result->error));
            QCOMPARE(result->text, answer);
        } else {
            QVERIFY(!result->ok());
            QVERIFY2(result->error.contains(failure), qPrintable(result->error));
            // A failed result carries no text.
            QVERIFY(result->text.isEmpty());
        }
        // What a failure says names neither the key nor the address.
        QVERIFY(!result->error.contains(key_));
        QVERIFY(!result->error.contains(QStringLiteral("127.0.0.1")));
        if (refused)
            QCOMPARE(requestCount(), 0);
        else if (response.noAnswer) // Qt sends again once on a connection closed unanswered
            QVERIFY(requestCount() >= 1);
        else
            QCOMPARE(requestCount(), 1);
    }

    // Only https leaves the machine. A proxy on the double sees whatever would have been sent
    // to another host.
    void baseAddresses_data()
    {
        QTest::addColumn<QString>("base"); // "@" stands for the double's host and port
        QTest::addColumn<int>("sent");
        QTest::addColumn<QString>("failure"); // empty: the double answered

        const QString insecure = QStringLiteral("does not use https");
        const QString invalid = QStringLiteral("not a valid URL");
        // http is refused for every host but loopback before anything is sent, and capitals in the
        // scheme do not get round it.
        QTest::newRow("http elsewhere") << "http://api.example.com" << 0 << insecure;
        QTest::newRow("http to a private address") << "http://192.168.1.10:8080" << 0 << insecure;
        QTest::newRow("HTTP in capitals") << "HTTP://api.example.com" << 0 << insecure;
        // Loopback does not make other schemes acceptable: only http and https are used at all.
        QTest::newRow("ftp on loopback") << "ftp://@" << 0 << insecure;
        QTest::newRow("ws on loopback") << "ws://@" << 0 << insecure;
        // Addresses that do not parse to a URL with a scheme and a host are refused as invalid,
        // with no request.
        QTest::newRow("empty") << QString() << 0 << invalid;
        QTest::newRow("not a URL") << "api openai com" << 0 << invalid;
        QTest::newRow("space in the host") << "https://api.exa mple.com" << 0 << invalid;
        QTest::newRow("no host") << "https://" << 0 << invalid;
        QTest::newRow("relative") << "//api.example.com" << 0 << invalid;
        // Control rows: these are sent (https through the proxy, loopback directly).
        QTest::newRow("https elsewhere")
            << "https://api.example.com" << 1 << QStringLiteral("transfer failed");
        QTest::newRow("http on loopback") << "http://@" << 1 << QString();
    }

    void baseAddresses()
    {
        QFETCH(QString, base);
        QFETCH(int, sent);
        QFETCH(QString, failure);

        // Every connection meant for another host is routed to the openai double, so anything that
        // would leave the machine is counted there instead of reaching the network.
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), openAI_->port()));
        AIEndpoints endpoints = AIHelper::endpoints();
        // Replaces the @ placeholder with the double's loopback host and port.
        endpoints.openAIBaseURL = QString(base).replace(
            QLatin1Char('@'), QStringLiteral("127.0.0.1:%1").arg(openAI_->port()));
        AIHelper::setEndpoints(endpoints);

        const auto result = summarize({QStringLiteral("Me: hi")}, QStringLiteral("openai"), key_);
        QVERIFY(result);
        QCOMPARE(openAI_->requests().size(), sent);
        if (failure.isEmpty()) {
            QVERIFY2(result->ok(), qPrintable(result->error));
            QCOMPARE(result->text, QStringLiteral("openai says"));
        } else {
            QVERIFY(!result->ok());
            QVERIFY2(result->error.contains(failure), qPrintable(result->error));
        }
        QVERIFY(!result->error.contains(key_));
        // The refused host name must not appear in any error either.
        QVERIFY(!result->error.contains(QStringLiteral("example")));
    }

    // A redirect elsewhere would carry the key's header to another host.
    void redirectElsewhereNotFollowed()
    {
        LoopbackHttpServer elsewhere;
        QVERIFY(elsewhere.start());
        elsewhere.route(claudePath, ok(claudeReply("elsewhere says")));
        // The claude double answers with a 307 pointing at a second double on another port, which
        // would give a normal reply.
        claude_->route(
            claudePath, {307, "Temporary Redirect", {{"Location", elsewhere.url(claudePath)}}, {}});

        const auto result = summarize({QStringLiteral("Me: hi")}, QStringLiteral("claude"), key_);
        QVERIFY(result);
        // The redirect is not followed: the summary fails and the second double sees nothing.
        QVERIFY(!result->ok());
        QCOMPARE(claude_->requests().size(), 1);
        QCOMPARE(elsewhere.requests().size(), 0);
    }

    // A header value cannot carry line breaks: such a key would add headers of its own.
    void keyWithLineBreakNotSent()
    {
        // A key with a CR LF pair would end the header line and start a forged one.
        const QString key = QStringLiteral("sk-1\r\nX-Injected: yes");
        const auto result = summarize({QStringLiteral("Me: hi")}, QStringLiteral("claude"), key);
        QVERIFY(result);
        QVERIFY(!result->ok());
        QVERIFY(!result->error.contains(QStringLiteral("sk-1")));
        // The request is refused before sending, and the error echoes no part of the key.
        QCOMPARE(requestCount(), 0);
    }

    void contextDestroyedFirst_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("waitForRequest"); // destroy once the service holds the request
        QTest::addColumn<QString>("base"); // replaces every service's base address when set

        QTest::newRow("openai waiting") << "openai" << true << QString();
        QTest::newRow("gemini waiting") << "gemini" << true << QString();
        QTest::newRow("claude waiting") << "claude" << true << QString();
        // "apple" and an unknown name need no network, and the last row's base is refused as
        // insecure; in these rows the context is destroyed straight after the call, before the
        // deferred answer can be delivered.
        QTest::newRow("apple") << "apple" << false << QString();
        QTest::newRow("unknown model") << "Gemini" << false << QString();
        QTest::newRow("refused address") << "gemini" << false << "http://api.example.com";
    }

    void contextDestroyedFirst()
    {
        QFETCH(QString, model);
        QFETCH(bool, waitForRequest);
        QFETCH(QString, base);

        // Every double delays every path by 30000 ms, so no answer can arrive before the context
        // is destroyed.
        for (LoopbackHttpServer *service : {openAI_.get(), gemini_.get(), claude_.get()}) {
            for (const QByteArray &path : {openAIPath, geminiPath, claudePath})
                service->route(path, {200, "OK", {}, openAIReply("late"), 30000});
        }
        if (!base.isEmpty()) {
            AIEndpoints endpoints = AIHelper::endpoints();
            endpoints.openAIBaseURL = endpoints.geminiBaseURL = endpoints.claudeBaseURL = base;
            AIHelper::setEndpoints(endpoints);
        }

        auto context = std::make_unique<QObject>();
        QSignalSpy destroyed(context.get(), &QObject::destroyed);
        int calls = 0;
        AIHelper::summarize({QStringLiteral("Me: hi")}, model, key_, context.get(),
            [&calls](const SummaryResult &) { ++calls; });
        if (waitForRequest) {
            LoopbackHttpServer *service = double_(model);
            // Waits until the double holds the request, so destruction happens while the request
            // is in flight.
            QTRY_COMPARE(service->requests().size(), 1);
            context.reset();
            // The request is aborted, not left to run out.
            QTRY_COMPARE(service->abandoned(), 1);
        } else {
            context.reset();
        }
        QCOMPARE(destroyed.size(), 1);
        // Posted events and one more event loop pass would deliver any callback still queued for
        // the destroyed context.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Destroying the context cancels the callback in every row.
        QCOMPARE(calls, 0);
    }

    // Two summaries at once share nothing: each context hears its own answer.
    void concurrentSummaries()
    {
        // The gemini reply is held back 300 ms so the claude answer, started second, finishes
        // first.
        gemini_->route(geminiPath, {200, "OK", {}, geminiReply("slow gemini"), 300});
        QObject first;
        QObject second;
        QString firstText;
        QString secondText;
        AIHelper::summarize({QStringLiteral("a")}, QStringLiteral("gemini"), key_, &first,
            [&](const SummaryResult &r) { firstText = r.text; });
        AIHelper::summarize({QStringLiteral("b")}, QStringLiteral("claude"), key_, &second,
            [&](const SummaryResult &r) { secondText = r.text; });
        // Answers arrive out of start order, and each callback still gets its own service's text,
        // so the two summaries share no state.
        QTRY_COMPARE(secondText, QStringLiteral("claude says"));
        QTRY_COMPARE(firstText, QStringLiteral("slow gemini"));
    }
};

QUORVINA_TEST_MAIN(TestAIHelper)
#include "tst_aihelper.moc"
