#pragma once

#include "platform/auth/Registration.h"
#include "platform/cloud/References.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quorvina {

class AppServices;

// Which of the four screens fills the window: the loading screen while the session and the
// user's document are being checked, the sign-in, the onboarding or the main screen. Holds one
// sign-in state listener for its whole life; a rebuilt root makes its own.
class RootViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoggedin READ isLoggedin NOTIFY stateChanged)
    Q_PROPERTY(bool showOnboarding READ showOnboarding NOTIFY stateChanged)
    Q_PROPERTY(bool isCheckingAuth READ isCheckingAuth NOTIFY stateChanged)
    Q_PROPERTY(Screen screen READ screen NOTIFY screenChanged)

public:
    enum class Screen { Loading, SignIn, Onboarding, Main };
    Q_ENUM(Screen)

    // Reads users/<uid> once and answers through `done`, only while `context` exists.
    using UserDocumentReader
        = std::function<void(const QString &uid, QObject *context, cloud::DocumentCallback done)>;

    // Over AppServices::current(), as QML makes it.
    explicit RootViewModel(QObject *parent = nullptr);
    explicit RootViewModel(AppServices &services, QObject *parent = nullptr);
    ~RootViewModel() override;

    bool isLoggedin() const { return m_isLoggedin; }
    bool showOnboarding() const { return m_showOnboarding; }
    bool isCheckingAuth() const { return m_isCheckingAuth; }
    Screen screen() const;

    // Replaces how the user's document is read; the default asks the document database.
    void setUserDocumentReader(UserDocumentReader reader);
    // The wait before the next attempt after a failed read; 0 when none is pending.
    int retryDelayMs() const { return m_retryTimer.isActive() ? m_retryDelayMs : 0; }

    // The sign-in screen's report of a successful sign-in.
    Q_INVOKABLE void signedIn();
    Q_INVOKABLE void completeOnboarding();
    Q_INVOKABLE void logout();

signals:
    void stateChanged();
    void screenChanged();

private:
    void init();
    void onAuthState(const QString &uid);
    void readUserDocument();
    void onUserDocument(
        const QString &uid, quint64 attempt, const cloud::Result<cloud::DocumentSnapshot> &result);
    void stopReading();
    void set(bool isLoggedin, bool showOnboarding, bool isCheckingAuth);

    QPointer<AppServices> m_services;
    UserDocumentReader m_reader;
    auth::Registration m_authListener;

    bool m_isLoggedin = false;
    bool m_showOnboarding = false;
    bool m_isCheckingAuth = true;
    Screen m_screen = Screen::Loading;

    QString m_uid; // whose document is being read; empty when none
    quint64 m_attempt = 0; // bumped by every read started or abandoned
    int m_retryDelayMs = 0;
    QTimer m_retryTimer;
};

// The log-out of a screen that offers one (the root then shows the sign-in screen).
class SessionLogOut : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit SessionLogOut(QObject *parent = nullptr);
    explicit SessionLogOut(AppServices &services, QObject *parent = nullptr);

    // The cloud settings count as not synced, then the session ends (a failure on the server
    // side is of no concern: the session here ends at once), then loggedOut() lets the root
    // sign out its own way too.
    Q_INVOKABLE void logOut();

signals:
    void loggedOut();

private:
    QPointer<AppServices> m_services;
};

} // namespace quorvina
