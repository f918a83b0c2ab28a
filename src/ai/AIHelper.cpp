/*
 * Sends a conversation to one of three chat services over HTTP and hands the summary to a
 * callback. summarize builds the prompt from a fixed instruction and the lines, then picks
 * callOpenAI, callGemini or callClaude by model name, or answers a fixed text. Each of those fills
 * a Call (base address, path, headers, JSON body) and a ReplyPath for send, which checks the
 * address and header values, posts through one shared QNetworkAccessManager and ties delivery to
 * `context`. readReply turns the finished reply into a SummaryResult by walking the ReplyPath
 * through the JSON. The endpoints live in one process-wide AIEndpoints that setEndpoints replaces
 * and every later call reads.
 */
#include "ai/AIHelper.h"

#include "platform/config/Loopback.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <optional>
#include <utility>

#ifndef QUORVINA_OPENAI_BASE_URL
#define QUORVINA_OPENAI_BASE_URL "https://api.openai.com"
#endif
#ifndef QUORVINA_GEMINI_BASE_URL
#define QUORVINA_GEMINI_BASE_URL "https://generativelanguage.googleapis.com"
#endif
#ifndef QUORVINA_CLAUDE_BASE_URL
#define QUORVINA_CLAUDE_BASE_URL "https://api.anthropic.com"
#endif
#ifndef QUORVINA_OPENAI_MODEL
#define QUORVINA_OPENAI_MODEL "gpt-3.5-turbo"
#endif
#ifndef QUORVINA_GEMINI_MODEL
#define QUORVINA_GEMINI_MODEL "gemini-pro"
#endif
#ifndef QUORVINA_CLAUDE_MODEL
#define QUORVINA_CLAUDE_MODEL "claude-3-haiku-20240307"
#endif

namespace quorvina::ai {

namespace {

QString instruction()
{
    return QStringLiteral("請用精煉的繁體中文總結以下對話重點：");
}

QString appleAnswer()
{
    return QStringLiteral(
        "\uF8FF Apple Intelligence 本地總結完成。\n\n重點：\n- 設備支援本地生成\n- "
        "安全且私密");
}

QString unknownModelAnswer()
{
    return QStringLiteral("未知的 AI 模型");
}

QString failedAnswer()
{
    return QStringLiteral("總結失敗");
}

// Function-local static, so the built-in endpoints are set up on first use; setEndpoints assigns
// into this same object, and send reads the timeout from it on every call.
AIEndpoints &current()
{
    static AIEndpoints endpoints = AIEndpoints::builtIn();
    return endpoints;
}

// One manager for the process, parented to the application so it goes with it; the QPointer then
// reads null, so a later call builds a new manager instead of using a deleted one.
QNetworkAccessManager *network()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        // The key travels in a header: it goes to the configured host and nowhere else.
        manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    }
    return manager;
}

// False while no application object exists, so send refuses to run before one is made.
bool onMainThread()
{
    return QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Delivers `result` through the event loop of the context's thread, so the callback never runs
// inside the caller's frame; if the context is destroyed before then, the queued call is dropped
// with it.
void finishLater(QObject *context, SummaryCallback done, SummaryResult result)
{
    QMetaObject::invokeMethod(
        context, [done = std::move(done), result = std::move(result)] { done(result); },
        Qt::QueuedConnection);
}

// ok() on the result is false as long as `why` is non-empty, which it is at every use here.
SummaryResult failure(const QString &why)
{
    return {QString(), why};
}

// The reasons never quote the address, the key or the transport's own description (which
// quotes the address).
std::optional<QString> checkAddress(const QUrl &url)
{
    // A configuration that leaves a base address empty yields just the path, e.g. "/v1/messages",
    // which is relative and stops here.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return QStringLiteral("the base address is not a valid URL");
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https"))
        return std::nullopt;
    // Plain http passes only towards a host that isLoopbackHost accepts; every other scheme falls
    // through to the refusal.
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host()))
        return std::nullopt;
    return QStringLiteral("the base address does not use https");
}

bool fitsInHeader(const QString &value)
{
    for (const QChar c : value) {
        // Control characters other than tab, and DEL, would break the header line. A key pasted
        // with a trailing newline (0x0A) fails here, and send then refuses the whole call.
        if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// How walk treats each member name of a ReplyPath; only Text ends the walk with a value.
enum class Step {
    Object, // the member is an object
    First, // the member is a non-empty array whose first element is an object
    Text, // the member is a string: the answer
};
using ReplyPath = QList<std::pair<const char *, Step>>;

// Follows `path` from the top object, one member per entry, and yields the string at the Text
// step; a missing member, a wrong kind or a path with no Text step yields nullopt. With the path
// callOpenAI passes, {"choices":[{"message":{"content":"x"}}]} yields "x", while "choices":[]
// yields nullopt.
std::optional<QString> walk(QJsonObject object, const ReplyPath &path)
{
    for (const auto &[name, step] : path) {
        const QJsonValue value = object.value(QLatin1String(name));
        switch (step) {
        case Step::Object:
            if (!value.isObject())
                return std::nullopt;
            object = value.toObject();
            break;
        case Step::First: {
            // toArray on a non-array gives an empty array, so the isArray test keeps a wrong type
            // apart from an empty array; both fail.
            const QJsonArray array = value.toArray();
            if (!value.isArray() || array.isEmpty() || !array.first().isObject())
                return std::nullopt;
            object = array.first().toObject();
            break;
        }
        case Step::Text:
            if (!value.isString())
                return std::nullopt;
            return value.toString();
        }
    }
    return std::nullopt;
}

// QNetworkAccessManager turns a 4xx or 5xx status into one of these: the service did answer,
// and its body is read like any other.
bool isStatusError(QNetworkReply::NetworkError error)
{
    // Compares enum values, so it depends on the order of QNetworkReply::NetworkError, where the
    // content errors and the server errors each form one contiguous range.
    const int code = error;
    return (code >= QNetworkReply::ContentAccessDenied
               && code <= QNetworkReply::UnknownContentError)
        || error == QNetworkReply::ProtocolInvalidOperationError
        || (code >= QNetworkReply::InternalServerError
            && code <= QNetworkReply::UnknownServerError);
}

// A reply counts as answered with no error, or with a status-type error that still carries an HTTP
// status, so a service's JSON error body is parsed instead of being reported as a transfer
// failure. Answered replies give the walked text, or the fixed failure text with ok() true when
// the path is missing; only unanswered transfers and non-JSON bodies set `error`.
SummaryResult readReply(QNetworkReply *reply, const ReplyPath &path)
{
    const QNetworkReply::NetworkError error = reply->error();
    const bool answered = error == QNetworkReply::NoError
        || (isStatusError(error)
            && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
    if (!answered) {
        // Names only the enum key of the error, never the reply's errorString().
        return failure(
            QStringLiteral("the transfer failed (%1)")
                .arg(QLatin1String(
                    QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error))));
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failure(QStringLiteral("the reply is not JSON"));
    // Valid JSON that is not an object, e.g. an array, is treated as an answer without text: the
    // fixed failure text, not an error.
    if (!document.isObject())
        return {failedAnswer(), QString()};
    return {walk(document.object(), path).value_or(failedAnswer()), QString()};
}

// One request as each call* method describes it; `path` is joined to `baseURL` as text before the
// URL is parsed.
struct Call {
    QString baseURL;
    QString path;
    QList<std::pair<QByteArray, QString>> headers;
    QJsonObject body;
};

// Off the main thread or without a context it returns without ever calling `done` (after asserting
// in debug builds); every other outcome reaches `done` later, through the event loop.
void send(const Call &call, ReplyPath path, QObject *context, SummaryCallback done)
{
    Q_ASSERT(onMainThread());
    Q_ASSERT(context);
    if (!context || !onMainThread())
        return;
    // StrictMode makes characters not allowed in a URL fail isValid, which checkAddress then
    // reports.
    const QUrl url(call.baseURL + call.path, QUrl::StrictMode);
    if (const auto refused = checkAddress(url)) {
        finishLater(context, std::move(done), failure(*refused));
        return;
    }
    QNetworkRequest request(url);
    // Qt aborts a transfer that makes no progress for this long (60000 ms by default); the reply
    // then reaches readReply as an unanswered transfer.
    request.setTransferTimeout(int(current().timeout.count()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto &[name, value] : call.headers) {
        // Checked per header before anything is sent, so a bad key ends the call with no request
        // made.
        if (!fitsInHeader(value)) {
            finishLater(context, std::move(done),
                failure(QStringLiteral("the key holds characters a header cannot carry")));
            return;
        }
        // An empty key is still sent, as an empty header; a null value would drop it.
        QByteArray bytes = value.toUtf8();
        if (bytes.isNull())
            bytes = QByteArray("", 0);
        request.setRawHeader(name, bytes);
    }
    const QByteArray body = QJsonDocument(call.body).toJson(QJsonDocument::Compact);

    // The post starts at once, but the reply only finishes in a later event-loop turn, so the
    // connections made below cannot miss it.
    QNetworkReply *reply = network()->post(request, body);
    // Connected to the context: once it is gone, nothing is delivered.
    const QMetaObject::Connection delivery = QObject::connect(reply, &QNetworkReply::finished,
        context, [reply, path = std::move(path), done = std::move(done)] {
            // deleteLater, not delete: the reply is still emitting finished() and is read on the
            // next line.
            reply->deleteLater();
            done(readReply(reply, path));
        });
    // Qt drops that connection only after destroyed(), and abort() emits finished() at once:
    // cut it first, so a half-destroyed context hears nothing.
    QObject::connect(context, &QObject::destroyed, reply, [reply, delivery] {
        QObject::disconnect(delivery);
        reply->abort();
        reply->deleteLater();
    });
}

// The single user message that both the OpenAI and the Claude bodies carry.
QJsonArray userMessage(const QString &prompt)
{
    return QJsonArray {QJsonObject {
        {QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}}};
}

} // namespace

// Each address and model comes from its build macro; `timeout` keeps its member default.
AIEndpoints AIEndpoints::builtIn()
{
    AIEndpoints endpoints;
    endpoints.openAIBaseURL = QStringLiteral(QUORVINA_OPENAI_BASE_URL);
    endpoints.geminiBaseURL = QStringLiteral(QUORVINA_GEMINI_BASE_URL);
    endpoints.claudeBaseURL = QStringLiteral(QUORVINA_CLAUDE_BASE_URL);
    endpoints.openAIModel = QStringLiteral(QUORVINA_OPENAI_MODEL);
    endpoints.geminiModel = QStringLiteral(QUORVINA_GEMINI_MODEL);
    endpoints.claudeModel = QStringLiteral(QUORVINA_CLAUDE_MODEL);
    return endpoints;
}

// A copy: changes to it take effect only once passed back to setEndpoints.
AIEndpoints AIHelper::endpoints()
{
    return current();
}

void AIHelper::setEndpoints(const AIEndpoints &endpoints)
{
    // Replaces every field at once, timeout included; requests already sent keep the timeout they
    // were given.
    current() = endpoints;
}

void AIHelper::summarize(const QStringList &messages, const QString &model, const QString &apiKey,
    QObject *context, SummaryCallback done)
{
    // The instruction, then each message on its own line; an empty list leaves the instruction
    // followed by one newline.
    const QString prompt = instruction() + QLatin1Char('\n') + messages.join(QLatin1Char('\n'));
    // Names match exactly and case-sensitively. "apple" gets a fixed local answer and any other
    // unknown name the unknown-model text, both with ok() true and no request; with a null context
    // nothing is delivered.
    if (model == QLatin1String("openai"))
        callOpenAI(prompt, apiKey, context, std::move(done));
    else if (model == QLatin1String("gemini"))
        callGemini(prompt, apiKey, context, std::move(done));
    else if (model == QLatin1String("claude"))
        callClaude(prompt, apiKey, context, std::move(done));
    else if (context)
        finishLater(context, std::move(done),
            {model == QLatin1String("apple") ? appleAnswer() : unknownModelAnswer(), QString()});
}

void AIHelper::callOpenAI(
    const QString &prompt, const QString &apiKey, QObject *context, SummaryCallback done)
{
    const AIEndpoints &endpoints = current();
    // The answer is read from choices[0].message.content; max_tokens caps the reply at 150 tokens.
    send({endpoints.openAIBaseURL, QStringLiteral("/v1/chat/completions"),
             {{"Authorization", QStringLiteral("Bearer ") + apiKey}},
             {{QStringLiteral("model"), endpoints.openAIModel},
                 {QStringLiteral("messages"), userMessage(prompt)},
                 {QStringLiteral("max_tokens"), 150}}},
        {{"choices", Step::First}, {"message", Step::Object}, {"content", Step::Text}}, context,
        std::move(done));
}

void AIHelper::callGemini(
    const QString &prompt, const QString &apiKey, QObject *context, SummaryCallback done)
{
    const AIEndpoints &endpoints = current();
    // The key goes in the header the service also accepts, never into the address, where
    // proxies, logs and error texts would carry it.
    const QJsonObject part {{QStringLiteral("text"), prompt}};
    // The model goes into the path, e.g. "/v1beta/models/gemini-pro:generateContent" with the
    // defaults; the answer is read from candidates[0].content.parts[0].text.
    send({endpoints.geminiBaseURL,
             QStringLiteral("/v1beta/models/%1:generateContent").arg(endpoints.geminiModel),
             {{"x-goog-api-key", apiKey}},
             {{QStringLiteral("contents"),
                 QJsonArray {QJsonObject {{QStringLiteral("parts"), QJsonArray {part}}}}}}},
        {{"candidates", Step::First}, {"content", Step::Object}, {"parts", Step::First},
            {"text", Step::Text}},
        context, std::move(done));
}

void AIHelper::callClaude(
    const QString &prompt, const QString &apiKey, QObject *context, SummaryCallback done)
{
    const AIEndpoints &endpoints = current();
    // A fixed API version header goes along with the key; the answer is read from content[0].text.
    send({endpoints.claudeBaseURL, QStringLiteral("/v1/messages"),
             {{"x-api-key", apiKey}, {"anthropic-version", QStringLiteral("2023-06-01")}},
             {{QStringLiteral("model"), endpoints.claudeModel}, {QStringLiteral("max_tokens"), 150},
                 {QStringLiteral("messages"), userMessage(prompt)}}},
        {{"content", Step::First}, {"text", Step::Text}}, context, std::move(done));
}

} // namespace quorvina::ai
