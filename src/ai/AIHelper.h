#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace quorvina::ai {

// Where the three services live and which model each is asked for. The defaults are build
// settings (CMake cache variables); tests point them at a loopback double.
struct AIEndpoints {
    QString openAIBaseURL;
    QString geminiBaseURL;
    QString claudeBaseURL;
    QString openAIModel;
    QString geminiModel;
    QString claudeModel;
    std::chrono::milliseconds timeout {60000};

    static AIEndpoints builtIn();
};

// What a summary ended with: the text (a service's reply or one of the fixed answers), or a
// failure. `error` is for tests and never shown or logged; it names what failed, never the
// key, the address or the transport's own description.
struct SummaryResult {
    QString text;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

using SummaryCallback = std::function<void(const SummaryResult &result)>;

// Summaries of conversation lines by the AI service the user chose. Type-level only, main
// thread only; only the transfer runs off it (QNetworkAccessManager). Every completion runs
// later through the event loop, never inside the call, and only while `context` exists: when
// it is destroyed first, the request is aborted and nothing is called. `context` must not be
// null.
class AIHelper {
public:
    AIHelper() = delete;

    static void summarize(const QStringList &messages, const QString &model, const QString &apiKey,
        QObject *context, SummaryCallback done);

    static void callOpenAI(
        const QString &prompt, const QString &apiKey, QObject *context, SummaryCallback done);
    static void callGemini(
        const QString &prompt, const QString &apiKey, QObject *context, SummaryCallback done);
    static void callClaude(
        const QString &prompt, const QString &apiKey, QObject *context, SummaryCallback done);

    // The endpoints every later call uses; builtIn() until set.
    static AIEndpoints endpoints();
    static void setEndpoints(const AIEndpoints &endpoints);
};

} // namespace quorvina::ai
