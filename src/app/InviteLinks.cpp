/*
 * Takes opened links apart and decides who acts on them. InviteLink::parse keeps the scheme and
 * host exactly as written, because QUrl lower-cases them, along with the first "type" and "id"
 * query items. InviteLinkRouter::open hands the group invites the main screen accepts to the
 * registered MainScreenInvites. Every other link goes to handleDeepLink, which checks sign-in and
 * the id, writes a friendship or a group membership, and reports in AppState. Alerts and the
 * handled signal are queued, so they arrive one event-loop turn later.
 */
#include "app/InviteLinks.h"

#include "app/AppServices.h"
#include "app/AppState.h"
#include "app/MainScreenInvites.h"
#include "model/AppUser.h"
#include "model/GroupChannel.h"
#include "model/StoredDocuments.h"
#include "platform/cloud/Paths.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QUrlQuery>

namespace quorvina {

namespace {

const QString kScheme = QStringLiteral("quorvina");

// This separates a missing item (nullopt) from an empty one: "id=" yields an empty string, which
// usableId then rejects. When a name repeats, the first occurrence wins.
std::optional<QString> firstItem(const QUrlQuery &query, const QString &name)
{
    if (!query.hasQueryItem(name))
        return std::nullopt;
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

// The host as written: the authority without user info and port.
std::optional<QString> rawHost(const QString &raw, qsizetype schemeEnd)
{
    const QString rest = raw.mid(schemeEnd + 1);
    // Without "//" there is no authority, so "quorvina:invite?type=group" has no host.
    if (!rest.startsWith(QLatin1String("//")))
        return std::nullopt;
    qsizetype end = 2;
    while (end < rest.size() && !QStringView(u"/?#").contains(rest[end]))
        ++end;
    QString authority = rest.mid(2, end - 2);
    if (const auto at = authority.lastIndexOf(u'@'); at >= 0)
        authority = authority.mid(at + 1);
    if (!authority.startsWith(u'[')) {
        if (const auto colon = authority.indexOf(u':'); colon >= 0)
            authority.truncate(colon);
    }
    return authority;
}

} // namespace

std::optional<InviteLink> InviteLink::parse(const QString &raw)
{
    const QUrl url(raw);
    // QUrlQuery still yields items of an invalid URL, so validity comes first.
    if (!url.isValid())
        return std::nullopt;
    InviteLink link;
    // The first ':' in the raw text. The scheme is taken only when QUrl also found one, so a path
    // such as "a/b:c", which has no valid scheme, leaves the scheme empty.
    const qsizetype colon = raw.indexOf(u':');
    if (!url.scheme().isEmpty() && colon > 0)
        link.scheme = raw.left(colon);
    // Links without a scheme keep host as nullopt.
    if (!link.scheme.isEmpty())
        link.host = rawHost(raw, colon);
    const QUrlQuery query(url);
    link.type = firstItem(query, QStringLiteral("type"));
    link.id = firstItem(query, QStringLiteral("id"));
    return link;
}

bool InviteLink::usableId(const QString &id)
{
    return cloud::paths::isValidSegment(id);
}

bool InviteLink::hasOurScheme() const
{
    return scheme == kScheme;
}

bool InviteLink::isMainScreenGroupInvite() const
{
    return hasOurScheme() && host == QLatin1String("invite") && type == QLatin1String("group")
        && hasUsableId();
}

InviteLinkRouter::InviteLinkRouter(AppServices *services, AppState &state, QObject *parent)
    : QObject(parent), services_(services), state_(&state)
{ }

InviteLinkRouter::~InviteLinkRouter() = default;

InviteLinkRouter *InviteLinkRouter::instance()
{
    // The QPointer is cleared when the router dies with its QCoreApplication parent, and the next
    // call builds a new one. A null services pointer makes it resolve AppServices::current() for
    // each link.
    static QPointer<InviteLinkRouter> shared;
    if (!shared)
        shared = new InviteLinkRouter(nullptr, *AppState::instance(), QCoreApplication::instance());
    return shared;
}

InviteLinkRouter *InviteLinkRouter::create(QQmlEngine *, QJSEngine *)
{
    InviteLinkRouter *router = instance();
    // C++ ownership stops the QML engine from deleting this shared router.
    QJSEngine::setObjectOwnership(router, QJSEngine::CppOwnership);
    return router;
}

AppServices *InviteLinkRouter::services() const
{
    return services_ ? services_.data() : AppServices::current();
}

bool InviteLinkRouter::mainScreenShown() const
{
    return !mainScreen_.isNull();
}

void InviteLinkRouter::setMainScreen(MainScreenInvites *screen)
{
    if (mainScreen_ == screen)
        return;
    mainScreen_ = screen;
    // clearMainScreen does not disconnect, so UniqueConnection keeps a screen that registers again
    // from relaying inviteHandled twice.
    if (screen)
        connect(screen, &MainScreenInvites::inviteHandled, this, &InviteLinkRouter::handled,
            Qt::UniqueConnection);
    emit mainScreenShownChanged();
}

void InviteLinkRouter::clearMainScreen(MainScreenInvites *screen)
{
    // A newer main screen may have registered before the old one went away.
    if (mainScreen_ != screen)
        return;
    mainScreen_ = nullptr;
    emit mainScreenShownChanged();
}

void InviteLinkRouter::open(const QString &raw)
{
    // A link is parsed here only while a main screen is registered. Otherwise all of its checks
    // happen in handleDeepLink.
    if (mainScreen_) {
        const auto link = InviteLink::parse(raw);
        if (link && link->isMainScreenGroupInvite()) {
            // The raw text is passed on unchanged. The screen parses it again and later emits
            // inviteHandled, which is relayed as handled.
            mainScreen_->handleInviteURL(raw);
            return;
        }
    }
    handleDeepLink(raw);
}

void InviteLinkRouter::openUrl(const QUrl &url)
{
    // QUrl has already lower-cased the scheme and host, so a link opened this way can pass the
    // case-sensitive checks even if it was written in another case.
    open(url.toString(QUrl::FullyEncoded));
}

void InviteLinkRouter::reportLater(const QString &message)
{
    if (!state_)
        return;
    // The call runs with AppState as its context, so it is dropped if AppState is destroyed before
    // the next turn of the event loop.
    QMetaObject::invokeMethod(
        state_.data(),
        [state = state_, message] {
            state->setInviteMessage(message);
            state->setShowInviteAlert(true);
        },
        Qt::QueuedConnection);
}

void InviteLinkRouter::finishLater(const QString &link)
{
    // Each path posts this after its reportLater, so handled arrives after the alert's properties
    // have been set.
    QMetaObject::invokeMethod(
        this, [this, link] { emit handled(link); }, Qt::QueuedConnection);
}

void InviteLinkRouter::handleDeepLink(const QString &raw)
{
    const auto link = InviteLink::parse(raw);
    // Links that are not ours, and ours without a type or a usable id, change nothing; they are
    // only finished.
    if (!link || !link->hasOurScheme())
        return finishLater(raw);
    if (!link->type || !link->hasUsableId())
        return finishLater(raw);
    // No handled is posted on this path; the main screen's inviteHandled reports the link instead.
    if (mainScreenShown() && link->isMainScreenGroupInvite())
        return; // the main screen asks first
    AppServices *app = services();
    // Without services the user counts as signed out.
    const auto user = app ? app->auth().currentUser() : std::nullopt;
    if (!user || user->uid.isEmpty()) {
        // Not kept for after the sign-in.
        reportLater(QStringLiteral(QT_TRANSLATE_NOOP("NotificationAlert", "Please log in first!")));
        return finishLater(raw);
    }
    const QString me = user->uid;
    const QString id = *link->id;
    if (id == me) {
        reportLater(
            QStringLiteral(QT_TRANSLATE_NOOP("NotificationAlert", "You cannot add yourself!")));
        return finishLater(raw);
    }
    auto &db = app->db();
    if (*link->type == QLatin1String("friend")) {
        // Both sides in one commit, so a failure leaves no one-sided friendship behind.
        auto batch = db.batch();
        const QString friends = model::AppUser::key(model::AppUser::CodingKeys::friends);
        // arrayUnion adds each uid only if it is not already there, so opening the same friend
        // link twice stores no duplicates.
        batch.update(db.collection(model::collections::users).document(me),
            cloud::ValueMap {{friends, cloud::FieldValue::arrayUnion({id})}});
        batch.update(db.collection(model::collections::users).document(id),
            cloud::ValueMap {{friends, cloud::FieldValue::arrayUnion({me})}});
        batch.commit(this, [this, raw](const cloud::Error &error) {
            if (error)
                reportLater(QStringLiteral("Failed to add friend: ") + error.description);
            else
                reportLater(QStringLiteral(QT_TRANSLATE_NOOP(
                    "NotificationAlert", "✅ Friend added successfully! You can start chatting.")));
            finishLater(raw);
        });
    } else if (*link->type == QLatin1String("group")) {
        const QString members = model::GroupChannel::key(model::GroupChannel::CodingKeys::members);
        // Unlike the main screen, this path joins at once without showing the group's name first.
        db.collection(model::collections::groups)
            .document(id)
            .update(cloud::ValueMap {{members, cloud::FieldValue::arrayUnion({me})}}, this,
                [this, raw](const cloud::Error &error) {
                    if (error)
                        reportLater(QStringLiteral("Failed to join group: ") + error.description);
                    else
                        reportLater(QStringLiteral(QT_TRANSLATE_NOOP(
                            "NotificationAlert", "✅ Successfully joined the group!")));
                    finishLater(raw);
                });
    } else {
        finishLater(raw); // another type: nothing happens
    }
}

} // namespace quorvina
