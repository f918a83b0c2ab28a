/*
 * Keeps the dashboard's copy of the `users` collection and the writes made on it. fetchUsers
 * numbers each read and decodes every document into an AdminUser; applyUsers lets only a read
 * numbered above the one already shown replace allUsers_, then refilter copies the rows matching
 * searchText_ into filtered_. Ban, unban and reset each write one users/<uid> document with
 * AppServices as context and fetch the whole collection again when the write completes. The
 * custom-ban dialog keeps its selected uid and day text here, and confirmCustomBan hands them to
 * banUser.
 */
#include "admin/AdminDashboardController.h"

#include "app/AppServices.h"
#include "model/StoredDocuments.h"

#include <QLocale>

namespace quorvina::admin {

namespace {

// Written into `bio` by resetProfile.
const QString kResetBio = QStringLiteral(
    "This profile was reset by an administrator for violating community guidelines.");

} // namespace

// The model's clock calls now() on each use, so a clock given later through setClock also drives
// the rows' ban badges.
AdminDashboardController::AdminDashboardController(QObject *parent)
    : QObject(parent), services_(AppServices::current()), filtered_([this] { return now(); })
{ }

AdminDashboardController::AdminDashboardController(AppServices &services, QObject *parent)
    : QObject(parent), services_(&services), filtered_([this] { return now(); })
{ }

const QList<AdminUser> &AdminDashboardController::allUsers() const
{
    return allUsers_;
}
int AdminDashboardController::userCount() const
{
    return int(allUsers_.size());
}
QString AdminDashboardController::searchText() const
{
    return searchText_;
}
AdminUserListModel *AdminDashboardController::filteredUsers()
{
    return &filtered_;
}
bool AdminDashboardController::showCustomBanAlert() const
{
    return showCustomBanAlert_;
}
QString AdminDashboardController::customBanDays() const
{
    return customBanDays_;
}
QString AdminDashboardController::selectedUserId() const
{
    return selectedUserId_;
}
QString AdminDashboardController::message() const
{
    return message_;
}

void AdminDashboardController::setSearchText(const QString &text)
{
    if (text == searchText_)
        return;
    searchText_ = text;
    refilter();
    emit searchTextChanged();
}

void AdminDashboardController::setShowCustomBanAlert(bool shown)
{
    if (shown == showCustomBanAlert_)
        return;
    showCustomBanAlert_ = shown;
    emit showCustomBanAlertChanged();
}

void AdminDashboardController::setCustomBanDays(const QString &days)
{
    if (days == customBanDays_)
        return;
    customBanDays_ = days;
    emit customBanDaysChanged();
}

void AdminDashboardController::setMessage(const QString &message)
{
    if (message == message_)
        return;
    message_ = message;
    emit messageChanged();
}

void AdminDashboardController::setClock(Clock clock)
{
    clock_ = std::move(clock);
}

void AdminDashboardController::setResultHold(ResultHold hold)
{
    hold_ = std::move(hold);
}

QDateTime AdminDashboardController::now() const
{
    // With no test clock set, the device's current time.
    return clock_ ? clock_() : QDateTime::currentDateTime();
}

// Runs after every search change and every applied read, so filtered_ only ever holds users from
// allUsers_, in their stored order.
void AdminDashboardController::refilter()
{
    QList<AdminUser> shown;
    // The default locale at the time of the call decides how letter case is folded.
    const QLocale locale;
    for (const AdminUser &user : allUsers_) {
        if (matchesSearch(user, searchText_, locale))
            shown.append(user);
    }
    filtered_.setUsers(shown);
}

void AdminDashboardController::fetchUsers()
{
    if (!services_)
        return;
    // Numbers start at 1, above readApplied_'s initial 0, so the first successful read always
    // applies. If reads 1 and 2 overlap and 2 lands first, readApplied_ becomes 2; when 1 lands
    // later, 1 > 2 fails and only fetchFinished is emitted.
    const quint64 read = ++readsStarted_;
    // The reply can arrive after the controller is destroyed; each step checks `self` before
    // touching it.
    QPointer<AdminDashboardController> self(this);
    services_->db()
        .collection(model::collections::users)
        .get(this, [self, read](const cloud::Result<cloud::QuerySnapshot> &result) {
            if (!self)
                return;
            // A refused or failed read keeps what the list shows.
            if (!result.ok()) {
                emit self->fetchFinished();
                return;
            }
            QList<AdminUser> users;
            users.reserve(result->size());
            for (const cloud::DocumentSnapshot &document : result->documents())
                users.append(AdminUser::decode(document));
            // Captures a copy of the decoded rows and checks `self` again, because a hold can run
            // this step later.
            auto apply = [self, read, users] {
                if (self)
                    self->applyUsers(read, users);
            };
            if (self->hold_)
                self->hold_(read, std::move(apply));
            else
                apply();
        });
}

void AdminDashboardController::applyUsers(quint64 read, const QList<AdminUser> &users)
{
    // Reads overlap when writes follow one another: one started earlier than the read the list
    // already shows would bring back an older state.
    if (read > readApplied_) {
        readApplied_ = read;
        allUsers_ = users;
        refilter();
        emit allUsersChanged();
    }
    emit fetchFinished();
}

// Dereferences services_ without a check; every caller shown returns early when it is null.
cloud::DocumentReference AdminDashboardController::userDocument(const QString &uid) const
{
    return services_->db().collection(model::collections::users).document(uid);
}

cloud::WriteCallback AdminDashboardController::fetchWhenWritten()
{
    // Whatever the outcome: the list then shows what is stored.
    QPointer<AdminDashboardController> self(this);
    // Ignores the error: a failed write also fetches, so the list shows what is stored.
    return [self](const cloud::Error &) {
        if (self)
            self->fetchUsers();
    };
}

void AdminDashboardController::banUser(const QString &uid, qint64 days)
{
    if (!services_)
        return;
    // Both bounds are inclusive: 36500 and -36500 pass, 36501 is refused. A negative count gives
    // an end in the past, which isBanned reads as not banned.
    if (days > kMaxBanDays || days < -kMaxBanDays) {
        setMessage(tr("The number of days must lie between -36,500 and 36,500."));
        return;
    }
    // When the calendar gives no date, banEndDate returns now(); that end is not after the current
    // time, so it shows as Active.
    const QDateTime end = banEndDate(now(), days);
    // The services' context: the write completes even when the screen has gone.
    userDocument(uid).set({{model::userkeys::bannedUntil, cloud::Timestamp::fromDateTime(end)}},
        true, services_, fetchWhenWritten());
}

void AdminDashboardController::unbanUser(const QString &uid)
{
    if (!services_)
        return;
    // With bannedUntil deleted, AdminUser::decode leaves bannedUntil empty and the row reads as
    // Active.
    userDocument(uid).update(
        cloud::ValueMap {{model::userkeys::bannedUntil, cloud::FieldValue::deleteField()}},
        services_, fetchWhenWritten());
}

void AdminDashboardController::resetProfile(const QString &uid)
{
    if (!services_)
        return;
    // Only these five fields change; username, email and bannedUntil stay as stored.
    userDocument(uid).update(
        cloud::ValueMap {
            {QStringLiteral("bio"), kResetBio},
            {QStringLiteral("avatar"), QString()},
            {QStringLiteral("bannerURL"), QString()},
            {QStringLiteral("customStatus"), QString()},
            {QStringLiteral("userDecoration"), QStringLiteral("none")},
        },
        services_, fetchWhenWritten());
}

void AdminDashboardController::openCustomBan(const QString &uid)
{
    if (selectedUserId_ != uid) {
        selectedUserId_ = uid;
        emit selectedUserIdChanged();
    }
    // A dialog closed by Escape went without either button; it still opens empty.
    setCustomBanDays(QString());
    setShowCustomBanAlert(true);
}

void AdminDashboardController::cancelCustomBan()
{
    setCustomBanDays(QString());
    setShowCustomBanAlert(false);
}

void AdminDashboardController::confirmCustomBan()
{
    // "12" and "+3" parse, while "", "1.5" and " 7" do not and just close the dialog. "40000"
    // parses, then banUser refuses it with a message.
    const std::optional<qint64> days = parseDayCount(customBanDays_);
    if (days && !selectedUserId_.isEmpty())
        banUser(selectedUserId_, *days);
    setCustomBanDays(QString());
    setShowCustomBanAlert(false);
}

} // namespace quorvina::admin
