#include "friends/DirectMessagesController.h"

#include "app/AppServices.h"

namespace quorvina::friends {

DirectMessagesController::DirectMessagesController(QObject *parent)
    : QObject(parent), services_(AppServices::current())
{ }

DirectMessagesController::DirectMessagesController(AppServices &services, QObject *parent)
    : QObject(parent), services_(&services)
{ }

DirectMessagesController::~DirectMessagesController() = default;

QString DirectMessagesController::currentUid() const
{
    return currentUid_;
}
UserListModel *DirectMessagesController::friends()
{
    return &friends_;
}
UserListModel *DirectMessagesController::friendRequests()
{
    return &friendRequests_;
}
bool DirectMessagesController::listening() const
{
    return listening_;
}
void DirectMessagesController::listenToCurrentUser() { }
void DirectMessagesController::deleteChatHistory(const QList<int> &) { }
void DirectMessagesController::acceptFriendRequest(const QString &) { }
void DirectMessagesController::removeFriend(const QList<int> &) { }

} // namespace quorvina::friends
