/*
 * Serves the Groups tab: one snapshot listener on the groups whose members array holds the
 * signed-in uid, decoded into the shared GroupListModel, plus create and join writes that are not
 * awaited. A new or joined group appears only through that listener. Join results come back as
 * translated status texts. The uid fixed at construction gates every read and write.
 */
#include "groups/GroupsListController.h"

#include "app/AppServices.h"
#include "app/InviteLinks.h"
#include "groups/GroupRoles.h"
#include "model/StoredDocuments.h"
#include "model/Trimming.h"

namespace quorvina::groups {

namespace {

using Key = model::GroupChannel::CodingKeys;

// The result dialog shows these as keys of the tab's string table.
const char *const kJoinFailed
    = QT_TRANSLATE_NOOP("GroupsListView", "❌ Invalid Link or Group does not exist.");
// Both texts are marked for translation in the GroupsListView context and stored untranslated.
const char *const kJoined = QT_TRANSLATE_NOOP("GroupsListView", "✅ Successfully joined the group!");

} // namespace

// currentUid_ is read once here. A later sign-in needs a new controller.
GroupsListController::GroupsListController(QObject *parent)
    : QObject(parent), services_(AppServices::current()),
      currentUid_(AppServices::signedInUid(services_)), groups_(this)
{ }

GroupsListController::GroupsListController(AppServices &services, QObject *parent)
    : QObject(parent), services_(&services), currentUid_(AppServices::signedInUid(&services)),
      groups_(this)
{ }

GroupsListController::~GroupsListController()
{
    listener_.remove();
}

QString GroupsListController::currentUid() const
{
    return currentUid_;
}

friends::GroupListModel *GroupsListController::groups()
{
    return &groups_;
}

bool GroupsListController::listening() const
{
    return listening_;
}

QString GroupsListController::statusMessage() const
{
    return statusMessage_;
}

void GroupsListController::setStatusMessage(const QString &text)
{
    if (text == statusMessage_)
        return;
    statusMessage_ = text;
    emit statusMessageChanged();
}

std::optional<model::GroupChannel> GroupsListController::groupById(const QString &id) const
{
    // A linear scan of the last delivery; a group without an id never matches.
    for (const model::GroupChannel &group : groups_.groups()) {
        if (group.id == id)
            return group;
    }
    return std::nullopt;
}

void GroupsListController::fetchGroups()
{
    // A second call while listening is a no-op, so only one listener is ever held.
    if (listening_ || currentUid_.isEmpty() || !services_)
        return;
    QPointer<GroupsListController> self(this);
    listener_
        = services_->db()
              .collection(model::collections::groups)
              .whereArrayContains(model::GroupChannel::key(Key::members), currentUid_)
              .addSnapshotListener(this, [self](const cloud::Result<cloud::QuerySnapshot> &result) {
                  if (self)
                      self->deliver(result);
              });
    // Set as soon as the listener is registered, before any delivery has arrived.
    listening_ = true;
    emit listeningChanged();
}

void GroupsListController::deliver(const cloud::Result<cloud::QuerySnapshot> &result)
{
    // An error keeps the list as it is.
    if (!result.ok())
        return;
    // Each delivery replaces the whole list rather than merging into it.
    groups_.setGroups(model::decodeEach<model::GroupChannel>(result->documents()));
    emit groupsDelivered();
}

bool GroupsListController::createGroup(const QString &name)
{
    // Only horizontal space is trimmed, so "  " gives false and creates nothing.
    const QString trimmed = trimHorizontalSpace(name).toString();
    if (trimmed.isEmpty() || currentUid_.isEmpty() || !services_)
        return false;
    model::GroupChannel group;
    group.name = trimmed;
    group.operatorId = currentUid_;
    // The creator must be in members so that their own membership listener picks the new group up.
    group.members = {currentUid_};
    // The creator's roles entry names the built-in Operator id, matching operatorId.
    group.roles = QMap<QString, QString> {{currentUid_, kOperatorRole}};
    // Set to empty rather than left unset.
    group.mutedUsers = QMap<QString, QDateTime>();
    group.pendingRequests = QStringList();
    // Not awaited: the new group arrives through the listener. The services own the write.
    services_->db().collection(model::collections::groups).add(group.encode(), services_);
    return true;
}

QString GroupsListController::joinTarget(const QString &text)
{
    const QString trimmed = trimHorizontalSpace(text).toString();
    // A link with a space in front does not parse; trimmed first, it does.
    if (trimmed.contains(QLatin1String("id="))) {
        if (const auto link = InviteLink::parse(trimmed); link && link->id)
            return *link->id;
    }
    return trimmed;
}

void GroupsListController::joinGroup(const QString &text)
{
    if (currentUid_.isEmpty() || !services_)
        return;
    const QString id = joinTarget(text);
    // An empty text is ignored without a status message.
    if (id.isEmpty())
        return;
    // Only an id that is one path segment names a group; any other fails as a missing one.
    if (!InviteLink::usableId(id)) {
        setStatusMessage(QString::fromUtf8(kJoinFailed));
        return;
    }
    QPointer<GroupsListController> self(this);
    services_->db()
        .collection(model::collections::groups)
        .document(id)
        .update(cloud::ValueMap {{model::GroupChannel::key(Key::members),
                    cloud::FieldValue::arrayUnion({cloud::Value(currentUid_)})}},
            services_, [self](const cloud::Error &error) {
                if (self)
                    self->setStatusMessage(QString::fromUtf8(error ? kJoinFailed : kJoined));
            });
}

} // namespace quorvina::groups
