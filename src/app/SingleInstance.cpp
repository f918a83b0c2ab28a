#include "app/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace quorvina {

namespace {

// Links travel as UTF-8 lines; an empty line ends the request and "ok\n" answers it. A link
// with a line break is no URL and is not sent.
constexpr char kAck[] = "ok\n";
constexpr qint64 kMaxRequest = 256 * 1024; // the peer is the same user, still bounded

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) { }

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close(); // removes the socket file
}

QString SingleInstance::socketName()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath(QStringLiteral("quorvina.socket"));
    // Our own 0700 folder, so other users can neither reach the socket nor plant one.
    const QString dir = QDir(QDir::tempPath())
                            .filePath(QStringLiteral("quorvina-%1").arg(qulonglong(::getuid())));
    QDir().mkpath(dir);
    if (QFileInfo(dir).ownerId() == ::getuid())
        QFile::setPermissions(
            dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QDir(dir).filePath(QStringLiteral("quorvina.socket"));
}

QStringList SingleInstance::linksFromArguments(const QStringList &arguments)
{
    QStringList links;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].startsWith(u'-'))
            links.append(arguments[i]);
    }
    return links;
}

bool SingleInstance::forwardToRunning(const QStringList &links, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketName());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray request;
    for (const QString &link : links) {
        if (link.isEmpty() || link.contains(u'\n') || link.contains(u'\r'))
            continue;
        request += link.toUtf8() + '\n';
    }
    request += '\n';
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray answer;
    while (answer.size() < qsizetype(sizeof(kAck) - 1)) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(timeoutMs))
            return false;
        answer += socket.readAll();
    }
    return answer.startsWith(kAck);
}

bool SingleInstance::isListening() const
{
    return server_ && server_->isListening();
}

bool SingleInstance::listen(LinkHandler handler)
{
    if (isListening())
        return true;
    const QString name = socketName();
    // No socket options: with them Qt renames its socket into place, replacing a live one.
    auto *server = new QLocalServer(this);
    if (!server->listen(name)) {
        if (server->serverError() != QAbstractSocket::AddressInUseError) {
            qWarning("quorvina: cannot listen on %s: %s", qPrintable(name),
                qPrintable(server->errorString()));
            delete server;
            return false;
        }
        // Someone answers: that one is the running instance. Nobody: a crashed run's socket.
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(1000)) {
            probe.abort();
            delete server;
            return false;
        }
        QLocalServer::removeServer(name);
        if (!server->listen(name)) {
            qWarning("quorvina: cannot listen on %s: %s", qPrintable(name),
                qPrintable(server->errorString()));
            delete server;
            return false;
        }
    }
    server_ = server;
    handler_ = std::move(handler);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        read(socket);
    }
}

void SingleInstance::read(QLocalSocket *socket)
{
    // The request is whole once it ends in an empty line.
    QByteArray buffer = socket->property("request").toByteArray() + socket->readAll();
    if (buffer.size() > kMaxRequest) {
        socket->abort();
        return;
    }
    const bool complete = buffer == "\n" || buffer.endsWith("\n\n");
    if (!complete) {
        socket->setProperty("request", buffer);
        return;
    }
    socket->setProperty("request", QByteArray());
    buffer.chop(1);
    QStringList links;
    for (const QByteArray &line : buffer.split('\n')) {
        if (!line.isEmpty())
            links.append(QString::fromUtf8(line));
    }
    socket->write(kAck, sizeof(kAck) - 1);
    socket->flush();
    socket->disconnectFromServer();
    emit activated();
    for (const QString &link : links) {
        if (handler_)
            handler_(link);
    }
}

} // namespace quorvina
