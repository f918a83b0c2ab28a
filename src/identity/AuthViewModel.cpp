#include "identity/AuthViewModel.h"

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
    services_->googleSignIn().signIn(this, [this](const cloud::Result<auth::GoogleCredential> &r) {
        if (!r) {
            fail(QStringLiteral("Google sign-in failed: "), r.error());
            return;
        }
        if (r->idToken.isEmpty() || !services_) {
            emit finished(false);
            return;
        }
        services_->auth().signInWithCredential(
            *r, this, [this](const cloud::Result<auth::AuthUser> &user) {
                if (!user) {
                    fail(QStringLiteral("Authentication failed: "), user.error());
                    return;
                }
                storeUser(*user);
            });
    });
}

void AuthViewModel::storeUser(const auth::AuthUser &user)
{
    if (!services_) {
        emit finished(true);
        return;
    }
    const cloud::DocumentReference doc
        = services_->db().collection(QStringLiteral("users")).document(user.uid);
    // Read first: a returning user keeps the name chosen at onboarding or in the settings.
    doc.get(this, [this, doc, user](const cloud::Result<cloud::DocumentSnapshot> &snapshot) {
        const bool withUsername = snapshot.ok() && !snapshot->contains(QStringLiteral("username"));
        // A failed write is not the user's problem: they are signed in all the same.
        doc.set(userFields(user, withUsername), true, this,
            [this](const cloud::Error &) { emit finished(true); });
    });
}

cloud::ValueMap AuthViewModel::userFields(const auth::AuthUser &user, bool withUsername)
{
    cloud::ValueMap fields {
        {QStringLiteral("uid"), user.uid},
        {QStringLiteral("email"), user.email.isEmpty() ? QStringLiteral("") : user.email},
        {QStringLiteral("lastUpdated"), cloud::FieldValue::serverTimestamp()},
    };
    if (withUsername) {
        const QString name = user.displayName.trimmed();
        fields.insert(QStringLiteral("username"), name.isEmpty() ? tr("New User") : name);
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
