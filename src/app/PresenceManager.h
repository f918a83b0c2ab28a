#pragma once

#include "platform/auth/Registration.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QQmlEngine;
class QJSEngine;

namespace quorvina {

class AppServices;

// Marks the signed-in user "online" at status/<uid> each time the presence connection comes up,
// after leaving "offline" with the server for when it drops. One shared instance for the whole
// process; the window sets it up once it first shows.
class PresenceManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // For tests: presence on `services` rather than the shared one.
    explicit PresenceManager(AppServices &services, QObject *parent = nullptr);
    ~PresenceManager() override;

    // Made on first use from AppServices::current() and kept until the process ends.
    static PresenceManager *instance();
    static PresenceManager *create(QQmlEngine *engine, QJSEngine *scriptEngine);

    // Nothing without a signed-in user. Otherwise observes the connection state for good, for
    // the uid signed in now; every call adds one more observation.
    Q_INVOKABLE void setupPresence();

private:
    explicit PresenceManager(AppServices *services);

    QPointer<AppServices> services_;
    std::vector<auth::Registration> observations_;
};

} // namespace quorvina
