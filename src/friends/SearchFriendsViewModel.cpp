/*
 * Backs the add-friend screen: a username prefix search on the users collection, friend requests
 * by uid, and a timed toast. searchUsers turns the trimmed, lower-cased text into a half-open
 * range on usernameLower and numbers each search, so a reply lands only if no newer search has
 * begun; an optional reply hold sits between a reply and its application. sendFriendRequest adds
 * the signed-in uid to the target's friendRequests array and reports through the toast and
 * friendRequestFinished. Both callbacks hold a QPointer to this model and do nothing once it is
 * gone.
 */
#include "friends/SearchFriendsViewModel.h"

#include "app/AppServices.h"
#include "app/InviteLinks.h"
#include "model/StoredDocuments.h"
#include "model/Trimming.h"

namespace quorvina::friends {

namespace {

// The screen shows the toast's text as a key of its own string table.
const char *const kPending = QT_TRANSLATE_NOOP("SearchFriendsView", "Pending");
const char *const kInvalidUid
    = QT_TRANSLATE_NOOP("SearchFriendsView", "This user ID is not valid.");

QString usernameLowerKey()
{
    return model::AppUser::key(model::AppUser::CodingKeys::usernameLower);
}

// The least string above every string that starts with `prefix`, in code point order: the
// prefix with its last code point raised by one, carrying past U+10FFFF and the surrogates.
std::optional<QString> successor(const QString &prefix)
{
    // Example: "ab" is {0x61, 0x62}; raising the last point gives "ac", the least string past
    // every "ab…". A last point at U+10FFFF cannot rise, so it is dropped and the one before it
    // raised instead.
    QList<uint> points = prefix.toUcs4();
    while (!points.isEmpty()) {
        uint &last = points.last();
        if (last >= 0x10FFFF) {
            points.removeLast();
            continue;
        }
        // U+D7FF jumps to U+E000 because the points between are surrogates, not characters of
        // their own.
        last = last == 0xD7FF ? 0xE000 : last + 1;
        return QString::fromUcs4(
            reinterpret_cast<const char32_t *>(points.constData()), points.size());
    }
    // Every point was U+10FFFF, or there were none: no upper bound exists, and the range stays
    // open.
    return std::nullopt;
}

} // namespace

SearchFriendsViewModel::SearchFriendsViewModel(QObject *parent)
    : QObject(parent), services_(AppServices::current()),
      currentUid_(AppServices::signedInUid(services_)), searchResults_(this), toastTimer_(this)
{
    // Both constructors share this timer set-up, so the toast hides after kToastMilliseconds
    // either way.
    setUpToastTimer();
}

SearchFriendsViewModel::SearchFriendsViewModel(AppServices &services, QObject *parent)
    : QObject(parent), services_(&services), currentUid_(AppServices::signedInUid(&services)),
      searchResults_(this), toastTimer_(this)
{
    setUpToastTimer();
}

SearchFriendsViewModel::~SearchFriendsViewModel() = default;

void SearchFriendsViewModel::setUpToastTimer()
{
    toastTimer_.setObjectName(QStringLiteral("toastTimer"));
    toastTimer_.setSingleShot(true);
    toastTimer_.setInterval(kToastMilliseconds);
    connect(&toastTimer_, &QTimer::timeout, this, [this] { setShowToast(false); });
}

QString SearchFriendsViewModel::searchText() const
{
    return searchText_;
}

void SearchFriendsViewModel::setSearchText(const QString &text)
{
    if (text == searchText_)
        return;
    searchText_ = text;
    emit searchTextChanged();
}

UserListModel *SearchFriendsViewModel::searchResults()
{
    return &searchResults_;
}

QString SearchFriendsViewModel::inviteLinkOrUid() const
{
    return inviteLinkOrUid_;
}

void SearchFriendsViewModel::setInviteLinkOrUid(const QString &text)
{
    if (text == inviteLinkOrUid_)
        return;
    inviteLinkOrUid_ = text;
    emit inviteLinkOrUidChanged();
}

bool SearchFriendsViewModel::canAddByLinkOrUid() const
{
    // Uses the same trimming as linkTarget, so Add is enabled exactly when the target it would
    // send is non-empty.
    return !trimHorizontalSpace(inviteLinkOrUid_).isEmpty();
}

bool SearchFriendsViewModel::showToast() const
{
    return showToast_;
}

void SearchFriendsViewModel::setShowToast(bool show)
{
    // Each toast gets its full two seconds, whoever raised it.
    if (show)
        toastTimer_.start();
    else
        toastTimer_.stop();
    // The timer is handled before this early return, so raising a toast already shown still
    // restarts its hide.
    if (show == showToast_)
        return;
    showToast_ = show;
    emit showToastChanged();
}

QString SearchFriendsViewModel::toastMessage() const
{
    return toastMessage_;
}

void SearchFriendsViewModel::setToastMessage(const QString &message)
{
    if (message == toastMessage_)
        return;
    toastMessage_ = message;
    emit toastMessageChanged();
}

bool SearchFriendsViewModel::isSearching() const
{
    return isSearching_;
}

QString SearchFriendsViewModel::currentUid() const
{
    return currentUid_;
}

void SearchFriendsViewModel::setReplyHold(ReplyHold hold)
{
    hold_ = std::move(hold);
}

std::optional<SearchFriendsViewModel::PrefixRange> SearchFriendsViewModel::prefixRange(
    const QString &searchText)
{
    // Example: "  Ab\t" trims to "Ab" and lowers to "ab", giving the range from "ab" up to but not
    // including "ac".
    const QString q = trimHorizontalSpace(searchText).toString().toLower();
    if (q.isEmpty())
        return std::nullopt;
    return PrefixRange {q, successor(q)};
}

cloud::Query SearchFriendsViewModel::searchQuery(
    const cloud::CollectionReference &users, const PrefixRange &range)
{
    cloud::Query query = users.whereGreaterThanOrEqualTo(usernameLowerKey(), range.from);
    if (range.before)
        query = query.whereLessThan(usernameLowerKey(), *range.before);
    // Ordered by the filtered field, the server reads the first rows off its index and stops.
    return query.orderBy(usernameLowerKey()).limit(kSearchLimit);
}

QString SearchFriendsViewModel::linkTarget(const QString &text)
{
    const QString trimmed = trimHorizontalSpace(text).toString();
    // An empty id names nobody: the whole text is then the target, and fails the id check.
    if (const auto link = InviteLink::parse(trimmed); link && link->id && !link->id->isEmpty())
        return *link->id;
    return trimmed;
}

void SearchFriendsViewModel::searchUsers()
{
    const auto range = prefixRange(searchText_);
    // The number rises even for an empty text, so replies to any earlier search are dropped once
    // the field is cleared.
    const quint64 number = ++searchNumber_;
    if (!range) {
        // Nothing is asked, and no reply to an earlier text is awaited any more.
        searchResults_.setUsers({});
        setSearching(false);
        return;
    }
    if (!services_)
        return;
    setSearching(true);
    QPointer<SearchFriendsViewModel> self(this);
    searchQuery(services_->db().collection(model::collections::users), *range)
        .get(this,
            [self, number, prefix = range->from](
                const cloud::Result<cloud::QuerySnapshot> &result) {
                if (!self)
                    return;
                // Left empty on failure, so apply can tell a failed read from a read with no
                // matches.
                std::optional<QList<model::AppUser>> found;
                if (result.ok()) {
                    found.emplace();
                    for (auto &user : model::decodeEach<model::AppUser>(result->documents())) {
                        // The signed-in user never appears among their own results.
                        if (user.uid != self->currentUid_)
                            found->append(std::move(user));
                    }
                }
                auto apply = [self, number, found = std::move(found)] {
                    // A reply to an earlier text would show matches the field no longer reads.
                    if (!self || number != self->searchNumber_)
                        return;
                    self->setSearching(false);
                    // A failed search keeps what is shown.
                    if (found)
                        self->searchResults_.setUsers(*found);
                };
                // With a hold set, apply may run later or not at all; the number check inside it
                // still drops stale replies.
                if (self->hold_)
                    self->hold_(prefix, std::move(apply));
                else
                    apply();
            });
}

void SearchFriendsViewModel::sendFriendRequest(const QString &uid)
{
    // Empty or own uid, no signed-in user, or no services: nothing is sent and no finish signal
    // fires.
    if (uid.isEmpty() || uid == currentUid_ || currentUid_.isEmpty() || !services_)
        return;
    // An id the invite rules reject gets the invalid-id toast and a failed finish without touching
    // the database.
    if (!InviteLink::usableId(uid)) {
        toast(QString::fromUtf8(kInvalidUid));
        emit friendRequestFinished(uid, false);
        return;
    }
    QPointer<SearchFriendsViewModel> self(this);
    // The services own the write, so it lands even when the screen has gone.
    services_->db()
        .collection(model::collections::users)
        .document(uid)
        .update(cloud::ValueMap {{model::AppUser::key(model::AppUser::CodingKeys::friendRequests),
                    cloud::FieldValue::arrayUnion({cloud::Value(currentUid_)})}},
            services_, [self, uid](const cloud::Error &error) {
                // Once the model is gone the write still completes, but neither toast nor signal
                // follows.
                if (!self)
                    return;
                // On failure the toast shows the error's own description instead of a localisation
                // key.
                self->toast(error.ok() ? QString::fromUtf8(kPending) : error.description);
                emit self->friendRequestFinished(uid, error.ok());
            });
}

void SearchFriendsViewModel::addByLinkOrUid()
{
    if (!canAddByLinkOrUid())
        return;
    // The field is cleared right after, before the write completes and even when sendFriendRequest
    // sent nothing.
    const QString target = linkTarget(inviteLinkOrUid_);
    sendFriendRequest(target);
    setInviteLinkOrUid({});
}

void SearchFriendsViewModel::setSearching(bool searching)
{
    if (searching == isSearching_)
        return;
    isSearching_ = searching;
    emit isSearchingChanged();
}

void SearchFriendsViewModel::toast(const QString &message)
{
    setToastMessage(message);
    setShowToast(true);
}

} // namespace quorvina::friends
