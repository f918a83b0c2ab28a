/*
 * Backs one private conversation screen. The messages collection under privateChats, named by
 * chatRoomId from the two uids, feeds messages_ through a snapshot listener, sendMessage and
 * deleteMessage write to it, and the summary calls fill summaryResult. The friend comes either
 * from the C++ constructor, which listens at once, or from QML's friendUser, after which
 * componentComplete listens. listening_ marks that point: from then on the friend cannot change
 * and no second listener opens. Asynchronous callbacks check a QPointer before touching the view
 * model.
 */
#include "chat/PrivateChatViewModel.h"

#include "ai/AIHelper.h"
#include "app/AppServices.h"
#include "chat/ChatRules.h"
#include "model/StoredDocuments.h"
#include "model/Trimming.h"

#include <QDateTime>

namespace quorvina::chat {

namespace {

QString optionalText(const std::optional<QString> &text)
{
    // An absent field reads as an empty QString.
    return text.value_or(QString());
}

} // namespace

// No listener yet: QML sets friendUser first, and componentComplete opens it.
PrivateChatViewModel::PrivateChatViewModel(QObject *parent)
    : QObject(parent), services_(AppServices::current()),
      currentUid_(AppServices::signedInUid(services_)), messages_(this)
{ }

PrivateChatViewModel::PrivateChatViewModel(
    AppServices &services, const model::AppUser &friendUser, QObject *parent)
    : QObject(parent), services_(&services), friend_(friendUser),
      currentUid_(AppServices::signedInUid(&services)), messages_(this)
{
    // Kept so that friendUser reads back the fields of the document this view model was made with.
    friendFields_ = {
        {QStringLiteral("uid"), friend_.uid},
        {QStringLiteral("username"), friend_.username},
        {QStringLiteral("avatar"), optionalText(friend_.avatar)},
        {QStringLiteral("userDecoration"), optionalText(friend_.userDecoration)},
    };
    // This sets listening_, so setFriendUser and componentComplete have nothing left to do.
    listenForMessages();
}

PrivateChatViewModel::~PrivateChatViewModel()
{
    // Ends the listener together with the view model.
    listener_.remove();
}

QVariantMap PrivateChatViewModel::friendUser() const
{
    return friendFields_;
}

void PrivateChatViewModel::setFriendUser(const QVariantMap &fields)
{
    // The friend is fixed once the conversation is open.
    if (listening_ || fields == friendFields_)
        return;
    // The map is stored as given, extra keys included, so friendUser returns it unchanged; the
    // equality check above keeps an identical assignment from emitting.
    friendFields_ = fields;
    model::AppUser user;
    user.uid = fields.value(QStringLiteral("uid")).toString();
    user.id = user.uid;
    user.username = fields.value(QStringLiteral("username")).toString();
    // An absent key leaves the optional field unset rather than empty.
    if (fields.contains(QStringLiteral("avatar")))
        user.avatar = fields.value(QStringLiteral("avatar")).toString();
    if (fields.contains(QStringLiteral("userDecoration")))
        user.userDecoration = fields.value(QStringLiteral("userDecoration")).toString();
    friend_ = user;
    emit friendUserChanged();
}

const model::AppUser &PrivateChatViewModel::friendDocument() const
{
    return friend_;
}

QString PrivateChatViewModel::friendUid() const
{
    return friend_.uid;
}

QString PrivateChatViewModel::friendUsername() const
{
    return friend_.username;
}

QString PrivateChatViewModel::friendAvatar() const
{
    return optionalText(friend_.avatar);
}

QString PrivateChatViewModel::friendDecoration() const
{
    return optionalText(friend_.userDecoration);
}

QString PrivateChatViewModel::currentUid() const
{
    return currentUid_;
}

MessageListModel *PrivateChatViewModel::messages()
{
    return &messages_;
}

QString PrivateChatViewModel::messageText() const
{
    return messageText_;
}

void PrivateChatViewModel::setMessageText(const QString &text)
{
    if (text == messageText_)
        return;
    messageText_ = text;
    emit messageTextChanged();
}

bool PrivateChatViewModel::canSend() const
{
    // Example: "  \t " trims to nothing and gives false, while " hi " gives true.
    return !trimHorizontalSpace(messageText_).isEmpty();
}

QString PrivateChatViewModel::summaryResult() const
{
    return summaryResult_;
}

QString PrivateChatViewModel::sendError() const
{
    return sendError_;
}

QString PrivateChatViewModel::chatRoomId() const
{
    return chat::chatRoomId(currentUid_, friend_.uid);
}

bool PrivateChatViewModel::hasParticipants() const
{
    // Without both uids the chat id would name someone else's conversation, or none.
    return services_ && !currentUid_.isEmpty() && !friend_.uid.isEmpty();
}

cloud::CollectionReference PrivateChatViewModel::messagesCollection() const
{
    return services_->db()
        .collection(model::collections::privateChats)
        .document(chatRoomId())
        .collection(model::collections::messages);
}

void PrivateChatViewModel::listenForMessages()
{
    // Set even when a uid is missing, so a view model without participants never retries and its
    // friend stays fixed.
    listening_ = true;
    if (!hasParticipants())
        return;
    QPointer<PrivateChatViewModel> self(this);
    // Ordered by the messages' timestamp field.
    listener_
        = messagesCollection()
              .orderBy(model::Message::key(model::Message::CodingKeys::timestamp))
              .addSnapshotListener(this, [self](const cloud::Result<cloud::QuerySnapshot> &r) {
                  // An error keeps what is shown; the listener says nothing more.
                  if (self && r.ok())
                      self->messages_.apply(*r);
              });
}

void PrivateChatViewModel::sendMessage()
{
    // The untrimmed input is kept so that exactly what was typed can be put back if the write
    // fails.
    const QString typed = messageText_;
    const QString text = trimHorizontalSpace(typed).toString();
    if (text.isEmpty() || !hasParticipants())
        return;
    // A new attempt clears the previous failure before the write.
    setSendError({});
    model::Message message;
    message.chatRoomId = chatRoomId();
    message.text = text;
    message.senderId = currentUid_;
    message.timestamp = QDateTime::currentDateTimeUtc();
    // The input empties on a later turn of the event loop, after this call has returned.
    QMetaObject::invokeMethod(
        this, [this] { setMessageText({}); }, Qt::QueuedConnection);
    // The write outlives the screen, so it completes on the services, not on this object.
    QPointer<PrivateChatViewModel> self(this);
    // The callback runs with the services as its context, and only its work on this object depends
    // on self.
    messagesCollection().add(message.encode(), services_, [self, typed](const cloud::Error &error) {
        if (error.ok() || !self)
            return;
        // The text is put back only if the input is still empty, so anything typed since is kept.
        if (self->messageText_.isEmpty())
            self->setMessageText(typed);
        self->setSendError(error.description);
    });
}

void PrivateChatViewModel::deleteMessage(const QString &id)
{
    if (!hasParticipants())
        return;
    // No completion is handled, so nothing reports a failed delete.
    messagesCollection().document(id).remove(nullptr);
}

QStringList PrivateChatViewModel::beginSummary()
{
    // Every other sender is labelled with the friend's username, and the signed-in user with "Me".
    const QStringList lines
        = summaryLines(messages_.messages(), currentUid_, tr("Me"), friend_.username);
    // With no lines, the notice is set and an empty list is returned, so both callers stop before
    // any request.
    setSummaryResult(lines.isEmpty() ? tr("Not enough messages to summarize.")
                                     : QStringLiteral("\U0001F916 ") + tr("Thinking..."));
    return lines;
}

void PrivateChatViewModel::summarize(const QString &model, const QString &apiKey)
{
    // With no lines, only the notice is set and nothing is sent.
    if (const QStringList lines = beginSummary(); !lines.isEmpty())
        startSummary(lines, model, apiKey);
}

void PrivateChatViewModel::summarizeWithStoredKey(const QString &model)
{
    const QStringList lines = beginSummary();
    if (lines.isEmpty())
        return;
    // Without services, the thinking text is replaced at once by the failure text.
    if (!services_) {
        setSummaryResult(tr("Summarize failed. Check your API Key."));
        return;
    }
    QPointer<PrivateChatViewModel> self(this);
    // The key is looked up for the signed-in uid and read asynchronously, with this object as the
    // callback's context.
    services_->secureStore().read(SecureStore::aiApiKeyFor(currentUid_), this,
        [self, lines, model](const SecureStoreResult &key) {
            if (!self)
                return;
            // A failed read shows the same text as a rejected key.
            if (!key.ok()) {
                self->setSummaryResult(tr("Summarize failed. Check your API Key."));
                return;
            }
            self->startSummary(lines, model, key.text);
        });
}

void PrivateChatViewModel::startSummary(
    const QStringList &lines, const QString &model, const QString &apiKey)
{
    // Each request sets the text when it ends, so the last to finish wins; none outlives this.
    QPointer<PrivateChatViewModel> self(this);
    ai::AIHelper::summarize(lines, model, apiKey, this, [self](const ai::SummaryResult &result) {
        if (!self)
            return;
        self->setSummaryResult(
            result.ok() ? result.text : tr("Summarize failed. Check your API Key."));
    });
}

void PrivateChatViewModel::autoSummarizeIfNeeded(const QString &mode, const QString &model)
{
    // hasAutoSummarized_ is set below and never cleared in this object, so it tells the rule
    // whether an automatic summary has already started.
    if (!shouldAutoSummarize(messages_.messages(), mode, hasAutoSummarized_))
        return;
    // Set first, so a handler of the signal that asks again does not start a second one.
    hasAutoSummarized_ = true;
    summarizeWithStoredKey(model);
    // Emitted after the summary has started, so a handler already sees the immediate text; it is
    // emitted even when the key read later fails.
    emit autoSummaryStarted();
}

void PrivateChatViewModel::setSummaryResult(const QString &text)
{
    // The same text emits nothing, so a second summary that starts while the thinking text shows
    // changes no binding.
    if (text == summaryResult_)
        return;
    summaryResult_ = text;
    emit summaryResultChanged();
}

void PrivateChatViewModel::setSendError(const QString &text)
{
    if (text == sendError_)
        return;
    sendError_ = text;
    emit sendErrorChanged();
}

// Nothing is needed before QML sets the properties.
void PrivateChatViewModel::classBegin() { }

void PrivateChatViewModel::componentComplete()
{
    // The friend set at creation is in place by now, and a view model made in C++ is already
    // listening.
    if (!listening_)
        listenForMessages();
}

} // namespace quorvina::chat
