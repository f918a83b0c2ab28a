/*
 * Works out which root screen to show — Loading, SignIn, Onboarding or Main — from three flags.
 * init subscribes to auth state. Each sign-in reads users/<uid> and sets showOnboarding from the
 * stored flag, retrying failed reads with a growing delay. set is the only place the flags change:
 * it emits stateChanged, and emits screenChanged only when the screen actually changes. m_uid and
 * m_attempt tag every read so that late answers are dropped. SessionLogOut separately clears the
 * synced-settings flag and signs out.
 */
#include "app/RootViewModel.h"

#include "app/AppServices.h"
#include "model/StoredDocuments.h"
#include "platform/cloud/DocumentDatabase.h"
#include "platform/cloud/Snapshots.h"
#include "platform/settings/DeviceSettings.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcRoot, "quorvina.root")

namespace quorvina {

namespace {

// Delays double from 500 ms: 500, 1000, 2000, 4000, 8000, 16000, and then 30000 ms from then on,
// since 32000 is capped.
constexpr int firstRetryMs = 500;
constexpr int maxRetryMs = 30000;

bool hasCompletedOnboarding(const cloud::DocumentSnapshot &snapshot)
{
    if (!snapshot.exists())
        return false;
    // Only a stored Boolean true counts; text such as "true" does not.
    const std::optional<bool> flag
        = snapshot.value(model::userkeys::hasCompletedOnboarding).toBool();
    return flag.value_or(false);
}

} // namespace

RootViewModel::RootViewModel(QObject *parent) : QObject(parent), m_services(AppServices::current())
{
    init();
}

RootViewModel::RootViewModel(AppServices &services, QObject *parent)
    : QObject(parent), m_services(&services)
{
    init();
}

RootViewModel::~RootViewModel() = default;

void RootViewModel::init()
{
    // Each time it fires, the current m_uid is read again.
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &RootViewModel::readUserDocument);
    // Without services there is no reader and no listener, so the sign-in screen stays.
    if (!m_services) {
        qCWarning(lcRoot) << "No application services; showing the sign-in screen";
        set(false, false, false);
        return;
    }
    // If the database is gone, the callback is never called and no retry follows.
    m_reader = [db = QPointer<cloud::DocumentDatabase>(&m_services->db())](
                   const QString &uid, QObject *context, cloud::DocumentCallback done) {
        if (db)
            db->collection(model::collections::users).document(uid).get(context, std::move(done));
    };
    auth::AuthClient &auth = m_services->auth();
    // These are seeded from the current user without any signal, before the listener reports.
    m_isLoggedin = auth.currentUser().has_value();
    m_screen = screen();
    m_authListener = auth.addStateListener(this, [this](const std::optional<auth::AuthUser> &user) {
        onAuthState(user ? user->uid : QString());
    });
}

RootViewModel::Screen RootViewModel::screen() const
{
    if (m_isCheckingAuth)
        return Screen::Loading;
    if (!m_isLoggedin)
        return Screen::SignIn;
    if (m_showOnboarding)
        return Screen::Onboarding;
    return Screen::Main;
}

void RootViewModel::setUserDocumentReader(UserDocumentReader reader)
{
    m_reader = std::move(reader);
}

void RootViewModel::signedIn()
{
    set(true, m_showOnboarding, m_isCheckingAuth);
}

void RootViewModel::completeOnboarding()
{
    set(m_isLoggedin, false, m_isCheckingAuth);
}

void RootViewModel::logout()
{
    stopReading();
    if (m_services)
        m_services->auth().signOut(); // fails only on the server side, which does not matter here
    set(false, false, m_isCheckingAuth);
}

void RootViewModel::onAuthState(const QString &uid)
{
    if (uid.isEmpty()) {
        stopReading();
        set(false, m_showOnboarding, false);
        return;
    }
    set(true, m_showOnboarding, m_isCheckingAuth);
    // stopReading runs before m_uid is assigned, so a read for the previous sign-in is dropped
    // even when the uid is the same.
    stopReading();
    m_uid = uid;
    readUserDocument();
}

void RootViewModel::readUserDocument()
{
    if (m_uid.isEmpty() || !m_reader)
        return;
    // Retries advance this counter too, so only the newest request's answer counts.
    const quint64 attempt = ++m_attempt;
    m_reader(m_uid, this,
        [this, uid = m_uid, attempt](const cloud::Result<cloud::DocumentSnapshot> &result) {
            onUserDocument(uid, attempt, result);
        });
}

void RootViewModel::onUserDocument(
    const QString &uid, quint64 attempt, const cloud::Result<cloud::DocumentSnapshot> &result)
{
    // An answer for someone who is no longer signed in, or overtaken by a newer read.
    if (uid != m_uid || attempt != m_attempt)
        return;
    if (!result.ok()) {
        // Not knowing is not "not onboarded": keep what is shown and ask again later.
        m_retryDelayMs
            = m_retryDelayMs == 0 ? firstRetryMs : std::min(m_retryDelayMs * 2, maxRetryMs);
        qCInfo(lcRoot).noquote() << "Reading the user's document failed ("
                                 << cloud::Error::codeName(result.error().code) << "); retrying in"
                                 << m_retryDelayMs << "ms";
        m_retryTimer.start(m_retryDelayMs);
        return;
    }
    m_retryDelayMs = 0;
    set(m_isLoggedin, !hasCompletedOnboarding(result.value()), false);
}

void RootViewModel::stopReading()
{
    m_retryTimer.stop();
    m_retryDelayMs = 0;
    m_uid.clear();
    // Bumping the counter invalidates any read still in flight.
    ++m_attempt;
}

void RootViewModel::set(bool isLoggedin, bool showOnboarding, bool isCheckingAuth)
{
    // If nothing changed, no signal is emitted.
    if (isLoggedin == m_isLoggedin && showOnboarding == m_showOnboarding
        && isCheckingAuth == m_isCheckingAuth)
        return;
    m_isLoggedin = isLoggedin;
    m_showOnboarding = showOnboarding;
    m_isCheckingAuth = isCheckingAuth;
    emit stateChanged();
    const Screen next = screen();
    if (next != m_screen) {
        m_screen = next;
        emit screenChanged();
    }
}

SessionLogOut::SessionLogOut(QObject *parent) : QObject(parent), m_services(AppServices::current())
{ }

SessionLogOut::SessionLogOut(AppServices &services, QObject *parent)
    : QObject(parent), m_services(&services)
{ }

void SessionLogOut::logOut()
{
    DeviceSettings::instance()->setHasSyncedCloudSettings(false);
    if (m_services)
        m_services->auth().signOut();
    // loggedOut is emitted even when there are no services and nothing was signed out.
    emit loggedOut();
}

} // namespace quorvina
