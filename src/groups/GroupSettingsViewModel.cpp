#include "groups/GroupSettingsViewModel.h"

#include "app/AppServices.h"
#include "groups/GroupChatViewModel.h"
#include "groups/GroupRoles.h"

namespace quorvina::groups {

GroupSettingsViewModel::GroupSettingsViewModel(QObject *parent)
    : QObject(parent), services_(AppServices::current()),
      currentUid_(AppServices::signedInUid(services_)), members_(this)
{ }

GroupSettingsViewModel::GroupSettingsViewModel(
    AppServices &services, const model::GroupChannel &group, QObject *parent)
    : QObject(parent), services_(&services), group_(group),
      currentUid_(AppServices::signedInUid(&services)), members_(this)
{
    startListening();
}

GroupSettingsViewModel::~GroupSettingsViewModel()
{
    listener_.remove();
}

GroupChatViewModel *GroupSettingsViewModel::chat() const
{
    return chat_;
}
void GroupSettingsViewModel::setChat(GroupChatViewModel *chat)
{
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
    return currentUid_ == group_.operatorId;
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

// Stubs: the settings helper implements the rest.
QString GroupSettingsViewModel::roleLabel(const QString &) const
{
    return {};
}
bool GroupSettingsViewModel::roleExists(const QString &) const
{
    return true;
}
void GroupSettingsViewModel::createRole(const QString &) { }
void GroupSettingsViewModel::updateRole(const model::CustomRole &) { }
void GroupSettingsViewModel::updateRoleMap(const QVariantMap &) { }
void GroupSettingsViewModel::deleteRole(const QString &) { }
void GroupSettingsViewModel::assignRole(const QString &, const QString &) { }
void GroupSettingsViewModel::leaveOrDeleteGroup() { }
void GroupSettingsViewModel::uploadIcon(const QImage &) { }
void GroupSettingsViewModel::uploadIconFromFile(const QUrl &) { }
void GroupSettingsViewModel::classBegin() { }
void GroupSettingsViewModel::componentComplete() { }
void GroupSettingsViewModel::startListening()
{
    listening_ = true;
}
void GroupSettingsViewModel::fetchMembers(const QStringList &) { }

} // namespace quorvina::groups
