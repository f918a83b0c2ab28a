#pragma once

#include "friends/UserListModel.h"
#include "platform/cloud/References.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace quorvina {

class AppServices;

namespace friends {

// The add-friend screen's model: users found by the start of their username, friend requests
// by search result, pasted or scanned link, or typed id, and the screen's toast. Main thread
// only; no listener. The current uid is the one signed in at creation. Only the reply to the
// latest search text is applied. A request's write belongs to the services, so it lands after
// the screen has gone; a released model gets no late completion.
class SearchFriendsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(quorvina::friends::UserListModel *searchResults READ searchResults CONSTANT)
    Q_PROPERTY(QString inviteLinkOrUid READ inviteLinkOrUid WRITE setInviteLinkOrUid NOTIFY
            inviteLinkOrUidChanged)
    // The invite field holds more than spaces and tabs, so its "Add" is enabled.
    Q_PROPERTY(bool canAddByLinkOrUid READ canAddByLinkOrUid NOTIFY inviteLinkOrUidChanged)
    // Setting it true (the screen does so for "Copied") starts the 2-second hide again.
    Q_PROPERTY(bool showToast READ showToast WRITE setShowToast NOTIFY showToastChanged)
    // A localisation key or an error description; kept after the toast hides.
    Q_PROPERTY(
        QString toastMessage READ toastMessage WRITE setToastMessage NOTIFY toastMessageChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
    Q_PROPERTY(QString currentUid READ currentUid CONSTANT)

public:
    static constexpr int kToastMilliseconds = 2000;
    static constexpr int kSearchLimit = 20;

    // Over AppServices::current(), as QML makes it.
    explicit SearchFriendsViewModel(QObject *parent = nullptr);
    explicit SearchFriendsViewModel(AppServices &services, QObject *parent = nullptr);
    ~SearchFriendsViewModel() override;

    QString searchText() const;
    void setSearchText(const QString &text);
    UserListModel *searchResults();
    QString inviteLinkOrUid() const;
    void setInviteLinkOrUid(const QString &text);
    bool canAddByLinkOrUid() const;
    bool showToast() const;
    void setShowToast(bool show);
    QString toastMessage() const;
    void setToastMessage(const QString &message);
    bool isSearching() const;
    QString currentUid() const;

    Q_INVOKABLE void searchUsers();
    Q_INVOKABLE void sendFriendRequest(const QString &uid);
    Q_INVOKABLE void addByLinkOrUid();

    // The query a search text sends: usernameLower from the lower-cased, trimmed text up to
    // (not including) the first string that no longer starts with it, ordered by
    // usernameLower. None for a text that is empty once trimmed.
    struct PrefixRange {
        QString from;
        std::optional<QString> before; // none: no string above `from` ends the range
    };
    static std::optional<PrefixRange> prefixRange(const QString &searchText);
    // That query on `users`, at most kSearchLimit documents.
    static cloud::Query searchQuery(
        const cloud::CollectionReference &users, const PrefixRange &range);
    // What a pasted or scanned text names: the first "id" item of a link that has a non-empty
    // one, else the whole text trimmed of spaces and tabs.
    static QString linkTarget(const QString &text);

    // Test seam: each search reply passes through `hold` with the prefix it answers and the
    // step that applies it, so a test can make an older reply arrive after a newer one. Unset,
    // replies apply at once.
    using ReplyHold = std::function<void(const QString &prefix, std::function<void()> apply)>;
    void setReplyHold(ReplyHold hold);

signals:
    void searchTextChanged();
    void inviteLinkOrUidChanged();
    void showToastChanged();
    void toastMessageChanged();
    void isSearchingChanged();
    // A friend request's write has completed and its toast is up: for tests.
    void friendRequestFinished(const QString &uid, bool sent);

private:
    void setUpToastTimer();
    void setSearching(bool searching);
    void toast(const QString &message);

    QPointer<AppServices> services_;
    QString currentUid_;
    QString searchText_;
    UserListModel searchResults_;
    QString inviteLinkOrUid_;
    bool showToast_ = false;
    QString toastMessage_;
    bool isSearching_ = false;
    QTimer toastTimer_;
    // Number of the latest search; replies to older ones are dropped.
    quint64 searchNumber_ = 0;
    ReplyHold hold_;
};

} // namespace friends
} // namespace quorvina
