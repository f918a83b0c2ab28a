/*
 * Keeps the Direct Messages tab's two user lists in step with the signed-in user's own document.
 * The listener hands each snapshot to deliver, which reads the friends and friendRequests uid
 * arrays, and fetchUsers then queries the users collection for each list. Each fetch raises that
 * list's delivery number, and its result lands only if that number is still the latest, optionally
 * after passing through the test hold. The friendship and history writes run with the services as
 * context and take no completion handler.
 */
#include "friends/DirectMessagesController.h"

#include "app/AppServices.h"
#include "chat/ChatRules.h"
#include "model/StoredDocuments.h"

#include <algorithm>

namespace quorvina::friends {

namespace {

using Key = model::AppUser::CodingKeys;

// A key of the user's own document as uids: anything but an array of strings is none.
QStringList uidList(const cloud::DocumentSnapshot &snapshot, Key key)
{
    // Example: ["a", "b"] gives both uids, while a missing key or a non-array value gives none.
    const auto array = snapshot.value(model::AppUser::key(key)).toArray();
    if (!array)
        return {};
    QStringList uids;
    uids.reserve(array->size());
    for (const cloud::Value &value : *array) {
        const auto uid = value.toString();
        // One non-string element empties the whole result: ["a", 3] gives no uids, not ["a"].
        if (!uid)
            return {};
        uids.append(*uid);
    }
    return uids;
}

cloud::ValueList oneUid(const QString &uid)
{
    // arrayUnion and arrayRemove take a list, so a single uid is wrapped in one.
    return {cloud::Value(uid)};
}

// The rows of `model` named by `rows`, each once, in ascending order; others are skipped.
QList<model::AppUser> usersAtRows(const UserListModel &model, QList<int> rows)
{
    // `rows` is a copy, so sorting leaves the caller's list alone. Example: rows {3, 1, 3, -1}
    // over three users select only row 1.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QList<model::AppUser> users;
    for (const int row : rows) {
        if (row >= 0 && row < model.users().size())
            users.append(model.users()[row]);
    }
    return users;
}

} // namespace

// The uid is read once here, and a later sign-in does not change it.
DirectMessagesController::DirectMessagesController(QObject *parent)
    : QObject(parent), services_(AppServices::current()),
      currentUid_(AppServices::signedInUid(services_))
{ }

DirectMessagesController::DirectMessagesController(AppServices &services, QObject *parent)
    : QObject(parent), services_(&services), currentUid_(AppServices::signedInUid(&services))
{ }

DirectMessagesController::~DirectMessagesController()
{
    // Ends the listener together with the controller.
    listener_.remove();
}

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

void DirectMessagesController::setResultHold(ResultHold hold)
{
    // Applies to results that arrive from now on; an empty hold makes results apply at once.
    hold_ = std::move(hold);
}

UserListModel &DirectMessagesController::model(List list)
{
    return list == List::friends ? friends_ : friendRequests_;
}

quint64 &DirectMessagesController::delivery(List list)
{
    // Returns a reference, so fetchUsers can raise the counter in place.
    return list == List::friends ? friendsDelivery_ : requestsDelivery_;
}

void DirectMessagesController::listenToCurrentUser()
{
    // Without this guard, a second call would replace listener_ and open another listener.
    if (currentUid_.isEmpty() || !services_ || listening_)
        return;
    QPointer<DirectMessagesController> self(this);
    listener_ = services_->db()
                    .collection(model::collections::users)
                    .document(currentUid_)
                    .addSnapshotListener(
                        this, [self](const cloud::Result<cloud::DocumentSnapshot> &result) {
                            if (self)
                                self->deliver(result);
                        });
    listening_ = true;
    emit listeningChanged();
}

void DirectMessagesController::deliver(const cloud::Result<cloud::DocumentSnapshot> &result)
{
    // An error or a missing document keeps both lists as they are.
    if (!result.ok() || !result->exists())
        return;
    const QStringList friendUids = uidList(*result, Key::friends);
    const QStringList requesterUids = uidList(*result, Key::friendRequests);
    // Both lists are re-read at every delivery, even when only one array changed, and each raises
    // its own number.
    fetchUsers(List::friends, friendUids);
    fetchUsers(List::friendRequests, requesterUids);
}

void DirectMessagesController::fetchUsers(List list, const QStringList &uids)
{
    // Queries of successive deliveries overlap; only the latest one's result may land.
    const quint64 number = ++delivery(list);
    // The number rises before the empty case, so an empty list also voids an older query still in
    // flight. Example: delivery 1 queries friends a and b; delivery 2 names no friends, empties
    // the list and sets the number to 2; delivery 1's answer, carrying 1, is then dropped.
    if (uids.isEmpty()) {
        model(list).setUsers({});
        return;
    }
    cloud::ValueList values;
    values.reserve(uids.size());
    for (const QString &uid : uids)
        values.append(uid);
    QPointer<DirectMessagesController> self(this);
    // All uids of the list go into one query on the uid field.
    services_->db()
        .collection(model::collections::users)
        .whereIn(model::AppUser::key(Key::uid), values)
        .get(this, [self, list, number](const cloud::Result<cloud::QuerySnapshot> &result) {
            if (!self)
                return;
            // A failed query empties its list until the next delivery.
            const QList<model::AppUser> users = result.ok()
                ? model::decodeEach<model::AppUser>(result->documents())
                : QList<model::AppUser>();
            // The check runs when apply runs rather than when the result arrived, so a hold that
            // delays it still drops a stale result.
            auto apply = [self, list, number, users] {
                if (self && number == self->delivery(list))
                    self->model(list).setUsers(users);
            };
            if (self->hold_)
                self->hold_(list, std::move(apply));
            else
                apply();
        });
}

void DirectMessagesController::deleteChatHistory(const QList<int> &rows)
{
    // Without a signed-in uid, no chat id could be formed.
    if (currentUid_.isEmpty() || !services_)
        return;
    // Each selected friend is handled once, in row order, and rows past the list are ignored.
    for (const model::AppUser &friendUser : usersAtRows(friends_, rows)) {
        const QString chatId = chat::chatRoomId(currentUid_, friendUser.uid);
        // Belongs to the services, so the deletes happen even when the tab has gone.
        services_->db()
            .collection(model::collections::privateChats)
            .document(chatId)
            .collection(model::collections::messages)
            .get(services_, [](const cloud::Result<cloud::QuerySnapshot> &result) {
                // A failed read deletes nothing, and nothing reports it.
                if (!result.ok())
                    return;
                // Each message is deleted on its own, with no completion handled.
                for (const cloud::DocumentSnapshot &message : result->documents())
                    message.reference().remove(nullptr);
            });
    }
}

void DirectMessagesController::acceptFriendRequest(const QString &requesterUid)
{
    if (currentUid_.isEmpty() || !services_)
        return;
    const cloud::CollectionReference users = services_->db().collection(model::collections::users);
    cloud::WriteBatch batch = services_->db().batch();
    // In the user's own document, the requester leaves the requests and joins the friends;
    // arrayUnion adds no duplicate if the uid is already there.
    batch.update(users.document(currentUid_),
        cloud::ValueMap {
            {model::AppUser::key(Key::friendRequests),
                cloud::FieldValue::arrayRemove(oneUid(requesterUid))},
            {model::AppUser::key(Key::friends),
                cloud::FieldValue::arrayUnion(oneUid(requesterUid))},
        });
    // The requester's document gains the signed-in uid, in the same batch as the two changes
    // above.
    batch.update(users.document(requesterUid),
        cloud::ValueMap {{model::AppUser::key(Key::friends),
            cloud::FieldValue::arrayUnion(oneUid(currentUid_))}});
    // Committed with the services as context and no completion handling.
    batch.commit(services_);
}

void DirectMessagesController::removeFriend(const QList<int> &rows)
{
    if (currentUid_.isEmpty() || !services_)
        return;
    const cloud::CollectionReference users = services_->db().collection(model::collections::users);
    cloud::WriteBatch batch = services_->db().batch();
    for (const model::AppUser &friendUser : usersAtRows(friends_, rows)) {
        // Each friend takes two updates: the friend leaves this user's list, and this user leaves
        // the friend's.
        batch.update(users.document(currentUid_),
            cloud::ValueMap {{model::AppUser::key(Key::friends),
                cloud::FieldValue::arrayRemove(oneUid(friendUser.uid))}});
        batch.update(users.document(friendUser.uid),
            cloud::ValueMap {{model::AppUser::key(Key::friends),
                cloud::FieldValue::arrayRemove(oneUid(currentUid_))}});
    }
    // With no valid rows the batch is empty, and it is then not committed.
    if (!batch.isEmpty())
        batch.commit(services_);
}

} // namespace quorvina::friends
