#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace quorvina {

class AppServices;
class AppState;
class MainScreenInvites;

// An opened link taken apart. QUrl lower-cases scheme and host, so the exact-case checks read
// the raw text; query items are looked up by exact name, first occurrence, fully decoded.
struct InviteLink {
    QString scheme; // as written
    std::optional<QString> host; // as written; none when the link has no authority
    std::optional<QString> type;
    std::optional<QString> id;

    // None when the text does not parse as a URL at all.
    static std::optional<InviteLink> parse(const QString &raw);
    // An id names one document, so it must be one path segment: not empty, no "/", not "." or
    // "..", no control characters, at most 1,500 bytes.
    static bool usableId(const QString &id);

    bool hasOurScheme() const;
    bool hasUsableId() const { return id && usableId(*id); }
    // Scheme "quorvina", host "invite", type "group", usable id: the main screen asks first.
    bool isMainScreenGroupInvite() const;
};

// Every opened link goes through open() exactly once. While a main screen is registered, the
// group invites it accepts go to it alone; every other link goes to the window-level handler.
class InviteLinkRouter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool mainScreenShown READ mainScreenShown NOTIFY mainScreenShownChanged)

public:
    // Null `services` means AppServices::current() at each link.
    InviteLinkRouter(AppServices *services, AppState &state, QObject *parent = nullptr);
    ~InviteLinkRouter() override;

    // The process's router, over AppServices::current() and AppState::instance().
    static InviteLinkRouter *instance();
    static InviteLinkRouter *create(QQmlEngine *, QJSEngine *);

    bool mainScreenShown() const;
    // The main screen's handler registers while it is shown.
    void setMainScreen(MainScreenInvites *screen);
    void clearMainScreen(MainScreenInvites *screen);

    // The window-level handler: adds friends and joins groups at once and reports in AppState.
    void handleDeepLink(const QString &raw);

public slots:
    void open(const QString &raw);
    // For QDesktopServices::setUrlHandler, which hands over a parsed (lower-cased) URL.
    void openUrl(const QUrl &url);

signals:
    void mainScreenShownChanged();
    // A link is done with, after any alert it raised: for instrumentation and tests.
    void handled(const QString &link);

private:
    AppServices *services() const;
    // Alerts appear one turn of the event loop after the link or the completion.
    void reportLater(const QString &message);
    void finishLater(const QString &link);

    QPointer<AppServices> services_;
    QPointer<AppState> state_;
    QPointer<MainScreenInvites> mainScreen_;
};

} // namespace quorvina
