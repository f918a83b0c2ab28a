/*
 * Keeps one process-wide object that publishes the signed-in user's presence. setupPresence
 * observes the presence client's connected path. Each time that path reports true, it first
 * registers "offline" with the server for a disconnect and then writes "online" at status/<uid>.
 * The registrations are kept in observations_ for the object's lifetime.
 */
#include "app/PresenceManager.h"

#include "app/AppServices.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace quorvina {

using cloud::Result;
using cloud::Value;
using presence::PresenceClient;
using presence::PresenceSnapshot;

PresenceManager::PresenceManager(AppServices &services, QObject *parent)
    : QObject(parent), services_(&services)
{ }

// Used only by instance(); it has no parent, so nothing deletes the object.
PresenceManager::PresenceManager(AppServices *services) : services_(services) { }

PresenceManager::~PresenceManager() = default;

PresenceManager *PresenceManager::instance()
{
    // Never deleted: the observation lives as long as the process.
    static PresenceManager *const shared = new PresenceManager(AppServices::current());
    return shared;
}

PresenceManager *PresenceManager::create(QQmlEngine *, QJSEngine *)
{
    PresenceManager *shared = instance();
    // C++ ownership stops the QML engine from deleting the shared instance.
    QJSEngine::setObjectOwnership(shared, QJSEngine::CppOwnership);
    return shared;
}

void PresenceManager::setupPresence()
{
    if (!services_)
        return;
    const auto user = services_->auth().currentUser();
    // With no user nothing is observed, and a later call is needed once someone signs in.
    if (!user)
        return;
    PresenceClient &presence = services_->presence();
    // The path is fixed to the uid at call time, and the lambda keeps its own copy.
    const auto status = presence.reference(QStringLiteral("status")).child(user->uid);
    observations_.push_back(presence.reference(PresenceClient::connectedPath())
                                .observe(this, [status](const Result<PresenceSnapshot> &result) {
                                    // Failed results are ignored, and so is any value other than a
                                    // Boolean true, such as false after a drop.
                                    if (!result.ok() || result->value != Value(true))
                                        return;
                                    // The server's fallback first, so a drop right after the
                                    // write cannot leave "online" behind.
                                    status.onDisconnectSetValue(QStringLiteral("offline"));
                                    status.setValue(QStringLiteral("online"));
                                }));
}

} // namespace quorvina
