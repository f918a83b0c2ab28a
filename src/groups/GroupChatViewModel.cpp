/*
 * Drives one open group conversation. A live listener on the group's messages, ordered by
 * timestamp, feeds messages_, and each delivery starts reads of the sender profiles not yet in
 * userCache_. A view model made in C++ opens the listener in its constructor; one made from QML
 * waits for componentComplete, after source and groupId are set, and listening_ then freezes both.
 * While a source is set, followSource swaps in the tab's newer copy of the same group, and role
 * checks read that copy. Sending clears the input through a queued call and puts the typed text
 * back on failure. Summaries go through beginSummary, an optional secure-store key read and
 * AIHelper, with every callback guarded by QPointer.
 */
#include "groups/GroupChatViewModel.h"

#include "ai/AIHelper.h"
#include "app/AppServices.h"
#include "chat/ChatRules.h"
#include "groups/GroupRoles.h"
#include "groups/GroupsListController.h"
#include "model/StoredDocuments.h"
#include "model/Trimming.h"

#include <QDateTime>
#include <QSet>

namespace quorvina::groups {

namespace {

// Shown as they stand in every language; only the senders' labels are translated.
const QString kThinking = QStringLiteral("\U0001F916 Thinking...");
// Shown when beginSummary finds no transcript lines, in place of the thinking text.
const QString kNothingToSummarize = QStringLiteral("Not enough messages to summarize.");
// Shown for every summary failure: no services, an unreadable key, or a failed AI request.
const QString kSummaryFailed = QStringLiteral("Summarize failed. Check your API Key.");

} // namespace

GroupChatViewModel::GroupChatViewModel(QObject *parent)
    : QObject(parent), services_(AppServices::current()),
      currentUid_(AppServices::signedInUid(services_)), messages_(this)
{ }

GroupChatViewModel::GroupChatViewModel(
    AppServices &services, const model::GroupChannel &group, QObject *parent)
    : QObject(parent), services_(&services), group_(group),
      currentUid_(AppServices::signedInUid(&services)), messages_(this)
{
    // This sets listening_, so later setSource and setGroupId calls are ignored.
    listenForMessages();
}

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
    // Frozen once listening, because componentComplete makes the groupsDelivered connection only
    // once.
    if (listening_ || source == source_)
        return;
    source_ = source;
    emit sourceChanged();
}

void GroupChatViewModel::setGroup(const model::GroupChannel &group)
{
    // An equal copy emits nothing, so repeated tab deliveries do not re-run bindings.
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
    // The listener is bound to the id it opened with, so the id is frozen once listenForMessages
    // has run.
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
    // Nobody signed in may delete nothing of others, whatever an empty operatorId says.
    return !currentUid_.isEmpty() && roleFor(group_, currentUid_).canDeleteMessages;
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
    // This uses the same trim as sendMessage, so canSend is true exactly when sendMessage would
    // have text to send.
    return !trimHorizontalSpace(messageText_).isEmpty();
}

QVariantMap GroupChatViewModel::userCache() const
{
    using Key = model::AppUser::CodingKeys;
    QVariantMap cache;
    // Each cached user is flattened to four fields; a missing avatar or decoration becomes an
    // empty string.
    for (auto it = userCache_.cbegin(); it != userCache_.cend(); ++it) {
        const model::AppUser &user = it.value();
        cache.insert(it.key(),
            QVariantMap {
                {model::AppUser::key(Key::uid), user.uid},
                {model::AppUser::key(Key::username), user.username},
                {model::AppUser::key(Key::avatar), user.avatar.value_or(QString())},
                {model::AppUser::key(Key::userDecoration), user.userDecoration.value_or(QString())},
            });
    }
    return cache;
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
    // A uid absent from roles, or a group with no roles map, gives an empty string.
    return group_.roles ? group_.roles->value(uid) : QString();
}

bool GroupChatViewModel::canWrite() const
{
    // Without a uid nobody is a member; without an id there is no conversation.
    return services_ && !currentUid_.isEmpty() && !groupId().isEmpty();
}

cloud::CollectionReference GroupChatViewModel::messagesCollection() const
{
    // Builds groups/<groupId>/messages; callers check canWrite first, so services_ is set and the
    // id is not empty.
    return services_->db()
        .collection(model::collections::groups)
        .document(groupId())
        .collection(model::collections::messages);
}

void GroupChatViewModel::listenForMessages()
{
    // Set before the check, so that even when nothing can be listened to, source and id stay
    // frozen and componentComplete does not try again.
    listening_ = true;
    if (!canWrite())
        return;
    QPointer<GroupChatViewModel> self(this);
    listener_
        = messagesCollection()
              .orderBy(model::Message::key(model::Message::CodingKeys::timestamp))
              .addSnapshotListener(this, [self](const cloud::Result<cloud::QuerySnapshot> &r) {
                  // An error keeps what is shown; the listener says nothing more.
                  if (!self || !r.ok())
                      return;
                  // Each snapshot is applied whole, then profiles are fetched for any sender still
                  // unknown.
                  self->messages_.apply(*r);
                  self->fetchSenders();
              });
}

void GroupChatViewModel::fetchSenders()
{
    if (!services_)
        return;
    // A set, so a sender with many messages costs one read per pass.
    QSet<QString> senders;
    for (const model::Message &message : messages_.messages())
        senders.insert(message.senderId);
    // No guard for reads in flight: a profile not back yet is asked for again.
    QPointer<GroupChatViewModel> self(this);
    for (const QString &uid : std::as_const(senders)) {
        if (userCache_.contains(uid))
            continue;
        services_->db()
            .collection(model::collections::users)
            .document(uid)
            .get(this, [self, uid](const cloud::Result<cloud::DocumentSnapshot> &r) {
                if (!self || !r.ok())
                    return;
                if (auto user = model::AppUser::decode(*r)) {
                    // Only profiles that decode are cached; a failed read leaves the uid absent,
                    // so the next delivery asks again.
                    self->userCache_.insert(uid, *user);
                    emit self->userCacheChanged();
                }
            });
    }
}

void GroupChatViewModel::followSource()
{
    if (!source_)
        return;
    // A group the tab no longer lists yields nothing, and group_ keeps its last form.
    if (auto group = source_->groupById(groupId()))
        setGroup(*group);
}

void GroupChatViewModel::sendMessage()
{
    // The untrimmed text is kept so that a failed send can restore exactly what was typed.
    const QString typed = messageText_;
    const QString text = trimHorizontalSpace(typed).toString();
    if (text.isEmpty() || !canWrite())
        return;
    model::Message message;
    message.chatRoomId = groupId();
    message.text = text;
    message.senderId = currentUid_;
    message.timestamp = QDateTime::currentDateTimeUtc();
    // The clear is queued, so the field empties after the handler that called sendMessage has
    // returned.
    QMetaObject::invokeMethod(
        this, [this] { setMessageText({}); }, Qt::QueuedConnection);
    // The write outlives the screen, so it completes on the services, not on this object.
    QPointer<GroupChatViewModel> self(this);
    messagesCollection().add(message.encode(), services_, [self, typed](const cloud::Error &error) {
        if (error.ok() || !self)
            return;
        // The typed text comes back only if the field is still empty, so nothing written since
        // then is overwritten.
        if (self->messageText_.isEmpty())
            self->setMessageText(typed);
        self->setError(error.description);
    });
}

void GroupChatViewModel::deleteMessage(const QString &id)
{
    // The server decides who may; a refusal leaves the message where it is.
    if (!canWrite())
        return;
    // No completion callback: the listener shows the removal, and a refusal changes nothing.
    messagesCollection().document(id).remove(nullptr);
}

QStringList GroupChatViewModel::beginSummary()
{
    // Senders not yet cached are labelled Member, and the current user Me.
    const QString member = tr("Member");
    const QStringList lines = chat::summaryLines(
        messages_.messages(), currentUid_, tr("Me"), [this, &member](const QString &uid) {
            const auto it = userCache_.constFind(uid);
            return it == userCache_.cend() ? member : it->username;
        });
    // For example, no summarisable messages give no lines and the alert shows kNothingToSummarize;
    // otherwise it shows kThinking until the answer replaces it.
    setSummaryResult(lines.isEmpty() ? kNothingToSummarize : kThinking);
    return lines;
}

void GroupChatViewModel::summarize(const QString &model, const QString &apiKey)
{
    // Nothing is sent when there are no lines.
    if (const QStringList lines = beginSummary(); !lines.isEmpty())
        startSummary(lines, model, apiKey);
}

void GroupChatViewModel::summarizeWithStoredKey(const QString &model)
{
    const QStringList lines = beginSummary();
    if (lines.isEmpty())
        return;
    // beginSummary has already shown kThinking, so each exit below must replace it with an answer
    // or the failure text.
    if (!services_) {
        setSummaryResult(kSummaryFailed);
        return;
    }
    QPointer<GroupChatViewModel> self(this);
    services_->secureStore().read(SecureStore::aiApiKeyFor(currentUid_), this,
        [self, lines, model](const SecureStoreResult &key) {
            if (!self)
                return;
            if (!key.ok()) {
                self->setSummaryResult(kSummaryFailed);
                return;
            }
            // The key is passed to this one request and never kept on the view model.
            self->startSummary(lines, model, key.text);
        });
}

void GroupChatViewModel::startSummary(
    const QStringList &lines, const QString &model, const QString &apiKey)
{
    // Each request sets the text when it ends, so the last to finish wins; none outlives this.
    QPointer<GroupChatViewModel> self(this);
    // Requests are neither numbered nor cancelled, so two overlapping summaries both write their
    // results in the order they complete.
    ai::AIHelper::summarize(lines, model, apiKey, this, [self](const ai::SummaryResult &result) {
        if (!self)
            return;
        self->setSummaryResult(result.ok() ? result.text : kSummaryFailed);
    });
}

void GroupChatViewModel::checkAutoSummary(const QString &mode, const QString &model)
{
    if (!chat::shouldAutoSummarize(messages_.messages(), mode, hasAutoSummarized_))
        return;
    // Set first, so a handler of the signal that asks again does not start a second one.
    hasAutoSummarized_ = true;
    summarizeWithStoredKey(model);
    // Emitted even when the summary had no lines or later fails, because beginSummary has already
    // set the text the alert shows.
    emit autoSummaryStarted();
}

void GroupChatViewModel::setSummaryResult(const QString &text)
{
    if (text == summaryResult_)
        return;
    summaryResult_ = text;
    emit summaryResultChanged();
}

void GroupChatViewModel::setError(const QString &text)
{
    // Emitted also when the alert is still open, so a second failure's text shows.
    errorMessage_ = text;
    // Set directly rather than through setShowError, which would not emit when the flag is already
    // true.
    showError_ = true;
    emit showErrorChanged();
}

void GroupChatViewModel::classBegin() { }

void GroupChatViewModel::componentComplete()
{
    // A view model made in C++ has already opened its listener.
    if (listening_)
        return;
    if (source_) {
        // Takes the tab's current copy before listening, so the first role check uses the freshest
        // group.
        followSource();
        // Each later tab delivery re-syncs group_; the connection ends when either object is
        // destroyed.
        connect(source_, &GroupsListController::groupsDelivered, this,
            &GroupChatViewModel::followSource);
    }
    listenForMessages();
}

} // namespace quorvina::groups
