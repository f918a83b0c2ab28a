#pragma once

#include "chat/MessageListModel.h"
#include "model/AppUser.h"
#include "model/GroupChannel.h"
#include "platform/cloud/ListenerRegistration.h"
#include "platform/cloud/References.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QVariantMap>

Q_MOC_INCLUDE("groups/GroupsListController.h")

namespace quorvina {

class AppServices;

namespace groups {

class GroupsListController;

// One open group conversation: its live messages, the senders' profiles read so far, the
// input, sending and deleting, and the AI summary the screen's alert shows. Main thread only.
// Made from C++ with the group, or from QML with `source` and `groupId` set at creation (the
// listener opens once the object is complete). The group follows the Groups tab's listener
// while the chat is open (a changed role shows at once); its id never changes, and a group the
// tab no longer lists keeps its last form. Releasing it removes
// the listener; no late delivery, profile or summary reaches a released view model. Sends and
// deletes outlive it.
class GroupChatViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The tab whose list the group is taken from and followed in. Set once, at creation.
    Q_PROPERTY(quorvina::groups::GroupsListController *source READ source WRITE setSource NOTIFY
            sourceChanged)
    Q_PROPERTY(QString groupId READ groupId WRITE setGroupId NOTIFY groupChanged)
    Q_PROPERTY(QString groupName READ groupName NOTIFY groupChanged)
    Q_PROPERTY(QString currentUid READ currentUid CONSTANT)
    // Whether the signed-in user's resolved role may delete other members' messages.
    Q_PROPERTY(bool canDeleteAnyMessage READ canDeleteAnyMessage NOTIFY groupChanged)
    Q_PROPERTY(quorvina::chat::MessageListModel *messages READ messages CONSTANT)
    Q_PROPERTY(QString messageText READ messageText WRITE setMessageText NOTIFY messageTextChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY messageTextChanged)
    // uid -> {"uid", "username", "avatar", "userDecoration"} of each sender read so far.
    Q_PROPERTY(QVariantMap userCache READ userCache NOTIFY userCacheChanged)
    Q_PROPERTY(QString summaryResult READ summaryResult NOTIFY summaryResultChanged)
    Q_PROPERTY(bool showError READ showError WRITE setShowError NOTIFY showErrorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY showErrorChanged)

public:
    // Over AppServices::current(), as QML makes it.
    explicit GroupChatViewModel(QObject *parent = nullptr);
    // Opens the listener at once.
    GroupChatViewModel(
        AppServices &services, const model::GroupChannel &group, QObject *parent = nullptr);
    ~GroupChatViewModel() override;

    GroupsListController *source() const;
    void setSource(GroupsListController *source);
    // A newer form of the same group; one with another id is ignored.
    void setGroup(const model::GroupChannel &group);
    const model::GroupChannel &group() const;
    QString groupId() const;
    void setGroupId(const QString &id);
    QString groupName() const;
    QString currentUid() const;
    bool canDeleteAnyMessage() const;
    chat::MessageListModel *messages();
    QString messageText() const;
    void setMessageText(const QString &text);
    bool canSend() const;
    QVariantMap userCache() const;
    const QHash<QString, model::AppUser> &cachedUsers() const;
    QString summaryResult() const;
    bool showError() const;
    void setShowError(bool show);
    QString errorMessage() const;

    // The role id the group's `roles` stores for `uid` ("" when none): the badge's.
    Q_INVOKABLE QString storedRoleId(const QString &uid) const;
    Q_INVOKABLE void sendMessage();
    Q_INVOKABLE void deleteMessage(const QString &id);
    void summarize(const QString &model, const QString &apiKey);
    // The same with the key the secure store holds at this moment.
    Q_INVOKABLE void summarizeWithStoredKey(const QString &model);
    // The automatic summary rule, at most once per view model; when it fires, starts the
    // summary with the stored key and emits autoSummaryStarted().
    Q_INVOKABLE void checkAutoSummary(const QString &mode, const QString &model);

    void classBegin() override;
    void componentComplete() override;

signals:
    void sourceChanged();
    void groupChanged();
    void messageTextChanged();
    void userCacheChanged();
    void summaryResultChanged();
    void showErrorChanged();
    void autoSummaryStarted();

private:
    void listenForMessages();
    // Reads the profiles of the senders not cached yet; a missing one is read again next time.
    void fetchSenders();
    // Takes the group's newer form from the tab, when the tab still lists it.
    void followSource();
    // The transcript lines, after setting the text the alert shows until the answer (or the
    // one saying there is nothing to summarise, with no lines).
    QStringList beginSummary();
    void startSummary(const QStringList &lines, const QString &model, const QString &apiKey);
    void setSummaryResult(const QString &text);
    void setError(const QString &text);
    bool canWrite() const;
    cloud::CollectionReference messagesCollection() const;

    QPointer<AppServices> services_;
    QPointer<GroupsListController> source_;
    model::GroupChannel group_;
    QString currentUid_;
    chat::MessageListModel messages_;
    QString messageText_;
    QHash<QString, model::AppUser> userCache_;
    QString summaryResult_;
    bool showError_ = false;
    QString errorMessage_;
    bool hasAutoSummarized_ = false;
    bool listening_ = false;
    cloud::ListenerRegistration listener_;
};

} // namespace groups
} // namespace quorvina
