/*
 * Gives the main screen its side of group invites. The object registers with the router when it is
 * built and whenever active changes, and unregisters when it is destroyed. handleInviteURL reads
 * the group document; offerToJoin stores the group's name and id and raises showJoinAlert. After
 * the user confirms, joinGroup adds the user's uid to members and emits joined. inviteHandled is
 * emitted either queued, for an ignored link, or after the read finishes.
 */
#include "app/MainScreenInvites.h"

#include "app/AppServices.h"
#include "app/InviteLinks.h"
#include "model/GroupChannel.h"
#include "model/StoredDocuments.h"

#include <QDebug>

namespace quorvina {

MainScreenInvites::MainScreenInvites(QObject *parent)
    : QObject(parent), services_(AppServices::current()), router_(InviteLinkRouter::instance())
{
    // active_ starts true, so a new instance becomes the router's main screen at once.
    registerWithRouter();
}

MainScreenInvites::MainScreenInvites(
    AppServices &services, InviteLinkRouter *router, QObject *parent)
    : QObject(parent), services_(&services), router_(router)
{
    registerWithRouter();
}

MainScreenInvites::~MainScreenInvites()
{
    // This does nothing if a newer screen has registered in the meantime.
    if (router_)
        router_->clearMainScreen(this);
}

void MainScreenInvites::registerWithRouter()
{
    if (!router_)
        return;
    if (active_)
        router_->setMainScreen(this);
    else
        router_->clearMainScreen(this);
}

void MainScreenInvites::setActive(bool active)
{
    if (active_ == active)
        return;
    active_ = active;
    registerWithRouter();
    emit activeChanged();
}

void MainScreenInvites::setShowJoinAlert(bool show)
{
    if (showJoinAlert_ == show)
        return;
    showJoinAlert_ = show;
    emit showJoinAlertChanged();
}

void MainScreenInvites::handleInviteURL(const QString &raw)
{
    const auto link = InviteLink::parse(raw);
    if (!link || !link->isMainScreenGroupInvite() || !services_) {
        // Queuing the signal means inviteHandled always arrives after handleInviteURL returns, as
        // it does on the read path.
        QMetaObject::invokeMethod(
            this, [this, raw] { emit inviteHandled(raw); }, Qt::QueuedConnection);
        return;
    }
    const QString id = *link->id;
    services_->db()
        .collection(model::collections::groups)
        .document(id)
        .get(this, [this, id, raw](const cloud::Result<cloud::DocumentSnapshot> &result) {
            offerToJoin(id, result);
            emit inviteHandled(raw);
        });
}

void MainScreenInvites::offerToJoin(
    const QString &id, const cloud::Result<cloud::DocumentSnapshot> &result)
{
    // A failed read, a missing group or a name that is not text shows nothing.
    if (!result || !result->exists())
        return;
    const auto name
        = result->value(model::GroupChannel::key(model::GroupChannel::CodingKeys::name)).toString();
    if (!name)
        return;
    joinGroupName_ = *name;
    joinGroupId_ = id;
    emit joinGroupChanged();
    // Signalled even when already shown, so the alert takes the newer group.
    showJoinAlert_ = true;
    emit showJoinAlertChanged();
}

void MainScreenInvites::joinGroup(const QString &groupId)
{
    if (!services_)
        return;
    const auto user = services_->auth().currentUser();
    // Without a signed-in user nothing is written and joined is not emitted.
    if (!user || user->uid.isEmpty())
        return;
    services_->db()
        .collection(model::collections::groups)
        .document(groupId)
        .update(
            cloud::ValueMap {{model::GroupChannel::key(model::GroupChannel::CodingKeys::members),
                cloud::FieldValue::arrayUnion({user->uid})}},
            this, [this, groupId](const cloud::Error &error) {
                if (error)
                    return;
                qInfo("Successfully joined the group!");
                emit joined(groupId);
            });
}

} // namespace quorvina
