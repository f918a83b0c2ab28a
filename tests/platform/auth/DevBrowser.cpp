/*
 * Drives the browser side of a development sign-in over HTTP. The opener records the authorisation
 * URL and, unless the action is Nothing, queues load, which fetches the page. submit parses the
 * first form on the page, fills in the account's details, presses the sign-in or cancel button and
 * posts the form. follow takes the redirect to the client's loopback listener, tampers with state
 * or code when asked, and records what the listener answered. Any step that goes wrong calls fail
 * and stops the chain; signInThroughBrowser runs a whole GoogleSignIn with this browser and hands
 * the credential to an AuthClient.
 */
#include "DevBrowser.h"

#include "platform/auth/AuthClient.h"

#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

#include <optional>

namespace quorvina::auth::test {

namespace {

struct Control {
    QString tag; // "input" or "button"
    QMap<QString, QString> attributes;
    QString text; // a button's label
};

QString unescape(QString text)
{
    // "&amp;" is replaced last so that "&amp;lt;" decodes once to "&lt;" and not on to "<".
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&#x27;"), QLatin1String("'"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

QMap<QString, QString> attributes(const QString &inside)
{
    // Groups 2, 3 and 4 hold a double-quoted, single-quoted or bare value. isNull tells an
    // unmatched group apart from an empty quoted value, and a name with no value maps to an empty
    // string.
    static const QRegularExpression attribute(QStringLiteral(
        R"re(([A-Za-z_:][-A-Za-z0-9_:.]*)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))?)re"));
    QMap<QString, QString> out;
    for (const auto &m : attribute.globalMatch(inside)) {
        const QString value = !m.captured(2).isNull() ? m.captured(2)
            : !m.captured(3).isNull()                 ? m.captured(3)
                                                      : m.captured(4);
        // Names are lowercased, and a repeated attribute keeps its last value.
        out.insert(m.captured(1).toLower(), unescape(value));
    }
    return out;
}

QByteArray encodeForm(const QList<std::pair<QString, QString>> &fields)
{
    QByteArray out;
    for (const auto &[key, value] : fields) {
        if (!out.isEmpty())
            out += '&';
        // Keys and values are percent-encoded and joined with "&", so {"a b", "x&y"} becomes
        // a%20b=x%26y.
        out += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

} // namespace

DevBrowser::DevBrowser(DevAccount account, Action action)
    : account_(std::move(account)), action_(action)
{ }

BrowserOpener DevBrowser::opener()
{
    // The returned closure can outlive the browser; through the guarded pointer it then reports
    // that no browser opened instead of touching a destroyed object.
    QPointer<DevBrowser> self(this);
    return [self](const QUrl &url) {
        if (!self)
            return false;
        self->opened_ = url;
        if (self->action_ == Action::Nothing)
            return true;
        // Later, like a browser that starts after the client asked for it.
        QMetaObject::invokeMethod(
            self.data(), [self, url] { self->load(url); }, Qt::QueuedConnection);
        return true;
    };
}

void DevBrowser::fail(const QString &problem)
{
    // Only the first problem is kept, since later steps may fail because of it; every failure
    // still marks the browser finished.
    if (problem_.isEmpty())
        problem_ = problem;
    finished_ = true;
}

void DevBrowser::load(const QUrl &url)
{
    QNetworkRequest request(url);
    // Redirects are not followed, so a page that answers with a redirect lands in the non-200
    // branch.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network_.get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        // deleteLater is used because the reply is still in use inside its own finished signal.
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200) {
            fail(QStringLiteral("the authorisation page answered %1: %2")
                     .arg(status)
                     .arg(QString::fromUtf8(reply->readAll().left(300))));
            return;
        }
        submit(url, reply->readAll());
    });
}

void DevBrowser::submit(const QUrl &page, const QByteArray &bytes)
{
    const QString html = QString::fromUtf8(bytes);
    // Only the first form counts; the lazy .*? ends it at the first closing tag.
    static const QRegularExpression formTag(QStringLiteral(R"re(<form\b([^>]*)>(.*?)</form>)re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto form = formTag.match(html);
    if (!form.hasMatch()) {
        fail(QStringLiteral("no form on the authorisation page"));
        return;
    }
    const QMap<QString, QString> formAttributes = attributes(form.captured(1));
    if (formAttributes.value(QStringLiteral("method")).toLower() != QLatin1String("post")) {
        fail(QStringLiteral("the form does not post"));
        return;
    }
    static const QRegularExpression controlTag(
        QStringLiteral(R"re(<(input)\b([^>]*)/?>|<(button)\b([^>]*)>(.*?)</button>)re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QList<Control> controls;
    // Inputs come from groups 1 and 2 and buttons from groups 3 to 5. A button's label loses any
    // inner tags, so <button><b>Sign in</b></button> reads "Sign in".
    for (const auto &m : controlTag.globalMatch(form.captured(2))) {
        if (!m.captured(1).isEmpty())
            controls.append({QStringLiteral("input"), attributes(m.captured(2)), {}});
        else
            controls.append({QStringLiteral("button"), attributes(m.captured(4)),
                m.captured(5).remove(QRegularExpression(QStringLiteral("<[^>]*>"))).trimmed()});
    }

    QList<std::pair<QString, QString>> fields;
    bool sawEmail = false;
    // Only named inputs that are not buttons are sent. A missing type means text, and hidden
    // inputs keep their value unchanged.
    for (const Control &c : controls) {
        const QString name = c.attributes.value(QStringLiteral("name"));
        if (c.tag != QLatin1String("input") || name.isEmpty())
            continue;
        const QString type = c.attributes.value(QStringLiteral("type"), QStringLiteral("text"));
        if (type == QLatin1String("submit") || type == QLatin1String("button"))
            continue;
        QString value = c.attributes.value(QStringLiteral("value"));
        if (type != QLatin1String("hidden")) {
            const QString lower = name.toLower();
            // The first match decides: a name containing "mail" gets the e-mail before "name" is
            // tried, so "username" gets the display name while "mailname" gets the e-mail. Other
            // visible inputs keep their value attribute.
            if (lower.contains(QLatin1String("mail"))) {
                value = account_.email;
                sawEmail = true;
            } else if (lower.contains(QLatin1String("photo"))
                || lower.contains(QLatin1String("picture"))) {
                value = account_.photoUrl;
            } else if (lower.contains(QLatin1String("name"))) {
                value = account_.name;
            }
        }
        fields.append({name, value});
    }
    if (!sawEmail) {
        fail(QStringLiteral("no e-mail field on the authorisation page"));
        return;
    }
    const bool cancel = action_ == Action::Cancel;
    std::optional<Control> pressed;
    // A button with no type submits and an input with no type does not. The control pressed is the
    // first submit control whose label or value mentions cancel exactly when the action is Cancel.
    for (const Control &c : controls) {
        const QString type = c.attributes.value(QStringLiteral("type"),
            c.tag == QLatin1String("button") ? QStringLiteral("submit") : QStringLiteral("text"));
        if (type != QLatin1String("submit"))
            continue;
        const QString label
            = (c.text + QLatin1Char(' ') + c.attributes.value(QStringLiteral("value"))).toLower();
        if (label.contains(QLatin1String("cancel")) == cancel) {
            pressed = c;
            break;
        }
    }
    if (!pressed) {
        fail(QStringLiteral("no %1 button on the authorisation page")
                 .arg(cancel ? QStringLiteral("Cancel") : QStringLiteral("Sign in")));
        return;
    }
    // A named button sends its own name and value with the form, as a browser does.
    if (const QString name = pressed->attributes.value(QStringLiteral("name")); !name.isEmpty())
        fields.append({name, pressed->attributes.value(QStringLiteral("value"))});

    QString action = pressed->attributes.value(QStringLiteral("formaction"));
    if (action.isEmpty())
        action = formAttributes.value(QStringLiteral("action"));
    const QUrl target = page.resolved(QUrl(action));
    QNetworkRequest request(target);
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network_.post(request, encodeForm(fields));
    connect(reply, &QNetworkReply::finished, this, [this, reply, target] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl location = QUrl(QString::fromUtf8(reply->rawHeader("Location")));
        // The form must answer 302 or 303; its Location is resolved against the post target.
        if (status != 302 && status != 303) {
            fail(QStringLiteral("the form answered %1 instead of a redirect: %2")
                     .arg(status)
                     .arg(QString::fromUtf8(reply->readAll().left(300))));
            return;
        }
        follow(target.resolved(location));
    });
}

void DevBrowser::follow(const QUrl &location)
{
    QUrl url = location;
    // WrongState and WrongCode replace that one query item with "forged" followed by the first 8
    // characters of the original, so the listener receives a value that does not match.
    if (action_ == Action::WrongState || action_ == Action::WrongCode) {
        QUrlQuery query(url);
        const QString key
            = action_ == Action::WrongState ? QStringLiteral("state") : QStringLiteral("code");
        const QString value = query.queryItemValue(key, QUrl::FullyDecoded);
        query.removeAllQueryItems(key);
        query.addQueryItem(key, QStringLiteral("forged") + value.left(8));
        url.setQuery(query);
    }
    QNetworkReply *reply = network_.get(QNetworkRequest(url));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        callbackStatus_ = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        callbackBody_ = reply->readAll();
        // Status 0 means no HTTP answer arrived. In either case the browser is finished, and the
        // status and body stay readable.
        if (callbackStatus_ == 0)
            fail(QStringLiteral("the loopback listener did not answer: %1")
                     .arg(reply->errorString()));
        finished_ = true;
    });
}

QString signInThroughBrowser(AuthClient &auth, const QUrl &issuer, const QString &clientId,
    const DevAccount &account, int timeoutMs)
{
    DevBrowser browser(account);
    GoogleSignIn signIn(GoogleSignInOptions::forIssuer(issuer, clientId));
    signIn.setBrowserOpener(browser.opener());
    QObject context;
    std::optional<cloud::Result<GoogleCredential>> credential;
    signIn.signIn(&context, [&](const cloud::Result<GoogleCredential> &r) { credential = r; });
    // Each wait has the full timeout, so the whole sign-in can take up to twice timeoutMs; the
    // browser's problem is added to show where it stopped.
    if (!QTest::qWaitFor([&] { return credential.has_value(); }, timeoutMs))
        return QStringLiteral("no credential in time; browser: %1").arg(browser.problem());
    if (!credential->ok())
        return QStringLiteral("sign-in failed: %1; browser: %2")
            .arg(credential->error().toString(), browser.problem());
    std::optional<cloud::Result<AuthUser>> user;
    auth.signInWithCredential(
        credential->value(), &context, [&](const cloud::Result<AuthUser> &r) { user = r; });
    if (!QTest::qWaitFor([&] { return user.has_value(); }, timeoutMs))
        return QStringLiteral("no answer from the auth service in time");
    if (!user->ok())
        return QStringLiteral("the auth service refused: %1").arg(user->error().toString());
    return {};
}

} // namespace quorvina::auth::test
