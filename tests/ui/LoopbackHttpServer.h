#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>

// A small HTTP/1.1 server on 127.0.0.1 for picture loads: fixed responses by path, one
// request per connection, and a record of every request it saw.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    struct Response {
        int status = 200;
        QByteArray reason = "OK";
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delayMs = 0; // answer only after this long
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
    };

    bool start();
    quint16 port() const { return server_.serverPort(); }
    QByteArray url(const QByteArray &path) const;

    void route(const QByteArray &path, const Response &response) { routes_[path] = response; }
    const QList<Request> &requests() const { return requests_; }
    QList<Request> requestsFor(const QByteArray &path) const;

private:
    void serve(QTcpSocket *socket);

    QTcpServer server_;
    QMap<QByteArray, Response> routes_;
    QList<Request> requests_;
};
