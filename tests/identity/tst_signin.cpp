// The sign-in screen and its model against the embedded server, with the development identity
// provider's page answered over HTTP as a browser would.

#include "AppFixture.h"
#include "QuorvinaTest.h"
#include "Screenshot.h"

#include "app/Application.h"
#include "identity/AuthViewModel.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>

#include <memory>
#include <optional>

using quorvina::AppServices;
using quorvina::AppServicesOptions;
using quorvina::AuthViewModel;
using quorvina::auth::AuthUser;
using quorvina::auth::test::DevAccount;
using quorvina::auth::test::DevBrowser;
using quorvina::cloud::DocumentSnapshot;
using quorvina::cloud::Error;
using quorvina::cloud::Value;
using quorvina::test::TestApp;
using Code = quorvina::cloud::Error::Code;

// Registers the two types with the meta-type system so that QTest::addColumn and QFETCH can carry
// them as data-driven test columns.
Q_DECLARE_METATYPE(DevBrowser::Action)
Q_DECLARE_METATYPE(DevAccount)

namespace {

// The account the development browser answers with in most tests; a first sign-in is expected to
// store its name as the username, as modelGoneMidway checks.
const DevAccount kAda {QStringLiteral("ada@example.com"), QStringLiteral("Ada Lovelace"), {}};
// Upper bound in milliseconds for each wait on a whole browser-plus-server flow; when qWaitFor
// runs past it, it returns false and the surrounding QVERIFY fails.
constexpr int kFlowMs = 30000;

QString str(const Value &value)
{
    // A non-string value becomes visible placeholder text, so a QCOMPARE against an expected
    // string fails and prints something readable.
    return value.toString().value_or(QStringLiteral("<not a string>"));
}

// The sign-in refuses to start without a window to run over.
std::unique_ptr<QWindow> showWindow()
{
    auto window = std::make_unique<QWindow>();
    window->resize(100, 100);
    // The window is shown before the model starts a sign-in. The returned pointer keeps it alive
    // until the test's local goes out of scope.
    window->show();
    return window;
}

// Spins the event loop until the get callback runs. It gives nullopt both after a 10 s timeout and
// on an error result, so a caller's QVERIFY(doc) cannot tell the two apart. A missing document
// still comes back as a snapshot whose exists() is false.
std::optional<DocumentSnapshot> readDocument(
    quorvina::cloud::DocumentDatabase &db, const QString &path)
{
    std::optional<DocumentSnapshot> snapshot;
    bool done = false;
    db.document(path).get(nullptr, [&](const quorvina::cloud::Result<DocumentSnapshot> &r) {
        if (r)
            snapshot = *r;
        done = true;
    });
    // The callback writes into locals of this function by reference, so the wait must see done set
    // before the function returns.
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return std::nullopt;
    return snapshot;
}

// Waits up to 10 s for the write to complete. No answer in that time is turned into a
// DeadlineExceeded error, so callers can always compare .code against Code::Ok.
Error writeDocument(quorvina::cloud::DocumentDatabase &db, const QString &path,
    const quorvina::cloud::ValueMap &fields)
{
    std::optional<Error> result;
    db.document(path).set(fields, true, nullptr, [&](const Error &e) { result = e; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000))
        return Error::make(Code::DeadlineExceeded, QStringLiteral("no answer"));
    return *result;
}

// Waits for the one completion of an attempt, then a little longer for a second that must not come.
bool waitFinished(QSignalSpy &spy)
{
    if (!QTest::qWaitFor([&] { return spy.count() > 0; }, kFlowMs))
        return false;
    // The extra 100 ms lets a duplicate finished emission reach the spy, so the caller's count()
    // == 1 check can catch it.
    QTest::qWait(100);
    return true;
}

// The sign-in screen in a window of its own, as the root view shows it. The screen goes before
// its window, the window before the engine.
struct ShownLoginView {
    // Members are destroyed in reverse order of declaration, so this order is what puts object
    // first, then window, then engine.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> object;
    QQuickItem *view = nullptr;

    // Empty on success, else why not.
    QString show()
    {
        quorvina::configureEngine(engine);
        QQmlComponent component(&engine);
        // Builds a LoginView from inline QML that imports the app module. The URL only names the
        // component for errors and for resolving relative paths.
        component.setData("import Quorvina\nLoginView {}\n", QUrl("qrc:/test/login.qml"));
        object.reset(component.create());
        // This is null if creation failed or if the root object is not an item; errorString then
        // carries the reason back to the caller.
        view = qobject_cast<QQuickItem *>(object.get());
        if (!view)
            return component.errorString();
        // screenSignsInFromTheButton expects the button to be 80 less than this 420 width, so
        // changing the size changes that expectation.
        window.resize(420, 700);
        view->setParentItem(window.contentItem());
        view->setSize(window.size());
        window.show();
        // An empty string means success, which is what callers check with
        // QVERIFY2(problem.isEmpty()).
        return QTest::qWaitForWindowExposed(&window) ? QString() : QStringLiteral("not shown");
    }
};

} // namespace

class SignInTest : public QObject {
    Q_OBJECT

private slots:
    void cannotStart_data();
    void cannotStart();
    void failures_data();
    void failures();
    void writesUserDocument_data();
    void writesUserDocument();
    void earlierFailureStaysAfterSuccess();
    void modelGoneMidway_data();
    void modelGoneMidway();
    void sessionEndsAtOnce();
    void mergeForAnEndedSession();
    void userFields_data();
    void userFields();
    void failureText_data();
    void failureText();
    void screenSignsInFromTheButton();
    void screenshots();
};

void SignInTest::cannotStart_data()
{
    // Each row removes one precondition for starting: the OAuth client ID, the current services,
    // or the window.
    QTest::addColumn<QString>("missing");
    QTest::newRow("client ID") << "clientId";
    QTest::newRow("services") << "services";
    QTest::newRow("window") << "window";
}

// An attempt that cannot start must be silent: no flow active, no finished signal, no error
// message and no page opened.
void SignInTest::cannotStart()
{
    QFETCH(QString, missing);
    QTemporaryDir dir;
    TestApp app;
    std::unique_ptr<AppServices> unconfigured;
    AppServices *services = &app.services();
    if (missing == QLatin1String("clientId")) {
        AppServicesOptions options;
        // Services built with only an embedded database and no OAuth client ID, so
        // signInConfigured() is false.
        options.database = quorvina::cloud::DatabaseOptions::embedded(dir.path());
        unconfigured = std::make_unique<AppServices>(options);
        services = unconfigured.get();
        QVERIFY(!services->signInConfigured());
    }
    if (missing == QLatin1String("services"))
        AppServices::setCurrent(nullptr);
    DevBrowser browser(kAda);
    // The browser is attached even in rows that must fail, so an empty opened() proves the flow
    // never got as far as opening a page.
    services->googleSignIn().setBrowserOpener(browser.opener());
    const auto window = missing == QLatin1String("window") ? nullptr : showWindow();

    std::unique_ptr<AuthViewModel> model = missing == QLatin1String("services")
        ? std::make_unique<AuthViewModel>()
        : std::make_unique<AuthViewModel>(*services);
    QSignalSpy finished(model.get(), &AuthViewModel::finished);
    QSignalSpy message(model.get(), &AuthViewModel::errorMessageChanged);
    model->signInWithGoogle();
    QVERIFY(!services->googleSignIn().isActive());
    // Gives any queued signal 200 ms to arrive before the counts are checked.
    QTest::qWait(200);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(message.count(), 0);
    QCOMPARE(model->errorMessage(), QString());
    QVERIFY(browser.opened().isEmpty());
}

void SignInTest::failures_data()
{
    QTest::addColumn<DevBrowser::Action>("action");
    QTest::addColumn<bool>("foreignIssuer");
    // The expected start of errorMessage. The first three rows fail in the browser part, and the
    // last fails when the server checks the token.
    QTest::addColumn<QString>("prefix");
    QTest::newRow("cancelled on the page")
        << DevBrowser::Action::Cancel << false << "Google sign-in failed: ";
    QTest::newRow("reply with a wrong state")
        << DevBrowser::Action::WrongState << false << "Google sign-in failed: ";
    QTest::newRow("code the provider never issued")
        << DevBrowser::Action::WrongCode << false << "Google sign-in failed: ";
    // Tokens of another server's provider: the browser part succeeds, our server refuses them.
    QTest::newRow("server refuses the ID token")
        << DevBrowser::Action::SignIn << true << "Authentication failed: ";
}

void SignInTest::failures()
{
    QFETCH(DevBrowser::Action, action);
    QFETCH(bool, foreignIssuer);
    QFETCH(QString, prefix);
    TestApp app;
    QVERIFY(app.waitRestored());
    QTemporaryDir dir;
    std::unique_ptr<AppServices> foreign;
    AppServices *services = &app.services();
    // Separate services with their own embedded database in dir, whose sign-in is pointed at the
    // development issuer of app's database. The browser part then succeeds with app's provider,
    // and the foreign database gets tokens from a provider that is not its own.
    if (foreignIssuer) {
        AppServicesOptions options;
        options.database = quorvina::cloud::DatabaseOptions::embedded(dir.path());
        options.database.oauthClientId = quorvina::auth::test::kClientId;
        options.oauthClientId = quorvina::auth::test::kClientId;
        options.signIn = quorvina::auth::GoogleSignInOptions::forIssuer(
            QUrl(app.db().developmentIssuer()), quorvina::auth::test::kClientId);
        foreign = std::make_unique<AppServices>(options);
        services = foreign.get();
    }
    DevBrowser browser(kAda, action);
    services->googleSignIn().setBrowserOpener(browser.opener());
    const auto window = showWindow();

    AuthViewModel model(*services);
    QSignalSpy finished(&model, &AuthViewModel::finished);
    model.signInWithGoogle();
    QVERIFY(waitFinished(finished));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    const QString text = model.errorMessage();
    QVERIFY2(text.startsWith(prefix), qPrintable(text));
    // Beyond the prefix there must be more than three characters and a final full stop, so a bare
    // prefix or an empty description fails.
    QVERIFY2(text.size() > prefix.size() + 3 && text.endsWith(u'.'), qPrintable(text));
    QVERIFY(!services->auth().currentUser());
}

void SignInTest::writesUserDocument_data()
{
    QTest::addColumn<DevAccount>("account");
    QTest::addColumn<QString>("chosenName"); // set before this sign-in; empty: a first sign-in
    QTest::addColumn<QString>("username");
    QTest::newRow("first sign-in takes the display name") << kAda << QString() << "Ada Lovelace";
    QTest::newRow("account without a name")
        << DevAccount {QStringLiteral("anon@example.com"), {}, {}} << QString() << "New User";
    QTest::newRow("returning user keeps the chosen name") << kAda << "countess"
                                                          << "countess";
}

void SignInTest::writesUserDocument()
{
    QFETCH(DevAccount, account);
    QFETCH(QString, chosenName);
    QFETCH(QString, username);
    TestApp app;
    QVERIFY(app.waitRestored());
    // Returning-user row: sign in directly, store a chosen username in users/<uid>, then sign out.
    // The model's sign-in then meets a stored username it must keep.
    if (!chosenName.isEmpty()) {
        QCOMPARE(app.signIn(account), QString());
        QCOMPARE(writeDocument(app.db(), "users/" + app.uid(), {{"username", chosenName}}).code,
            Code::Ok);
        app.auth().signOut();
    }
    // Queues the development browser's answer for the next flow the model starts.
    app.answerNextSignIn(account);
    const auto window = showWindow();

    AuthViewModel model(app.services());
    QSignalSpy finished(&model, &AuthViewModel::finished);
    model.signInWithGoogle();
    QVERIFY(waitFinished(finished));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(model.errorMessage(), QString());

    const QString uid = app.uid();
    QVERIFY(!uid.isEmpty());
    const auto doc = readDocument(app.db(), "users/" + uid);
    QVERIFY(doc && doc->exists());
    QCOMPARE(str(doc->value("uid")), uid);
    QCOMPARE(str(doc->value("email")), account.email);
    QCOMPARE(str(doc->value("username")), username);
    QVERIFY(doc->value("lastUpdated").isTimestamp());
    // The stored document carries uid, email, username and a concrete lastUpdated timestamp, and
    // never an id key.
    QVERIFY(!doc->contains("id"));
}

void SignInTest::earlierFailureStaysAfterSuccess()
{
    TestApp app;
    QVERIFY(app.waitRestored());
    const auto window = showWindow();
    AuthViewModel model(app.services());
    QSignalSpy finished(&model, &AuthViewModel::finished);

    app.answerNextSignIn(kAda, DevBrowser::Action::Cancel);
    model.signInWithGoogle();
    QVERIFY(waitFinished(finished));
    const QString failure = model.errorMessage();
    QVERIFY(failure.startsWith("Google sign-in failed: "));

    app.answerNextSignIn(kAda);
    model.signInWithGoogle();
    // Waits for exactly two emissions, since the spy still holds the one from the failed attempt.
    QVERIFY(QTest::qWaitFor([&] { return finished.count() == 2; }, kFlowMs));
    QCOMPARE(finished.at(1).at(0).toBool(), true);
    QVERIFY(!app.uid().isEmpty());
    // The success leaves the earlier failure's message in place; errorMessage is still the first
    // text.
    QCOMPARE(model.errorMessage(), failure);
}

// The screen may go away while a sign-in runs; what is still on its way must not reach it. The
// browser's answer is still exchanged for a session, and once the session exists the routing
// replaces the screen at once: the merge lands all the same.
void SignInTest::modelGoneMidway_data()
{
    QTest::addColumn<bool>("afterSession"); // false: while the browser is open
    QTest::newRow("during the browser flow") << false;
    QTest::newRow("once the session exists") << true;
}

void SignInTest::modelGoneMidway()
{
    QFETCH(bool, afterSession);
    TestApp app;
    QVERIFY(app.waitRestored());
    app.answerNextSignIn(kAda);
    const auto window = showWindow();
    // The model is on the heap so the test can delete it mid-flow; the QPointer below turns null
    // once it is gone.
    auto *model = new AuthViewModel(app.services());
    QPointer<AuthViewModel> alive(model);
    // Deletes the model as soon as currentUserChanged fires, i.e. once the session exists. The
    // model is the connection's context, so the connection goes with it.
    if (afterSession)
        connect(&app.auth(), &quorvina::auth::AuthClient::currentUserChanged, model,
            [model] { delete model; });
    model->signInWithGoogle();
    if (!afterSession)
        delete model;
    // Waits in order for the browser to finish, the model to be gone, and a session uid to exist.
    QVERIFY(QTest::qWaitFor([&] { return app.browser()->finished(); }, kFlowMs));
    QVERIFY(QTest::qWaitFor([&] { return !alive; }, kFlowMs));
    QVERIFY(QTest::qWaitFor([&] { return !app.uid().isEmpty(); }, kFlowMs));
    const QString uid = app.uid();
    std::optional<DocumentSnapshot> doc;
    // Polls because the merge can land after the model is gone. Each pass is a blocking read of up
    // to 10 s, and passes repeat until lastUpdated appears.
    QVERIFY(QTest::qWaitFor(
        [&] {
            doc = readDocument(app.db(), "users/" + uid);
            return doc && doc->contains("lastUpdated");
        },
        kFlowMs));
    QCOMPARE(str(doc->value("uid")), uid);
    QCOMPARE(str(doc->value("email")), kAda.email);
    QCOMPARE(str(doc->value("username")), kAda.name);
    QVERIFY(doc->value("lastUpdated").isTimestamp());
}

// A session that ends as soon as it exists: the screen reports the sign-in as overtaken, and
// nothing is written for that user.
void SignInTest::sessionEndsAtOnce()
{
    TestApp app;
    QVERIFY(app.waitRestored());
    app.answerNextSignIn(kAda);
    const auto window = showWindow();
    AuthViewModel model(app.services());
    QSignalSpy finished(&model, &AuthViewModel::finished);
    QString uid;
    // Signs out on the first change that brings a uid and records that uid. The empty-uid guard
    // keeps this to one sign-out even if the signal fires again.
    connect(&app.auth(), &quorvina::auth::AuthClient::currentUserChanged, &model, [&] {
        if (uid.isEmpty() && !app.uid().isEmpty()) {
            uid = app.uid();
            app.auth().signOut();
        }
    });
    model.signInWithGoogle();
    QVERIFY(waitFinished(finished));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QVERIFY2(model.errorMessage().startsWith("Authentication failed: "),
        qPrintable(model.errorMessage()));
    QVERIFY(!uid.isEmpty());
    QVERIFY(app.uid().isEmpty());

    // Signs in again as the same account, which must give back the same uid, then shows that no
    // user document was written for it.
    QCOMPARE(app.signIn(kAda), QString());
    QCOMPARE(app.uid(), uid);
    const auto doc = readDocument(app.db(), "users/" + uid);
    QVERIFY(doc);
    QVERIFY(!doc->exists());
}

// A merge whose session has ended by the time its read answers writes nothing, and still ends.
void SignInTest::mergeForAnEndedSession()
{
    TestApp app;
    QVERIFY(app.waitRestored());
    QCOMPARE(app.signIn(kAda), QString());
    // Copies the user, since signOut just below ends the session that currentUser() describes.
    const AuthUser user = *app.auth().currentUser();
    int done = 0;
    // Calls the merge directly and signs out straight after, so the session is gone by the time
    // the merge's read answers. done counts completions.
    AuthViewModel::storeUser(app.services(), user, [&] { ++done; });
    app.auth().signOut();
    QVERIFY(QTest::qWaitFor([&] { return done > 0; }, kFlowMs));
    // A further 100 ms to catch a second completion call, which must not come.
    QTest::qWait(100);
    QCOMPARE(done, 1);

    QCOMPARE(app.signIn(kAda), QString());
    const auto doc = readDocument(app.db(), "users/" + user.uid);
    QVERIFY(doc);
    QVERIFY(!doc->exists());
}

// The merge itself; the development provider always vouches for an address, so an account
// without one only arrives from Google.
void SignInTest::userFields_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<bool>("withUsername");
    QTest::addColumn<QVariant>("username"); // invalid: no username key
    // In order: a full account, no e-mail (null QString), a whitespace-only name that gets the
    // "New User" fallback, and withUsername false, which must leave the username key out entirely.
    QTest::newRow("full account") << "a@b.c"
                                  << "Ada" << true << QVariant("Ada");
    QTest::newRow("no e-mail") << QString() << "Ada" << true << QVariant("Ada");
    QTest::newRow("blank name") << "a@b.c"
                                << "  " << true << QVariant("New User");
    QTest::newRow("name already stored") << QString() << "Ada" << false << QVariant();
}

void SignInTest::userFields()
{
    QFETCH(QString, email);
    QFETCH(QString, displayName);
    QFETCH(bool, withUsername);
    QFETCH(QVariant, username);
    // A user with id u1 and the row's e-mail and display name; the fourth member stays
    // default-constructed.
    const AuthUser user {QStringLiteral("u1"), email, displayName, {}};
    const auto fields = AuthViewModel::userFields(user, withUsername);

    QCOMPARE(str(fields.value("uid")), QStringLiteral("u1"));
    // Always a string, never left out or null.
    QVERIFY(fields.contains("email"));
    QVERIFY(fields.value("email").isString());
    // A null e-mail is stored as an empty string, so the key is always present and typed.
    QCOMPARE(str(fields.value("email")), email.isNull() ? QStringLiteral("") : email);
    // lastUpdated is the server-time marker, not a concrete time; the server fills it in on write.
    QCOMPARE(fields.value("lastUpdated").type(), Value::Type::ServerTimestamp);
    QCOMPARE(fields.contains("username"), username.isValid());
    if (username.isValid())
        QCOMPARE(str(fields.value("username")), username.toString());
    // Exactly uid, email and lastUpdated, plus username only when asked for: 4 keys or 3.
    QCOMPARE(fields.size(), username.isValid() ? 4 : 3);
}

void SignInTest::failureText_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("text");
    // Rows show the rules: a final full stop is added when missing, and whitespace is trimmed and
    // runs collapse ("  no\nroute  " becomes "no route."). An empty description falls back to a
    // sentence naming the error code.
    QTest::newRow("a sentence") << "Sign-in was cancelled."
                                << "P: Sign-in was cancelled.";
    QTest::newRow("no full stop") << "the ID token has expired"
                                  << "P: the ID token has expired.";
    QTest::newRow("stray whitespace") << "  no\nroute  "
                                      << "P: no route.";
    QTest::newRow("nothing said") << ""
                                  << "P: Something went wrong (Unavailable).";
}

void SignInTest::failureText()
{
    QFETCH(QString, description);
    QFETCH(QString, text);
    // The prefix is prepended exactly as given, here "P: ", before the tidied description.
    QCOMPARE(AuthViewModel::failureText("P: ", Error::make(Code::Unavailable, description)), text);
}

// The screen as the root view uses it: a click on the button, the flow, then signedIn.
void SignInTest::screenSignsInFromTheButton()
{
    TestApp app;
    QVERIFY(app.waitRestored());
    app.answerNextSignIn(kAda);
    ShownLoginView shown;
    const QString problem = shown.show();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QQuickItem *view = shown.view;
    QQuickWindow &window = shown.window;

    auto *button = view->findChild<QQuickItem *>("googleSignInButton");
    QVERIFY(button);
    // The button is 50 high and 80 narrower than the 420-wide window set by ShownLoginView::show.
    QCOMPARE(button->height(), 50.0);
    QCOMPARE(button->width(), 420.0 - 80);
    // The string-based SIGNAL form is used because signedIn is declared in QML, so there is no C++
    // member pointer to pass.
    QSignalSpy signedIn(view, SIGNAL(signedIn()));
    // Clicks the button's centre, mapped from item coordinates into window (scene) coordinates, as
    // a user's click would arrive.
    QTest::mouseClick(&window, Qt::LeftButton, {},
        button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    QVERIFY(QTest::qWaitFor([&] { return signedIn.count() > 0; }, kFlowMs));
    QVERIFY(!app.uid().isEmpty());
    // On success the error caption stays hidden.
    QVERIFY(!view->findChild<QQuickItem *>("signInError")->isVisible());
}

void SignInTest::screenshots()
{
    TestApp app;
    QVERIFY(app.waitRestored());
    QQmlEngine engine;
    // Renders the idle screen under the name signin; a non-empty error field reports why it
    // failed.
    const auto plain = quorvina::test::renderComponent(
        engine, "Quorvina", "LoginView", QSize(420, 700), "signin");
    QVERIFY2(plain.error.isEmpty(), qPrintable(plain.error));

    // With a message from a real failure, captured the same way.
    ShownLoginView shown;
    const QString problem = shown.show();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QQuickItem *view = shown.view;
    QQuickWindow &window = shown.window;
    // The screen exposes its model through the viewModel property; the test drives that model
    // directly to get a real failure message.
    auto *model = qvariant_cast<AuthViewModel *>(view->property("viewModel"));
    QVERIFY(model);
    app.answerNextSignIn(kAda, DevBrowser::Action::Cancel);
    model->signInWithGoogle();
    auto *caption = view->findChild<QQuickItem *>("signInError");
    // Waits for the caption carrying the cancel message, then 50 ms more so rendering settles
    // before the grab.
    QVERIFY(QTest::qWaitFor([&] { return caption->isVisible(); }, kFlowMs));
    QTest::qWait(50);
    const QImage image = window.grabWindow();
    QVERIFY(!quorvina::test::saveScreenshot(image, QStringLiteral("signin-error")).isEmpty());
    // The button four times as large, for looking at the mark's few pixels.
    auto *button = view->findChild<QQuickItem *>("googleSignInButton");
    // The button's bounds in scene coordinates, widened to whole pixels, cut out of the grabbed
    // image.
    const QRect area = button->mapRectToScene(button->boundingRect()).toAlignedRect();
    // FastTransformation scales without smoothing, so each source pixel becomes a 4×4 block of the
    // same colour.
    QVERIFY(!quorvina::test::saveScreenshot(
        image.copy(area).scaled(area.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation),
        QStringLiteral("signin-button@4x"))
                 .isEmpty());
}

QUORVINA_TEST_MAIN(SignInTest)
#include "tst_signin.moc"
