#pragma once

#include "admin/AdminUser.h"
#include "admin/AdminUserListModel.h"
#include "platform/cloud/References.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quorvina {

class AppServices;

namespace admin {

// What the user-management dashboard keeps and does: every user read from `users`, the search
// over them, the custom-ban dialog's state, and the ban, unban and reset writes, each of which
// reads the whole collection again when it completes. The server decides who may list users
// and write their bans; for anyone else the read fails and the list stays as it was.
// Main thread only. Writes belong to AppServices' database and complete even when the screen
// has gone; only a read started after every other one that has landed replaces the list.
class AdminDashboardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Emits allUsersChanged for every read that replaced the list.
    Q_PROPERTY(int userCount READ userCount NOTIFY allUsersChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(quorvina::admin::AdminUserListModel *filteredUsers READ filteredUsers CONSTANT)
    Q_PROPERTY(bool showCustomBanAlert READ showCustomBanAlert WRITE setShowCustomBanAlert NOTIFY
            showCustomBanAlertChanged)
    Q_PROPERTY(
        QString customBanDays READ customBanDays WRITE setCustomBanDays NOTIFY customBanDaysChanged)
    Q_PROPERTY(QString selectedUserId READ selectedUserId NOTIFY selectedUserIdChanged)
    // Why the last ban was not recorded; empty when there is nothing to say.
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)

public:
    using Clock = std::function<QDateTime()>;

    // Over AppServices::current(), as QML makes it.
    explicit AdminDashboardController(QObject *parent = nullptr);
    explicit AdminDashboardController(AppServices &services, QObject *parent = nullptr);

    const QList<AdminUser> &allUsers() const;
    int userCount() const;
    QString searchText() const;
    void setSearchText(const QString &text);
    AdminUserListModel *filteredUsers();
    bool showCustomBanAlert() const;
    void setShowCustomBanAlert(bool shown);
    QString customBanDays() const;
    void setCustomBanDays(const QString &days);
    QString selectedUserId() const;
    QString message() const;
    void setMessage(const QString &message);

    Q_INVOKABLE void fetchUsers();
    // Records the ban's end, `days` calendar days from now (refused with a message beyond
    // kMaxBanDays either way).
    Q_INVOKABLE void banUser(const QString &uid, qint64 days);
    Q_INVOKABLE void unbanUser(const QString &uid);
    Q_INVOKABLE void resetProfile(const QString &uid);

    // The custom-ban dialog: opened for one user; "Cancel" and "Confirm Ban" both empty the day
    // field, and the confirmation bans only when the field holds a whole number.
    Q_INVOKABLE void openCustomBan(const QString &uid);
    Q_INVOKABLE void cancelCustomBan();
    Q_INVOKABLE void confirmCustomBan();

    // Test seams. The clock gives the device's current time (the ban's start and the badges).
    // Each successful read passes through `hold` with its number and the step that applies it,
    // so a test can make an older read land after a newer one; unset, reads apply at once.
    void setClock(Clock clock);
    using ResultHold = std::function<void(quint64 read, std::function<void()> apply)>;
    void setResultHold(ResultHold hold);

signals:
    void allUsersChanged();
    void searchTextChanged();
    void showCustomBanAlertChanged();
    void customBanDaysChanged();
    void selectedUserIdChanged();
    void messageChanged();
    // Every read's end, whether it replaced the list or not (failed, refused or overtaken).
    void fetchFinished();

private:
    QDateTime now() const;
    void applyUsers(quint64 read, const QList<AdminUser> &users);
    void refilter();
    cloud::DocumentReference userDocument(const QString &uid) const;
    cloud::WriteCallback fetchWhenWritten();

    QPointer<AppServices> services_;
    Clock clock_;
    QList<AdminUser> allUsers_;
    QString searchText_;
    AdminUserListModel filtered_;
    bool showCustomBanAlert_ = false;
    QString customBanDays_;
    QString selectedUserId_;
    QString message_;
    quint64 readsStarted_ = 0;
    quint64 readApplied_ = 0; // the number of the read that the list comes from
    ResultHold hold_;
};

} // namespace admin
} // namespace quorvina
