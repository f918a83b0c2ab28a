/*
 * Holds one group's settings for a screen: a copy of the group document kept current by a snapshot
 * listener, the member profiles reloaded on every delivery, and writes to groups/<id> for role
 * edits, leaving or deleting, and a new icon. Role queries run the GroupRoles functions over the
 * current copy. Role writes build one field update there, and send() fires it without waiting, so
 * the shown state changes only when the listener delivers the result. Listening starts once: in
 * the C++ constructor, or in componentComplete() after QML has set chat, which supplies the first
 * copy. Icon uploads encode on the thread pool, write from the main thread and are counted so that
 * the spinner outlasts overlapping picks.
 */
#include "groups/GroupSettingsViewModel.h"

#include "app/AppServices.h"
#include "groups/GroupChatViewModel.h"
#include "groups/GroupRoles.h"
#include "model/AppUser.h"
#include "model/StoredDocuments.h"
#include "platform/cloud/References.h"
#include "ui/PictureString.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace quorvina::groups {

// The QML path: group_ has no id until componentComplete() copies the chat's group. currentUid_ is
// read only here and in the other constructor, never refreshed.
GroupSettingsViewModel::GroupSettingsViewModel(QObject *parent)
    : QObject(parent), services_(AppServices::current()),
      currentUid_(AppServices::signedInUid(services_)), members_(this)
{ }

GroupSettingsViewModel::GroupSettingsViewModel(
    AppServices &services, const model::GroupChannel &group, QObject *parent)
    : QObject(parent), services_(&services), group_(group),
      currentUid_(AppServices::signedInUid(&services)), members_(this)
{
    // This sets listening_, so a later setChat() or componentComplete() changes nothing for an
    // object made from C++.
    startListening();
}

GroupSettingsViewModel::~GroupSettingsViewModel()
{
    // Stops deliveries for this object; the callbacks also check their QPointer, so a late one is
    // dropped.
    listener_.remove();
}

GroupChatViewModel *GroupSettingsViewModel::chat() const
{
    return chat_;
}
void GroupSettingsViewModel::setChat(GroupChatViewModel *chat)
{
    // The chat is only taken before listening starts, because componentComplete() reads it just
    // once to seed group_.
    if (listening_ || chat == chat_)
        return;
    chat_ = chat;
    emit chatChanged();
}
const model::GroupChannel &GroupSettingsViewModel::group() const
{
    return group_;
}
QString GroupSettingsViewModel::groupId() const
{
    return group_.id.value_or(QString());
}
QString GroupSettingsViewModel::groupIcon() const
{
    return group_.groupIcon.value_or(QString());
}
QString GroupSettingsViewModel::operatorId() const
{
    return group_.operatorId;
}
QString GroupSettingsViewModel::currentUid() const
{
    return currentUid_;
}
bool GroupSettingsViewModel::isOperator() const
{
    // Nobody signed in operates nothing, whatever an empty operatorId says.
    return !currentUid_.isEmpty() && currentUid_ == group_.operatorId;
}
QVariantMap GroupSettingsViewModel::ownRole() const
{
    return roleMap(roleFor(currentUid_));
}
QVariantList GroupSettingsViewModel::allRolesList() const
{
    QVariantList list;
    for (const auto &role : allRoles())
        list.append(roleMap(role));
    return list;
}
friends::UserListModel *GroupSettingsViewModel::members()
{
    return &members_;
}
bool GroupSettingsViewModel::isUploadingIcon() const
{
    return isUploadingIcon_;
}
QString GroupSettingsViewModel::errorMessage() const
{
    return errorMessage_;
}

QVariantMap GroupSettingsViewModel::roleMap(const model::CustomRole &role)
{
    // These keys must stay the names CustomRole::key() gives, since updateRoleMap() reads a map
    // back through those names.
    return {{QStringLiteral("id"), role.id}, {QStringLiteral("name"), role.name},
        {QStringLiteral("colorHex"), role.colorHex}, {QStringLiteral("canKick"), role.canKick},
        {QStringLiteral("canManageRoles"), role.canManageRoles},
        {QStringLiteral("canDeleteMessages"), role.canDeleteMessages},
        {QStringLiteral("canEditGroupInfo"), role.canEditGroupInfo},
        {QStringLiteral("canMuteMembers"), role.canMuteMembers},
        {QStringLiteral("canInviteUsers"), role.canInviteUsers},
        {QStringLiteral("canPinMessages"), role.canPinMessages}};
}

model::CustomRole GroupSettingsViewModel::roleFor(const QString &uid) const
{
    return groups::roleFor(group_, uid);
}
QVariantMap GroupSettingsViewModel::roleMapFor(const QString &uid) const
{
    return roleMap(roleFor(uid));
}
QList<model::CustomRole> GroupSettingsViewModel::allRoles() const
{
    return groups::allRoles(group_);
}

QString GroupSettingsViewModel::roleLabel(const QString &uid) const
{
    return groups::roleLabel(group_, uid);
}

bool GroupSettingsViewModel::roleExists(const QString &roleId) const
{
    return groups::roleExists(group_, roleId);
}

std::optional<cloud::DocumentReference> GroupSettingsViewModel::groupDocument() const
{
    // No services, no id, or an id that is not one path segment gives no document. Every write and
    // the listener then do nothing, and an icon upload ends at once.
    if (!services_ || !group_.id || !cloud::paths::isValidSegment(*group_.id))
        return std::nullopt;
    return services_->db().collection(model::collections::groups).document(*group_.id);
}

void GroupSettingsViewModel::send(const std::optional<cloud::FieldUpdates> &update) const
{
    // Not awaited: the change comes back through the listener, a refusal leaves the group as
    // it was.
    if (!update)
        return;
    if (const auto document = groupDocument())
        document->update(*update, nullptr);
}

void GroupSettingsViewModel::createRole(const QString &name)
{
    // A nullopt update, which GroupRoles gives for an unusable id, is dropped in send().
    send(createRoleUpdate(model::CustomRole::create(name)));
}

void GroupSettingsViewModel::updateRole(const model::CustomRole &role)
{
    send(updateRoleUpdate(group_, role));
}

void GroupSettingsViewModel::updateRoleMap(const QVariantMap &map)
{
    using Key = model::CustomRole::CodingKeys;
    // A missing key reads as "" or false, so a partial map clears those flags instead of keeping
    // the stored values.
    const auto text = [&map](Key key) { return map.value(model::CustomRole::key(key)).toString(); };
    const auto flag = [&map](Key key) { return map.value(model::CustomRole::key(key)).toBool(); };
    model::CustomRole role;
    role.id = text(Key::id);
    role.name = text(Key::name);
    role.colorHex = text(Key::colorHex);
    role.canKick = flag(Key::canKick);
    role.canManageRoles = flag(Key::canManageRoles);
    role.canDeleteMessages = flag(Key::canDeleteMessages);
    role.canEditGroupInfo = flag(Key::canEditGroupInfo);
    role.canMuteMembers = flag(Key::canMuteMembers);
    role.canInviteUsers = flag(Key::canInviteUsers);
    role.canPinMessages = flag(Key::canPinMessages);
    // Whether the role still exists is judged against the group_ copy as last delivered.
    updateRole(role);
}

void GroupSettingsViewModel::deleteRole(const QString &roleId)
{
    send(deleteRoleUpdate(roleId));
}

void GroupSettingsViewModel::assignRole(const QString &uid, const QString &roleId)
{
    send(assignRoleUpdate(uid, roleId));
}

void GroupSettingsViewModel::leaveOrDeleteGroup()
{
    const auto document = groupDocument();
    // With nothing to write, or nobody signed in, no leaveOrDeleteFinished() is emitted either.
    if (!document || currentUid_.isEmpty())
        return;
    // The write belongs to the database and ends even after the screen is gone; only a living
    // view model hears how.
    QPointer<GroupSettingsViewModel> self(this);
    const auto finished = [self](const cloud::Error &error) {
        if (!self)
            return;
        // The server's reason, as the chat shows a refused send.
        self->setErrorMessage(error.ok()      ? QString()
                : error.description.isEmpty() ? cloud::Error::codeName(error.code)
                                              : error.description);
        emit self->leaveOrDeleteFinished(error.ok());
    };
    // Judged from the current copy of group_, so a transfer of operator that has not arrived yet
    // decides by the old operator.
    if (isOperator()) {
        // The messages below the group stay where they are.
        document->remove(services_, finished);
        return;
    }
    const QString members = model::GroupChannel::key(model::GroupChannel::CodingKeys::members);
    // Only the members array changes. The caller's roles entry is left as it is, and arrayRemove
    // of an absent uid still counts as a success.
    document->update(cloud::FieldUpdates {{cloud::FieldPath::fromSegments({members}),
                         cloud::FieldValue::arrayRemove({currentUid_})}},
        services_, finished);
}

void GroupSettingsViewModel::uploadIcon(const QImage &image)
{
    beginIconUpload();
    encodeThenStore([image] { return encodeIcon(image); });
}

void GroupSettingsViewModel::uploadIconFromFile(const QUrl &file)
{
    // A remote URL is ignored before the counter rises, so the spinner never starts for it.
    if (!file.isLocalFile())
        return;
    beginIconUpload();
    const QString path = file.toLocalFile();
    // Reading, decoding and encoding all run in the worker. A picture that gives an empty string
    // ends the upload with no write.
    encodeThenStore([path] { return encodeIcon(decodePictureBytes(readPictureFile(path))); });
}

QString GroupSettingsViewModel::encodeIcon(const QImage &image)
{
    // Full size at quality 20; scaled down only when the string would not fit its limit.
    return jpegPictureString(image, kIconJpegQuality, kMaxGroupIconChars);
}

// The document and services are taken when the upload starts, so a later group_ change does not
// redirect it.
void GroupSettingsViewModel::encodeThenStore(std::function<QString()> encode)
{
    // The write outlives the screen: it needs the group and the services, not this.
    QPointer<GroupSettingsViewModel> self(this);
    QThreadPool::globalInstance()->start(
        [encode = std::move(encode), self = std::move(self), document = groupDocument(),
            services = services_]() mutable {
            // The inner lambda's capture `picture = encode()` is evaluated in the worker while the
            // lambda is built. Only the finished string is queued to the application object's
            // thread, which is the main thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [picture = encode(), self = std::move(self), document = std::move(document),
                    services = std::move(services)] {
                    // Success and failure are treated alike: either way this upload stops
                    // counting.
                    const auto done = [self](const cloud::Error &) {
                        if (self)
                            self->endIconUpload();
                    };
                    // Ending through done() keeps the count balanced, so the spinner cannot stick
                    // on a failed encode.
                    if (picture.isEmpty() || !document || !services) {
                        done(cloud::Error());
                        return;
                    }
                    const QString icon
                        = model::GroupChannel::key(model::GroupChannel::CodingKeys::groupIcon);
                    document->update(
                        cloud::FieldUpdates {{cloud::FieldPath::fromSegments({icon}), picture}},
                        services, done);
                },
                Qt::QueuedConnection);
        });
}

void GroupSettingsViewModel::beginIconUpload()
{
    // Each begin is matched by exactly one endIconUpload() from the done callback or its early
    // return.
    ++iconUploads_;
    setUploadingIcon(true);
}

void GroupSettingsViewModel::endIconUpload()
{
    // Two picks in a row: the spinner stays until the last of them is done.
    if (iconUploads_ > 0)
        --iconUploads_;
    setUploadingIcon(iconUploads_ > 0);
}

void GroupSettingsViewModel::setUploadingIcon(bool uploading)
{
    if (uploading == isUploadingIcon_)
        return;
    isUploadingIcon_ = uploading;
    emit isUploadingIconChanged();
}

void GroupSettingsViewModel::setErrorMessage(const QString &message)
{
    if (message == errorMessage_)
        return;
    errorMessage_ = message;
    emit errorMessageChanged();
}

void GroupSettingsViewModel::classBegin() { }

void GroupSettingsViewModel::componentComplete()
{
    if (listening_)
        return;
    // Without a chat, group_ keeps no id and startListening() returns early. Because listening_ is
    // still set, a chat assigned afterwards is ignored.
    if (chat_) {
        group_ = chat_->group();
        emit groupChanged();
    }
    startListening();
}

void GroupSettingsViewModel::startListening()
{
    // Set before the early returns, so even a screen that cannot listen stops accepting a new
    // chat.
    listening_ = true;
    // Without a signed-in user there is nobody to show the group to.
    const auto document = groupDocument();
    if (!document || currentUid_.isEmpty())
        return;
    QPointer<GroupSettingsViewModel> self(this);
    listener_ = document->addSnapshotListener(
        this, [self](const cloud::Result<cloud::DocumentSnapshot> &r) {
            // An error, a deleted or undecodable group: the last one stays.
            if (!self || !r.ok())
                return;
            auto group = model::GroupChannel::decode(*r);
            if (!group)
                return;
            self->group_ = std::move(*group);
            emit self->groupChanged();
            // Runs on every delivery, even when the members are unchanged, so profile edits also
            // show up here.
            self->fetchMembers(self->group_.members);
        });
}

void GroupSettingsViewModel::fetchMembers(const QStringList &uids)
{
    // Each read is numbered: one that ends after a newer one began is dropped, so an older
    // group's members never replace a newer group's.
    const quint64 read = ++memberReads_;
    if (uids.isEmpty()) {
        members_.setUsers({});
        return;
    }
    // The counter has already moved, so an older read in flight is still discarded, and the shown
    // list stays.
    if (!services_)
        return;
    cloud::ValueList values;
    values.reserve(uids.size());
    for (const QString &uid : uids)
        values.append(uid);
    QPointer<GroupSettingsViewModel> self(this);
    services_->db()
        .collection(model::collections::users)
        .whereIn(model::AppUser::key(model::AppUser::CodingKeys::uid), values)
        .get(this, [self, read](const cloud::Result<cloud::QuerySnapshot> &r) {
            // A failed read keeps the list that is shown.
            if (!self || !r.ok() || read != self->memberReads_)
                return;
            QList<model::AppUser> users = model::decodeEach<model::AppUser>(r->documents());
            // Usernames are sorted in the name order roles use. The sort is stable, so equal
            // usernames keep the query's order.
            sortByName(users, [](const model::AppUser &user) { return user.username; });
            self->members_.setUsers(users);
        });
}

} // namespace quorvina::groups
