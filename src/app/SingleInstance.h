#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace quorvina {

// One running application per user. A later launch hands its links to the running one over a
// local socket in the user's runtime folder and exits; a socket left by a crashed run is taken
// over.
//
//     if (SingleInstance::forwardToRunning(links)) return 0;
//     SingleInstance instance;
//     instance.listen([](const QString &link) { InviteLinkRouter::instance()->open(link); });
class SingleInstance : public QObject {
    Q_OBJECT
public:
    using LinkHandler = std::function<void(const QString &link)>;

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket's path: $XDG_RUNTIME_DIR/quorvina.socket, else a per-user name in the
    // temporary folder.
    static QString socketName();
    // True when a running instance took the links (possibly none); the caller then exits 0.
    // Blocks for at most `timeoutMs`.
    static bool forwardToRunning(const QStringList &links, int timeoutMs = 3000);
    // The arguments that may be links: every argument after the program that is no option.
    static QStringList linksFromArguments(const QStringList &arguments);

    // Becomes the running instance. False when another instance answers on the socket or it
    // cannot be created.
    bool listen(LinkHandler handler);
    bool isListening() const;

signals:
    // Another launch reached us (with or without links): the window may come forward.
    void activated();

private:
    void accept();
    void read(QLocalSocket *socket);

    QLocalServer *server_ = nullptr;
    LinkHandler handler_;
};

} // namespace quorvina
