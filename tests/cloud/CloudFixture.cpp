#include "CloudFixture.h"

#include <QStringList>

namespace quorvina::cloud::test {

bool Backends::start()
{
    if (!embeddedDir_.isValid() || !tcpDir_.isValid())
        return false;
    std::string error;
    server_ = server::Server::start({tcpDir_.path().toStdString(), "127.0.0.1:0"}, &error);
    if (!server_) {
        qWarning("server did not start: %s", error.c_str());
        return false;
    }
    embedded_ = std::make_unique<DocumentDatabase>(DatabaseOptions::embedded(embeddedDir_.path()));
    tcp_ = std::make_unique<DocumentDatabase>(DatabaseOptions::remote(tcpAddress()));
    other_ = std::make_unique<DocumentDatabase>(DatabaseOptions::remote(tcpAddress()));
    for (DocumentDatabase *db : {embedded_.get(), tcp_.get()}) {
        if (!db->startupError().ok()) {
            qWarning("%s", qPrintable(db->startupError().toString()));
            return false;
        }
        db->setAccessTokenProvider([counter = callsStarted_] {
            ++*counter;
            return QString();
        });
    }
    return true;
}

void Backends::stop()
{
    other_.reset();
    tcp_.reset();
    embedded_.reset();
    server_.reset();
}

void Backends::addModes()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("embedded") << QStringLiteral("embedded");
    QTest::newRow("tcp") << QStringLiteral("tcp");
}

bool Backends::isTcp() const
{
    QFETCH_GLOBAL(QString, mode);
    return mode == QLatin1String("tcp");
}

DocumentDatabase &Backends::db()
{
    return isTcp() ? *tcp_ : *embedded_;
}

QString Backends::tcpAddress() const
{
    return QStringLiteral("127.0.0.1:%1").arg(server_->port());
}

QString Backends::freshCollection()
{
    return QStringLiteral("c%1").arg(++collections_);
}

std::optional<ValueMap> readFields(const DocumentReference &document, bool *ok)
{
    *ok = false;
    const auto result = await<DocumentSnapshot>(
        [&](QObject *context, DocumentCallback callback) { document.get(context, callback); });
    if (!result) {
        qWarning("no answer to get %s", qPrintable(document.path()));
        return std::nullopt;
    }
    if (!result->ok()) {
        qWarning("get %s: %s", qPrintable(document.path()), qPrintable(result->error().toString()));
        return std::nullopt;
    }
    *ok = true;
    if (!result->value().exists())
        return std::nullopt;
    return result->value().fields();
}

QString describe(const ValueMap &fields)
{
    return toDebugString(Value(fields));
}

QString describe(const std::optional<ValueMap> &fields)
{
    return fields ? describe(*fields) : QStringLiteral("(missing)");
}

} // namespace quorvina::cloud::test
