#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>

// A small HTTP/1.1 server on 127.0.0.1 standing in for outside web services: fixed responses by
// request target, one request per connection, and a record of every request it saw.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    ~LoopbackHttpServer() override;

    struct Response {
        int status = 200;
        QByteArray reason = "OK";
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delayMs = 0; // answer only after this long
        bool noAnswer = false; // close the connection (after the delay) without a word
    };
    struct Request {
        QByteArray method;
        QByteArray path; // the request target as sent, query included
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QList<std::pair<QByteArray, QByteArray>> rawHeaders; // as sent, in order
        QByteArray body;
    };

    bool start();
    quint16 port() const { return server_.serverPort(); }
    QByteArray url(const QByteArray &path) const;

    void route(const QByteArray &path, const Response &response) { routes_[path] = response; }
    const QList<Request> &requests() const { return requests_; }
    QList<Request> requestsFor(const QByteArray &path) const;
    // Connections that the client closed before their answer went out.
    int abandoned() const { return abandoned_; }

private:
    void serve(QTcpSocket *socket);

    QTcpServer server_;
    QMap<QByteArray, Response> routes_;
    QList<Request> requests_;
    int abandoned_ = 0;
};
