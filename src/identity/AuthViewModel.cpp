#include "identity/AuthViewModel.h"

#include "model/AppUser.h"
#include "model/StoredDocuments.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

namespace quorvina {

namespace {

// The browser flow needs no window, but a sign-in nobody can see started is not one to run.
bool hasVisibleWindow()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(
        windows.cbegin(), windows.cend(), [](const QWindow *w) { return w->isVisible(); });
}

bool isSignedIn(AppServices &services, const QString &uid)
{
    const std::optional<auth::AuthUser> current = services.auth().currentUser();
    return current && current->uid == uid;
}

} // namespace

AuthViewModel::AuthViewModel(QObject *parent) : QObject(parent), services_(AppServices::current())
{ }

AuthViewModel::AuthViewModel(AppServices &services, QObject *parent)
    : QObject(parent), services_(&services)
{ }

void AuthViewModel::signInWithGoogle()
{
    if (!services_ || !services_->signInConfigured())
        return;
    if (!hasVisibleWindow())
        return;
    // The routing may replace this screen at any time, the browser still open: the services
    // carry the flow, the exchange and the merge, and the screen hears the end only if it is
    // still there.
    AppServices *services = services_;
    const QPointer<AuthViewModel> self(this);
    services->googleSignIn().signIn(
        services, [services, self](const cloud::Result<auth::GoogleCredential> &r) {
            if (!r) {
                if (self)
                    self->fail(QStringLiteral("Google sign-in failed: "), r.error());
                return;
            }
            if (r->idToken.isEmpty()) {
                if (self)
                    emit self->finished(false);
                return;
            }
            services->auth().signInWithCredential(
                *r, services, [services, self](const cloud::Result<auth::AuthUser> &user) {
                    if (!user) {
                        if (self)
                            self->fail(QStringLiteral("Authentication failed: "), user.error());
                        return;
                    }
                    storeUser(*services, *user, [services, self, uid = user->uid] {
                        if (self)
                            emit self->finished(isSignedIn(*services, uid));
                    });
                });
        });
}

void AuthViewModel::storeUser(
    AppServices &services, const auth::AuthUser &user, std::function<void()> done)
{
    AppServices *owner = &services;
    const cloud::DocumentReference doc
        = services.db().collection(model::collections::users).document(user.uid);
    // Read first: a returning user keeps the name chosen at onboarding or in the settings.
    doc.get(owner,
        [owner, doc, user, done = std::move(done)](
            const cloud::Result<cloud::DocumentSnapshot> &snapshot) {
            // Signed out, or someone else signed in, while the read ran: not theirs to write.
            if (!isSignedIn(*owner, user.uid)) {
                done();
                return;
            }
            const bool withUsername = snapshot.ok()
                && !snapshot->contains(model::AppUser::key(model::AppUser::CodingKeys::username));
            // A failed write is not the user's problem: they are signed in all the same.
            doc.set(userFields(user, withUsername), true, owner,
                [done](const cloud::Error &) { done(); });
        });
}

cloud::ValueMap AuthViewModel::userFields(const auth::AuthUser &user, bool withUsername)
{
    using model::AppUser;
    namespace userkeys = model::userkeys;
    cloud::ValueMap fields {
        {AppUser::key(AppUser::CodingKeys::uid), user.uid},
        {userkeys::email, user.email.isEmpty() ? QStringLiteral("") : user.email},
        {userkeys::lastUpdated, cloud::FieldValue::serverTimestamp()},
    };
    if (withUsername) {
        const QString name = user.displayName.trimmed();
        fields.insert(
            AppUser::key(AppUser::CodingKeys::username), name.isEmpty() ? tr("New User") : name);
    }
    return fields;
}

QString AuthViewModel::failureText(const QString &prefix, const cloud::Error &error)
{
    QString description = error.description.simplified();
    if (description.isEmpty())
        description = tr("Something went wrong (%1).").arg(cloud::Error::codeName(error.code));
    else if (!description.endsWith(u'.') && !description.endsWith(u'!')
        && !description.endsWith(u'?'))
        description += u'.';
    return prefix + description;
}

void AuthViewModel::fail(const QString &prefix, const cloud::Error &error)
{
    errorMessage_ = failureText(prefix, error);
    emit errorMessageChanged();
    emit finished(false);
}

} // namespace quorvina
