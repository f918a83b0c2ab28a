#pragma once

#include "chat/MessageListModel.h"
#include "model/AppUser.h"
#include "platform/cloud/ListenerRegistration.h"
#include "platform/cloud/References.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QVariantMap>

namespace quorvina {

class AppServices;

namespace chat {

// One open one-to-one conversation: its live messages, the input, sending and deleting, and
// the AI summary the screen's alert shows. Main thread only. Made from C++ with the friend's
// user document, or from QML with `friendUser` set at creation (the listener opens once the
// object is complete). Releasing it removes the listener; no late delivery or summary reaches
// a released view model. A send outlives it: the write completes even when the screen has gone.
class PrivateChatViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The friend's stored user document fields (at least "uid"; "username", "avatar",
    // "userDecoration" are shown). Set once, at creation.
    Q_PROPERTY(QVariantMap friendUser READ friendUser WRITE setFriendUser NOTIFY friendUserChanged)
    Q_PROPERTY(QString friendUid READ friendUid NOTIFY friendUserChanged)
    Q_PROPERTY(QString friendUsername READ friendUsername NOTIFY friendUserChanged)
    Q_PROPERTY(QString friendAvatar READ friendAvatar NOTIFY friendUserChanged)
    Q_PROPERTY(QString friendDecoration READ friendDecoration NOTIFY friendUserChanged)
    Q_PROPERTY(QString currentUid READ currentUid CONSTANT)
    // Named in full: QML tooling finds a property's type only by its qualified name.
    Q_PROPERTY(quorvina::chat::MessageListModel *messages READ messages CONSTANT)
    Q_PROPERTY(QString messageText READ messageText WRITE setMessageText NOTIFY messageTextChanged)
    // Whether the input holds something to send (not only spaces and tabs).
    Q_PROPERTY(bool canSend READ canSend NOTIFY messageTextChanged)
    Q_PROPERTY(QString summaryResult READ summaryResult NOTIFY summaryResultChanged)
    // Why the last send failed, as the server said it; empty after a send that went through.
    Q_PROPERTY(QString sendError READ sendError NOTIFY sendErrorChanged)

public:
    // Over AppServices::current(), as QML makes it.
    explicit PrivateChatViewModel(QObject *parent = nullptr);
    // Opens the listener at once.
    PrivateChatViewModel(
        AppServices &services, const model::AppUser &friendUser, QObject *parent = nullptr);
    ~PrivateChatViewModel() override;

    QVariantMap friendUser() const;
    void setFriendUser(const QVariantMap &fields);
    const model::AppUser &friendDocument() const;
    QString friendUid() const;
    QString friendUsername() const;
    QString friendAvatar() const;
    QString friendDecoration() const;
    QString currentUid() const;
    MessageListModel *messages();
    QString messageText() const;
    void setMessageText(const QString &text);
    bool canSend() const;
    QString summaryResult() const;
    QString sendError() const;

    Q_INVOKABLE QString chatRoomId() const;
    Q_INVOKABLE void sendMessage();
    Q_INVOKABLE void deleteMessage(const QString &id);
    // Summarises the last messages with `model` and `apiKey`.
    void summarize(const QString &model, const QString &apiKey);
    // The same with the key the secure store holds at this moment. The immediate text
    // (thinking, or not enough messages) is set before this returns.
    Q_INVOKABLE void summarizeWithStoredKey(const QString &model);
    // Applies the automatic summary rule; when it fires, starts the summary with the stored
    // key and emits autoSummaryStarted().
    Q_INVOKABLE void autoSummarizeIfNeeded(const QString &mode, const QString &model);

    void classBegin() override;
    void componentComplete() override;

signals:
    void friendUserChanged();
    void messageTextChanged();
    void summaryResultChanged();
    void sendErrorChanged();
    void autoSummaryStarted();

private:
    void listenForMessages();
    // The transcript lines, after setting the text the alert shows until the answer (or the
    // one saying there is nothing to summarise, with no lines).
    QStringList beginSummary();
    void startSummary(const QStringList &lines, const QString &model, const QString &apiKey);
    void setSummaryResult(const QString &text);
    void setSendError(const QString &text);
    bool hasParticipants() const;
    cloud::CollectionReference messagesCollection() const;

    QPointer<AppServices> services_;
    QVariantMap friendFields_;
    model::AppUser friend_;
    QString currentUid_;
    MessageListModel messages_;
    QString messageText_;
    QString summaryResult_;
    QString sendError_;
    bool hasAutoSummarized_ = false;
    bool listening_ = false;
    cloud::ListenerRegistration listener_;
};

} // namespace chat
} // namespace quorvina
