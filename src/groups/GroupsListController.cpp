#include "groups/GroupsListController.h"

#include "app/AppServices.h"

namespace quorvina::groups {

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
    for (const model::GroupChannel &group : groups_.groups()) {
        if (group.id == id)
            return group;
    }
    return std::nullopt;
}

void GroupsListController::fetchGroups() { }

bool GroupsListController::createGroup(const QString &name)
{
    Q_UNUSED(name);
    return false;
}

void GroupsListController::joinGroup(const QString &text)
{
    Q_UNUSED(text);
}

} // namespace quorvina::groups
