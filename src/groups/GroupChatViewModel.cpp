#include "groups/GroupChatViewModel.h"

#include "app/AppServices.h"
#include "groups/GroupRoles.h"
#include "groups/GroupsListController.h"
#include "model/Trimming.h"

namespace quorvina::groups {

GroupChatViewModel::GroupChatViewModel(QObject *parent)
    : QObject(parent), services_(AppServices::current()),
      currentUid_(AppServices::signedInUid(services_)), messages_(this)
{ }

GroupChatViewModel::GroupChatViewModel(
    AppServices &services, const model::GroupChannel &group, QObject *parent)
    : QObject(parent), services_(&services), group_(group),
      currentUid_(AppServices::signedInUid(&services)), messages_(this)
{ }

GroupChatViewModel::~GroupChatViewModel()
{
    listener_.remove();
}

GroupsListController *GroupChatViewModel::source() const
{
    return source_;
}

void GroupChatViewModel::setSource(GroupsListController *source)
{
    if (listening_ || source == source_)
        return;
    source_ = source;
    emit sourceChanged();
}

void GroupChatViewModel::setGroup(const model::GroupChannel &group)
{
    if (group.id != group_.id || group == group_)
        return;
    group_ = group;
    emit groupChanged();
}

const model::GroupChannel &GroupChatViewModel::group() const
{
    return group_;
}

QString GroupChatViewModel::groupId() const
{
    return group_.id.value_or(QString());
}

void GroupChatViewModel::setGroupId(const QString &id)
{
    if (listening_ || group_.id == id)
        return;
    group_.id = id;
    emit groupChanged();
}

QString GroupChatViewModel::groupName() const
{
    return group_.name;
}

QString GroupChatViewModel::currentUid() const
{
    return currentUid_;
}

bool GroupChatViewModel::canDeleteAnyMessage() const
{
    return roleFor(group_, currentUid_).canDeleteMessages;
}

chat::MessageListModel *GroupChatViewModel::messages()
{
    return &messages_;
}

QString GroupChatViewModel::messageText() const
{
    return messageText_;
}

void GroupChatViewModel::setMessageText(const QString &text)
{
    if (text == messageText_)
        return;
    messageText_ = text;
    emit messageTextChanged();
}

bool GroupChatViewModel::canSend() const
{
    return !trimHorizontalSpace(messageText_).isEmpty();
}

QVariantMap GroupChatViewModel::userCache() const
{
    return {};
}

const QHash<QString, model::AppUser> &GroupChatViewModel::cachedUsers() const
{
    return userCache_;
}

QString GroupChatViewModel::summaryResult() const
{
    return summaryResult_;
}

bool GroupChatViewModel::showError() const
{
    return showError_;
}

void GroupChatViewModel::setShowError(bool show)
{
    if (show == showError_)
        return;
    showError_ = show;
    emit showErrorChanged();
}

QString GroupChatViewModel::errorMessage() const
{
    return errorMessage_;
}

QString GroupChatViewModel::storedRoleId(const QString &uid) const
{
    return group_.roles ? group_.roles->value(uid) : QString();
}

void GroupChatViewModel::sendMessage() { }

void GroupChatViewModel::deleteMessage(const QString &id)
{
    Q_UNUSED(id);
}

void GroupChatViewModel::summarize(const QString &model, const QString &apiKey)
{
    Q_UNUSED(model);
    Q_UNUSED(apiKey);
}

void GroupChatViewModel::summarizeWithStoredKey(const QString &model)
{
    Q_UNUSED(model);
}

void GroupChatViewModel::checkAutoSummary(const QString &mode, const QString &model)
{
    Q_UNUSED(mode);
    Q_UNUSED(model);
}

void GroupChatViewModel::classBegin() { }

void GroupChatViewModel::componentComplete() { }

} // namespace quorvina::groups
