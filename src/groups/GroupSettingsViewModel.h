#pragma once

#include "friends/UserListModel.h"
#include "model/GroupChannel.h"
#include "platform/cloud/ListenerRegistration.h"
#include "platform/cloud/WriteBatch.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

Q_MOC_INCLUDE("groups/GroupChatViewModel.h")

namespace quorvina {

class AppServices;

namespace cloud {
class DocumentReference;
}

namespace groups {

class GroupChatViewModel;

// A group icon: JPEG at this quality, its picture string at most this long.
inline constexpr int kIconJpegQuality = 20;
inline constexpr qsizetype kMaxGroupIconChars = 512 * 1024;

// The settings of one group, made each time its screen opens and shared by the role list and
// the role editor: the group as its own listener delivers it, the members' profiles, the role
// operations, leaving or deleting, and a new icon. Main thread only. Made from C++ with the
// group, or from QML with `chat` set at creation (the group is the chat's at that moment; the
// listener opens once the object is complete). Releasing it removes the listener; no late
// delivery or member read reaches a released view model. Writes outlive it.
class GroupSettingsViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The chat whose group this starts from. Set once, at creation.
    Q_PROPERTY(
        quorvina::groups::GroupChatViewModel *chat READ chat WRITE setChat NOTIFY chatChanged)
    Q_PROPERTY(QString groupId READ groupId NOTIFY groupChanged)
    Q_PROPERTY(QString groupIcon READ groupIcon NOTIFY groupChanged)
    Q_PROPERTY(QString operatorId READ operatorId NOTIFY groupChanged)
    Q_PROPERTY(QString currentUid READ currentUid CONSTANT)
    Q_PROPERTY(bool isOperator READ isOperator NOTIFY groupChanged)
    // The signed-in user's resolved role, as a role map (see roleMap()).
    Q_PROPERTY(QVariantMap ownRole READ ownRole NOTIFY groupChanged)
    // The assignable roles in menu order, as role maps.
    Q_PROPERTY(QVariantList allRoles READ allRolesList NOTIFY groupChanged)
    // The members' profiles, sorted by username.
    Q_PROPERTY(quorvina::friends::UserListModel *members READ members CONSTANT)
    Q_PROPERTY(bool isUploadingIcon READ isUploadingIcon NOTIFY isUploadingIconChanged)
    // The reason the last leave or delete failed; "" otherwise.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    // Over AppServices::current(), as QML makes it.
    explicit GroupSettingsViewModel(QObject *parent = nullptr);
    // Opens the listener at once.
    GroupSettingsViewModel(
        AppServices &services, const model::GroupChannel &group, QObject *parent = nullptr);
    ~GroupSettingsViewModel() override;

    GroupChatViewModel *chat() const;
    void setChat(GroupChatViewModel *chat);
    const model::GroupChannel &group() const;
    QString groupId() const;
    QString groupIcon() const;
    QString operatorId() const;
    QString currentUid() const;
    bool isOperator() const;
    QVariantMap ownRole() const;
    QVariantList allRolesList() const;
    friends::UserListModel *members();
    bool isUploadingIcon() const;
    QString errorMessage() const;

    // A role as QML takes it: "id", "name", "colorHex" and the seven flags by their names.
    static QVariantMap roleMap(const model::CustomRole &role);

    model::CustomRole roleFor(const QString &uid) const;
    Q_INVOKABLE QVariantMap roleMapFor(const QString &uid) const;
    QList<model::CustomRole> allRoles() const;
    // The label of a member row: "Operator" for the operator, else the stored role's name, else
    // the stored role id itself ("Member" without an entry).
    Q_INVOKABLE QString roleLabel(const QString &uid) const;
    // Whether the role with this id can still be edited: a built-in assignable id, or a custom
    // role the group still stores.
    Q_INVOKABLE bool roleExists(const QString &roleId) const;

    Q_INVOKABLE void createRole(const QString &name);
    void updateRole(const model::CustomRole &role);
    // The same from a role map; a role that is gone (see roleExists()) writes nothing.
    Q_INVOKABLE void updateRoleMap(const QVariantMap &role);
    Q_INVOKABLE void deleteRole(const QString &roleId);
    Q_INVOKABLE void assignRole(const QString &uid, const QString &roleId);
    // Deletes the group for its operator, else removes the caller from its members; ends with
    // leaveOrDeleteFinished() carrying the write's real outcome.
    Q_INVOKABLE void leaveOrDeleteGroup();
    // Encodes off the main thread (see kIconJpegQuality, kMaxGroupIconChars) and stores the
    // icon; isUploadingIcon holds until every upload started has ended, written or not.
    void uploadIcon(const QImage &image);
    // Reads and decodes a picked picture off the main thread, then uploads it; a file that does
    // not decode is dropped without a message.
    Q_INVOKABLE void uploadIconFromFile(const QUrl &file);

    void classBegin() override;
    void componentComplete() override;

signals:
    void chatChanged();
    void groupChanged();
    void isUploadingIconChanged();
    void errorMessageChanged();
    void leaveOrDeleteFinished(bool success);

private:
    void startListening();
    void fetchMembers(const QStringList &uids);
    // groups/<id>; none without a usable id.
    std::optional<cloud::DocumentReference> groupDocument() const;
    void send(const std::optional<cloud::FieldUpdates> &update) const;
    // Runs off the main thread.
    static QString encodeIcon(const QImage &image);
    // Encodes on the thread pool, then writes the icon from the main thread.
    void encodeThenStore(std::function<QString()> encode);
    void beginIconUpload();
    void endIconUpload();
    void setUploadingIcon(bool uploading);
    void setErrorMessage(const QString &message);

    QPointer<AppServices> services_;
    QPointer<GroupChatViewModel> chat_;
    model::GroupChannel group_;
    QString currentUid_;
    friends::UserListModel members_;
    bool isUploadingIcon_ = false;
    int iconUploads_ = 0;
    quint64 memberReads_ = 0;
    QString errorMessage_;
    bool listening_ = false;
    cloud::ListenerRegistration listener_;
};

} // namespace groups
} // namespace quorvina
