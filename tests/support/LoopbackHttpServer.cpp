/*
 * Accepts loopback connections and keeps each one's bytes in a socket property until the header
 * block and the declared body have arrived. It then records the parsed request and answers from
 * the route table, or with a 404. Each connection is served once: later bytes are read and
 * dropped, and the reply closes the connection. Replies go out through a timer so that a route can
 * delay or withhold them. A served connection that disconnects before its timer fires counts as
 * abandoned.
 */
#include "LoopbackHttpServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace {
// Dynamic properties on each socket track its progress: served once a whole request was recorded,
// answered once the reply timer has run.
const char *const answeredProperty = "answered";
const char *const servedProperty = "served";
} // namespace

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Sockets still open close with the server; nothing of ours may hear of it by then.
    for (QTcpSocket *socket : server_.findChildren<QTcpSocket *>())
        socket->disconnect(this);
}

bool LoopbackHttpServer::start()
{
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // Every pending connection is taken in one pass, since one newConnection signal may stand
        // for several.
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // Only a request that was read in full but not yet answered counts. A client that
                // drops before sending a whole request, or after its reply, does not.
                if (socket->property(servedProperty).toBool()
                    && !socket->property(answeredProperty).toBool())
                    ++abandoned_;
                // The socket is deleted later because this runs inside one of its own signals.
                socket->deleteLater();
            });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
    // Port 0 lets the system pick a free port; port() reads it back after a successful listen.
    return server_.listen(QHostAddress::LocalHost, 0);
}

QByteArray LoopbackHttpServer::url(const QByteArray &path) const
{
    return "http://127.0.0.1:" + QByteArray::number(port()) + path;
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::requestsFor(const QByteArray &path) const
{
    QList<Request> matching;
    for (const Request &request : requests_) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

void LoopbackHttpServer::serve(QTcpSocket *socket)
{
    // A connection carries one request: any bytes after it are read and dropped so they do not
    // pile up in the socket.
    if (socket->property(servedProperty).toBool()) {
        socket->readAll();
        return;
    }
    // Bytes received so far live in the socket's "buffer" property between readyRead calls, since
    // a request may arrive in pieces.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    // Splitting on '\n' and trimming each line also strips the '\r' of CRLF endings.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    Request request;
    // For "GET /token?x=1 HTTP/1.1" this gives method GET and path "/token?x=1"; a missing part
    // becomes empty through value().
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or with nothing before it, are skipped. With duplicate names,
        // headers keeps the last value and rawHeaders keeps every one.
        if (colon > 0) {
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.insert(name.toLower(), value);
            request.rawHeaders.append({name, value});
        }
    }
    // A missing or unparsable content-length gives 0, so the body is empty. With "Content-Length:
    // 5" and 3 body bytes so far, the request waits for more.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    request.body = buffer.mid(end + 4);
    if (request.body.size() < length) {
        socket->setProperty("buffer", buffer);
        return;
    }
    // Bytes beyond the declared length are dropped.
    request.body.truncate(length);
    socket->setProperty(servedProperty, true);
    requests_.append(request);

    Response response {404, "Not Found", {{"Content-Type", "text/plain"}}, "not found"};
    if (routes_.contains(request.path))
        response = routes_.value(request.path);
    // For status 200 "OK" with body "hi", this starts "HTTP/1.1 200 OK\r\nContent-Length:
    // 2\r\nConnection: close\r\n", and the route's own headers follow.
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason
        + "\r\nContent-Length: " + QByteArray::number(response.body.size())
        + "\r\nConnection: close\r\n";
    for (const auto &[name, value] : response.headers)
        reply += name + ": " + value + "\r\n";
    reply += "\r\n" + response.body;
    // The QPointer notices when the socket has been deleted through disconnected and deleteLater
    // before the timer fires.
    QPointer<QTcpSocket> target(socket);
    QTimer::singleShot(response.delayMs, this, [target, reply, silent = response.noAnswer] {
        if (!target || target->state() != QAbstractSocket::ConnectedState)
            return;
        // This is set even for a silent route, so a noAnswer close does not count as abandoned.
        target->setProperty(answeredProperty, true);
        if (!silent)
            target->write(reply);
        target->disconnectFromHost();
    });
}
