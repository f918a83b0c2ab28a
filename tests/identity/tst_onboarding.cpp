/*
 * Qt Test suite for the onboarding flow. It runs against one shared TestApp that is built once and
 * signed in with dev accounts as each case needs. The view-model cases set fields on an
 * OnboardingViewModel, call saveProfile, wait for isSaving to drop and for completed, then read
 * users/<uid> back to check exactly what was stored and what device settings kept. Picture cases
 * write encoded images into a temporary folder, load them, and drain the global thread pool before
 * checking the avatar data. The QML cases build OnboardingView or render it to drive the model
 * through its pages, check the decoration wheel and the photo dialog, and save screenshots.
 */
#include "AppFixture.h"
#include "QuorvinaTest.h"
#include "Screenshot.h"

#include "identity/OnboardingViewModel.h"
#include "model/Trimming.h"
#include "platform/settings/DeviceSettings.h"
#include "ui/PictureString.h"

#include "app/Application.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <memory>

using quorvina::OnboardingViewModel;
using quorvina::cloud::DocumentSnapshot;
using quorvina::cloud::Result;
using quorvina::cloud::Value;
using quorvina::cloud::ValueMap;
using quorvina::test::DevAccount;
using quorvina::test::TestApp;

namespace {

// Account photo URL given to most sign-ins; it is expected back as the stored avatar whenever no
// readable picture replaces it.
const QString kPhoto = QStringLiteral("https://photos.example.com/ada.jpg");

// Encodes the image in memory through a QBuffer. A quality of -1 leaves the choice to the format's
// default. If saving fails, the returned array is empty.
QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// Builds a smooth, well-compressing picture: red rises with x and green with y by integer
// division. For a width of 300, x = 299 gives 299 * 255 / 300 = 254, so red spans 0 to 254.
QImage gradient(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), 128));
    return image;
}

// Noise barely compresses, so even at quality 10 its JPEG is large.
QImage noise(QSize size)
{
    // RGB32 stores each pixel as one 32-bit word, so scan lines can be filled directly as quint32
    // values.
    QImage image(size, QImage::Format_RGB32);
    // A fixed seed makes the noise, and so its JPEG size and the scaling outcome in avatarString,
    // the same on every run.
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

} // namespace

class TestOnboarding : public QObject {
    Q_OBJECT

private:
    // Created in initTestCase and reset in cleanupTestCase, so every case shares one app, one
    // database connection and one auth state.
    std::unique_ptr<TestApp> app_;
    // Holds picture files written by file(); it lives for the whole suite, so loaded paths stay
    // readable until the last case.
    QTemporaryDir files_;
    // Counter that gives each avatarString row its own email, so each row signs in with its own
    // account photo and writes its own profile document.
    int accounts_ = 0;

    // Signs in through the dev account path and fails the current test if an error string comes
    // back or no uid is set. QVERIFY only returns from this helper, so callers go on after a
    // failure here.
    void signIn(const QString &email, const QString &photoUrl = kPhoto)
    {
        const QString error = app_->signIn(DevAccount {email, QStringLiteral("Ada"), photoUrl});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(!app_->uid().isEmpty());
    }

    // Turns the callback read into a blocking one by spinning the event loop for up to 10 s. It
    // returns nullopt on timeout or on an error result; a successful read can still be a document
    // that does not exist, which the refusal tests rely on.
    std::optional<DocumentSnapshot> readUser(const QString &uid)
    {
        std::optional<Result<DocumentSnapshot>> result;
        app_->db().document("users/" + uid).get(nullptr, [&](const Result<DocumentSnapshot> &r) {
            result = r;
        });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000) || !result->ok())
            return std::nullopt;
        return result->value();
    }

    // Seeds fields straight into the user document, outside the view model. It returns false on
    // timeout or on any error reported to the callback.
    bool write(const QString &uid, const ValueMap &fields)
    {
        std::optional<bool> ok;
        app_->db()
            .document("users/" + uid)
            .set(fields, nullptr, [&](const quorvina::cloud::Error &e) { ok = e.ok(); });
        return QTest::qWaitFor([&] { return ok.has_value(); }, 10000) && *ok;
    }

    // Writes bytes under the temporary folder and returns the full path. A failed open or a short
    // write returns an empty string.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = files_.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return {};
        return path;
    }

    // Lets every started read finish and deliver its result.
    static void settleLoads()
    {
        // Waiting on the pool first matters: a result posted after the flush below would otherwise
        // stay undelivered until the next event loop pass.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
    }

    // Saves and waits for the write's end: true when completed() came.
    static bool saveAndWait(OnboardingViewModel &model)
    {
        // The spy is attached before saveProfile, so an emission during the call itself is counted
        // too.
        QSignalSpy completed(&model, &OnboardingViewModel::completed);
        model.saveProfile();
        // A save refused up front never sets isSaving, so this returns false at once instead of
        // waiting out the timeout.
        if (!model.isSaving())
            return false;
        if (!QTest::qWaitFor([&] { return !model.isSaving(); }, 20000))
            return false;
        // Delivers any queued completed emission before counting. Requiring exactly one also fails
        // a save that completes twice.
        QCoreApplication::sendPostedEvents();
        return completed.count() == 1;
    }

private slots:
    void initTestCase()
    {
        // The temporary folder is checked before the app is built, because file() and the picture
        // cases depend on it.
        QVERIFY(files_.isValid());
        app_ = std::make_unique<TestApp>();
        // Waits until the app has restored its state before any case runs.
        QVERIFY(app_->waitRestored());
    }

    void cleanupTestCase() { app_.reset(); }

    // Clears the stored decoration before every case, so checks of userDecoration() see only what
    // that case's save wrote.
    void init() { quorvina::DeviceSettings::instance()->setUserDecoration(QString()); }

    // Only horizontal whitespace is trimmed: tabs, spaces, no-break, ideographic and em spaces go,
    // but leading or trailing line breaks and inner spaces stay.
    void trimsHorizontalSpaceOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addRow("spaces") << "  ada  "
                                << "ada";
        QTest::addRow("tabs") << "\tada\t"
                              << "ada";
        QTest::addRow("no-break and ideographic space")
            << QStringLiteral("\u00a0ada\u3000") << "ada";
        QTest::addRow("inner space kept") << " a d a "
                                          << "a d a";
        QTest::addRow("line breaks kept") << "\nada\r\n "
                                          << "\nada\r\n";
        QTest::addRow("only spaces") << QStringLiteral(" \t\u2003") << "";
        QTest::addRow("empty") << ""
                               << "";
    }

    void trimsHorizontalSpaceOnly()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(quorvina::trimHorizontalSpace(text).toString(), expected);
    }

    void saveMergesTheProfile()
    {
        signIn(QStringLiteral("merge@example.com"));
        const QString uid = app_->uid();
        // Pre-existing fields, including one the model never sets (friends), must survive the
        // save. This checks that the profile is merged rather than replacing the document.
        QVERIFY(write(
            uid, {{"email", "merge@example.com"}, {"friends", quorvina::cloud::ValueList {"x"}}}));

        OnboardingViewModel model(app_->services());
        // The trailing space is kept in the stored username, so the save does not trim a name it
        // has accepted.
        model.setUsername(QStringLiteral("ÄDA İ "));
        model.setBio("Likes tea");
        model.setPronouns("she/her");
        model.setDecoration("crown");
        // Taken before saving; together with the 5 s margins below it allows for clock difference
        // between this machine and the server timestamps.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(saveAndWait(model));
        QCOMPARE(model.errorMessage(), QString());

        const auto doc = readUser(uid);
        QVERIFY(doc && doc->exists());
        const ValueMap fields = doc->fields();
        // The expected names are listed alphabetically, so this also needs keys() to return them
        // in that order. Any extra or missing field fails here.
        QCOMPARE(QStringList(fields.keys()),
            QStringList({"avatar", "bio", "createdAt", "email", "friends", "hasCompletedOnboarding",
                "lastUpdated", "pronouns", "uid", "userDecoration", "username", "usernameLower"}));
        QCOMPARE(fields["uid"], Value(uid));
        QCOMPARE(fields["email"], Value("merge@example.com"));
        QCOMPARE(fields["friends"], Value(quorvina::cloud::ValueList {"x"}));
        QCOMPARE(fields["username"], Value(QStringLiteral("ÄDA İ ")));
        // Locale-independent full lower-casing: dotted capital I becomes i and a combining dot.
        QCOMPARE(fields["usernameLower"], Value(QStringLiteral("äda i\u0307 ")));
        QCOMPARE(fields["bio"], Value("Likes tea"));
        QCOMPARE(fields["pronouns"], Value("she/her"));
        QCOMPARE(fields["avatar"], Value(kPhoto));
        QCOMPARE(fields["userDecoration"], Value("crown"));
        QCOMPARE(fields["hasCompletedOnboarding"], Value(true));
        for (const char *key : {"createdAt", "lastUpdated"}) {
            const auto at = fields[key].toTimestamp();
            QVERIFY2(at, key);
            QVERIFY(at->toMSecsSinceEpoch() >= before - 5000);
            QVERIFY(at->toMSecsSinceEpoch() <= QDateTime::currentMSecsSinceEpoch() + 5000);
        }
        // A successful save also copies the decoration into device settings.
        QCOMPARE(quorvina::DeviceSettings::instance()->userDecoration(), QString("crown"));
    }

    void refusesAnEmptyUsername_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addRow("empty") << "";
        QTest::addRow("spaces") << "   ";
        QTest::addRow("tab and wide spaces") << QStringLiteral("\t\u3000\u00a0");
    }

    void refusesAnEmptyUsername()
    {
        QFETCH(QString, username);
        // Every row reuses the same account; because the save is refused, the document must still
        // be absent afterwards.
        signIn(QStringLiteral("empty@example.com"));
        OnboardingViewModel model(app_->services());
        QSignalSpy completed(&model, &OnboardingViewModel::completed);
        model.setUsername(username);
        model.saveProfile();
        // Checked right after the call, so the refusal has to be synchronous, with no write
        // started.
        QCOMPARE(model.errorMessage(), QString("Username cannot be empty"));
        QVERIFY(!model.isSaving());
        const auto doc = readUser(app_->uid());
        QVERIFY(doc);
        QVERIFY(!doc->exists());
        QCOMPARE(completed.count(), 0);
    }

    void withoutAUserNothingHappens()
    {
        // Waits for the sign-out to take effect, because the model is built from the services'
        // current state.
        app_->auth().signOut();
        QVERIFY(QTest::qWaitFor([&] { return app_->uid().isEmpty(); }, 5000));
        OnboardingViewModel model(app_->services());
        QSignalSpy completed(&model, &OnboardingViewModel::completed);
        model.setUsername("ada");
        model.saveProfile();
        QVERIFY(!model.isSaving());
        // With no user, the save is dropped silently: no error message, no save in flight and no
        // completed signal.
        QCOMPARE(model.errorMessage(), QString());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(completed.count(), 0);
    }

    // The server refuses a document over 1 MiB; the failure shows and a corrected save works.
    void reportsAFailedWrite()
    {
        signIn(QStringLiteral("toolarge@example.com"));
        OnboardingViewModel model(app_->services());
        QSignalSpy completed(&model, &OnboardingViewModel::completed);
        model.setUsername("ada");
        model.setDecoration("fire");
        // 1100 * 1024 = 1,126,400 characters, which is over 1 MiB even at one byte each, so the
        // server refuses the write.
        model.setBio(QString(1100 * 1024, u'b'));
        model.saveProfile();
        QVERIFY(model.isSaving());
        QVERIFY(QTest::qWaitFor([&] { return !model.isSaving(); }, 20000));
        QCoreApplication::sendPostedEvents();
        QVERIFY2(model.errorMessage().startsWith("Could not save your profile: "),
            qPrintable(model.errorMessage()));
        // The message must carry some detail after the fixed prefix, not only the prefix itself.
        QVERIFY(model.errorMessage().size() > QString("Could not save your profile: ").size());
        QCOMPARE(completed.count(), 0);
        // The decoration only reaches device settings after a successful write, so a failed save
        // leaves the cleared value.
        QCOMPARE(quorvina::DeviceSettings::instance()->userDecoration(), QString());
        const auto doc = readUser(app_->uid());
        QVERIFY(doc);
        QVERIFY(!doc->exists());

        // The same model instance saves again after the failure; its error and saving state must
        // allow a retry.
        model.setBio("short");
        QVERIFY(saveAndWait(model));
        QCOMPARE(quorvina::DeviceSettings::instance()->userDecoration(), QString("fire"));
    }

    void avatarString_data()
    {
        QTest::addColumn<QString>("photoUrl");
        QTest::addColumn<QByteArray>("picked");
        // A picked picture replaces the account photo; unreadable bytes, SVG or nothing picked
        // fall back to the account photo URL, or to an empty string when there is none.
        QTest::addColumn<QString>("expected"); // "jpeg": a JPEG data URL of the picked picture
        QTest::addColumn<QSize>("pickedSize");
        QTest::addColumn<bool>("scaled"); // whether the JPEG at full size is too long

        const QByteArray png = encoded(gradient({300, 200}), "png");
        QTest::addRow("picked photo over account photo")
            << kPhoto << png << "jpeg" << QSize(300, 200) << false;
        QTest::addRow("picked photo, no account photo")
            << "" << png << "jpeg" << QSize(300, 200) << false;
        QTest::addRow("picked bytes not a picture")
            << kPhoto << QByteArray("not a picture") << kPhoto << QSize() << false;
        QTest::addRow("svg is not read") << kPhoto
                                         << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' "
                                                       "width='10' height='10'/>")
                                         << kPhoto << QSize() << false;
        QTest::addRow("account photo only") << kPhoto << QByteArray() << kPhoto << QSize() << false;
        QTest::addRow("nothing") << "" << QByteArray() << "" << QSize() << false;
        // 2400 x 1600 noise at quality 100 is meant to stay too long even as a quality 10 JPEG
        // string, which forces a downscale. The row's scaled flag is then checked against that
        // computation below.
        QTest::addRow("huge picture scaled to fit")
            << kPhoto << encoded(noise({2400, 1600}), "jpeg", 100) << "jpeg" << QSize(2400, 1600)
            << true;
    }

    void avatarString()
    {
        QFETCH(QString, photoUrl);
        QFETCH(QByteArray, picked);
        QFETCH(QString, expected);
        QFETCH(QSize, pickedSize);
        QFETCH(bool, scaled);

        // Pre-increment gives the first row avatar-1, and so on, so no two rows share an account
        // or a document.
        signIn(QStringLiteral("avatar-%1@example.com").arg(++accounts_), photoUrl);
        OnboardingViewModel model(app_->services());
        QCOMPARE(model.accountPhotoUrl(), photoUrl);
        model.setUsername("ada");
        if (!picked.isEmpty()) {
            model.loadAvatar(QUrl::fromLocalFile(file("picked", picked)));
            settleLoads();
            // avatarData holds the raw picked bytes even when they are not a picture; only
            // hasAvatar tells whether they decoded.
            QCOMPARE(model.avatarData(), picked);
            QCOMPARE(model.hasAvatar(), expected == "jpeg");
        }
        QVERIFY(saveAndWait(model));

        const auto doc = readUser(app_->uid());
        QVERIFY(doc && doc->exists());
        // A missing or non-string avatar field becomes a marker that cannot equal any expected
        // value.
        const QString avatar = doc->value("avatar").toString().value_or("<missing>");
        if (expected != "jpeg") {
            QCOMPARE(avatar, expected);
            return;
        }
        QVERIFY(avatar.startsWith("data:image/jpeg;base64,"));
        QVERIFY(avatar.size() <= quorvina::kMaxAvatarPictureChars);
        // "data:image/jpeg;base64," is 23 characters, so slicing at 23 leaves only the Base64
        // payload for strict decoding.
        const auto bytes = quorvina::decodeStrictBase64(QStringView(avatar).sliced(23));
        QVERIFY(bytes);
        QVERIFY(bytes->startsWith("\xff\xd8")); // a JPEG
        const QImage image = quorvina::decodePictureBytes(*bytes);
        QVERIFY(!image.isNull());
        // Scaled only when it had to be, and then with its aspect ratio.
        const qsizetype full
            = quorvina::jpegPictureString(quorvina::decodePictureBytes(picked), 10).size();
        QCOMPARE(full > quorvina::kMaxAvatarPictureChars, scaled);
        if (!scaled) {
            QCOMPARE(image.size(), pickedSize);
        } else {
            QVERIFY(image.width() < pickedSize.width());
            // 2400 / 1600 = 1.5. The scaled image must keep that ratio within 0.02, which allows
            // for integer rounding of its dimensions.
            QVERIFY(qAbs(double(image.width()) / image.height() - 1.5) < 0.02);
        }
    }

    void failedReadKeepsThePhoto()
    {
        // No sign-in is needed: loading a picture does not touch the database.
        OnboardingViewModel model(app_->services());
        const QByteArray first = encoded(gradient({40, 40}), "png");
        model.loadAvatar(QUrl::fromLocalFile(file("first.png", first)));
        settleLoads();
        QCOMPARE(model.avatarData(), first);
        QSignalSpy changed(&model, &OnboardingViewModel::avatarDataChanged);
        // Three failing loads (a missing file, a folder and a non-local URL) must each leave the
        // earlier picture and emit no change.
        model.loadAvatar(QUrl::fromLocalFile(files_.filePath("missing.png")));
        model.loadAvatar(QUrl::fromLocalFile(files_.path())); // a folder
        model.loadAvatar(QUrl("https://photos.example.com/remote.png"));
        settleLoads();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(model.avatarData(), first);
        QVERIFY(model.hasAvatar());
    }

    // The pages drive the view model: "Next" tests the untrimmed name, the wheel sets the
    // decoration the preview draws, and a refused save shows its message on the style page.
    void screenFollowsTheModel()
    {
        // An empty account photo means the preview has no fallback picture.
        signIn(QStringLiteral("screen@example.com"), QString());
        QQmlEngine engine;
        // Configures the engine for the app's QML before the component is loaded.
        quorvina::configureEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import Quorvina\nOnboardingView {}\n", QUrl("qrc:/test/Screen.qml"));
        std::unique_ptr<QObject> view(component.create());
        QVERIFY2(view, qPrintable(component.errorString()));
        auto *model = view->property("viewModel").value<OnboardingViewModel *>();
        QVERIFY(model);
        // Looks up named objects in the view's QObject tree. A missing name logs a warning so the
        // joint QVERIFY below shows which one failed.
        const auto find = [&](const char *name) {
            QObject *child = view->findChild<QObject *>(name);
            if (!child)
                qWarning("no %s", name);
            return child;
        };
        QObject *next = find("nextButton");
        QObject *progress = find("progress");
        QObject *pager = find("pager");
        QObject *wheel = find("decorationWheel");
        QObject *overlay = find("previewDecoration");
        QObject *finish = find("finishButton");
        QObject *caption = find("errorCaption");
        QVERIFY(next && progress && pager && wheel && overlay && finish && caption);

        QCOMPARE(next->property("enabled").toBool(), false);
        // Progress reports the 1-based page: 1.0 on the first page and 2.0 once Next has moved to
        // the second.
        QCOMPARE(progress->property("value").toReal(), 1.0);
        QCOMPARE(wheel->property("currentIndex").toInt(), 0);
        QCOMPARE(overlay->property("drawn").toBool(), false);
        // A single space enables Next because the page tests the untrimmed text; the save later
        // refuses the same name once it is trimmed.
        model->setUsername(" ");
        QCOMPARE(next->property("enabled").toBool(), true);
        QMetaObject::invokeMethod(next, "clicked");
        QCOMPARE(view->property("currentStep").toInt(), 1);
        QCOMPARE(pager->property("currentIndex").toInt(), 1);
        QCOMPARE(progress->property("value").toReal(), 2.0);

        const struct {
            int index;
            const char *value;
            qreal ring;
        } wheelRows[]
            = {{3, "crown", 130}, {1, "cyberpunk", 140}, {5, "fire", 140}, {0, "none", 0}};
        for (const auto &row : wheelRows) {
            wheel->setProperty("currentIndex", row.index);
            QCOMPARE(model->decoration(), QString(row.value));
            QCOMPARE(overlay->property("drawn").toBool(), row.ring > 0);
            if (row.ring > 0)
                QCOMPARE(overlay->property("implicitWidth").toReal(), row.ring);
        }

        QSignalSpy completed(model, &OnboardingViewModel::completed);
        QMetaObject::invokeMethod(finish, "clicked");
        // Finish runs the model's save; the trimmed-empty name is refused, the message shows in
        // the caption, and the page stays on step 1.
        QCOMPARE(caption->property("text").toString(), QString("Username cannot be empty"));
        QVERIFY(caption->property("visible").toBool());
        QCOMPARE(view->property("currentStep").toInt(), 1);
        QCOMPARE(completed.count(), 0);
    }

    // The wheel opens on "None" with nothing above it: it does not wrap round to the last
    // options, and "Fire" is only reached by turning it to the end.
    void wheelStartsAtNoneWithoutWrapping()
    {
        signIn(QStringLiteral("wheel@example.com"), QString());
        QQmlEngine engine;
        QStringList above;
        QStringList below;
        QQuickItem *wheel = nullptr;
        const auto result = quorvina::test::renderComponent(engine, "OnboardingTest",
            "OnboardingShot", QSize(393, 760), "onboarding_style_wheel_start", {{"currentStep", 1}},
            1500, [&](QQuickWindow *window, const QImage &) {
                // The view is the window's item, not its child object: search the item tree.
                QList<QQuickItem *> items {window->contentItem()};
                // Breadth-first walk over the item tree that stops at the first item named
                // decorationWheel; appending children while indexing covers every depth.
                for (int i = 0; i < items.size() && !wheel; ++i) {
                    if (items[i]->objectName() == QLatin1String("decorationWheel"))
                        wheel = items[i];
                    items.append(items[i]->childItems());
                }
                if (!wheel)
                    return;
                // The wheel's visible band in scene coordinates; only labels that overlap it count
                // as shown.
                const QRectF band = wheel->mapRectToScene(wheel->boundingRect());
                qreal noneY = -1;
                QList<std::pair<QString, qreal>> rows;
                QList<QQuickItem *> inWheel {wheel};
                // Collects every descendant of the wheel the same way, including delegates that
                // hold the option texts.
                for (int i = 0; i < inWheel.size(); ++i)
                    inWheel.append(inWheel[i]->childItems());
                for (QQuickItem *item : inWheel) {
                    if (!item->inherits("QQuickText") || !item->isVisible())
                        continue;
                    const QRectF box = item->mapRectToScene(item->boundingRect());
                    if (!band.intersects(box))
                        continue;
                    const QString text = item->property("text").toString();
                    if (text == QLatin1String("None"))
                        noneY = box.center().y();
                    rows.append({text, box.center().y()});
                }
                for (const auto &[text, y] : rows) {
                    if (text != QLatin1String("None"))
                        (y < noneY ? above : below).append(text);
                }
                QCOMPARE(wheel->property("currentIndex").toInt(), 0);
                QVERIFY(noneY >= 0);
                // None must sit centred in the band, within 2 px, with nothing above it, which is
                // what rules out wrapping.
                QVERIFY(qAbs(noneY - band.center().y()) < 2);
            });
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QVERIFY(wheel);
        QCOMPARE(above, QStringList());
        QVERIFY2(below.contains(QStringLiteral("Cyberpunk")), qPrintable(below.join(", ")));
        // Cyberpunk shows just below None, while Fire must not be visible from the start position.
        QVERIFY(!below.contains(QStringLiteral("Fire")));
    }

    void photoDialogOpens_data()
    {
        QTest::addColumn<bool>("withPictures");
        QTest::newRow("in the pictures folder") << true;
        QTest::newRow("at home without one") << false;
    }

    // A tap on the badge opens the file dialog, whose own QML needs modules of its own, in the
    // pictures folder, showing images only.
    void photoDialogOpens()
    {
        QFETCH(bool, withPictures);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QByteArray oldHome = qgetenv("HOME");
        // The guard restores HOME on every exit, including early returns from failed checks, so
        // later cases see the real home folder.
        const auto restoreHome = qScopeGuard([&] { qputenv("HOME", oldHome); });
        qputenv("HOME", QFile::encodeName(home.path()));
        if (withPictures)
            QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Pictures")));
        // The dialog is expected to open in HOME/Pictures when that folder exists and in HOME
        // itself otherwise.
        const QUrl expected = QUrl::fromLocalFile(
            withPictures ? home.filePath(QStringLiteral("Pictures")) : home.path());

        // Any warning logged during this case, including ones from the dialog's own QML modules,
        // fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QQmlEngine engine;
        quorvina::configureEngine(engine);
        QQmlComponent component(&engine);
        component.setData(
            "import Quorvina\nOnboardingView {}\n", QUrl("qrc:/test/OnboardingScreen.qml"));
        // Made inside its window, as the root's loader makes it: the dialog finds its window
        // when it is completed.
        QQuickWindow window;
        window.resize(393, 760);
        // beginCreate lets the view be placed inside the window before completeCreate, so the
        // dialog finds its window when completion runs.
        std::unique_ptr<QObject> object(component.beginCreate(engine.rootContext()));
        auto *view = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(view, qPrintable(component.errorString()));
        view->setParentItem(window.contentItem());
        view->setSize(window.size());
        component.completeCreate();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *button = view->findChild<QQuickItem *>("pickPhotoButton");
        QObject *dialog = view->findChild<QObject *>("photoDialog");
        QVERIFY(button && dialog);

        // Clicks the centre of the badge, mapped to scene coordinates, so the real pointer path
        // opens the dialog.
        QTest::mouseClick(&window, Qt::LeftButton, {},
            button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        QTRY_VERIFY(dialog->property("visible").toBool());
        QCOMPARE(dialog->property("currentFolder").toUrl(), expected);
        const QStringList filters = dialog->property("nameFilters").toStringList();
        // One filter entry has to hold every accepted pattern, and SVG is left out, matching the
        // avatar path that does not read SVG.
        QCOMPARE(filters.size(), 1);
        for (const char *pattern : {"*.png", "*.jpg", "*.jpeg", "*.gif", "*.bmp", "*.webp"})
            QVERIFY2(filters.constFirst().contains(QLatin1String(pattern)), pattern);
        QVERIFY(!filters.constFirst().contains(QLatin1String("*.svg")));
        // Gives the shown dialog a short while to paint before the window is grabbed.
        QTest::qWait(100);
        QVERIFY(!quorvina::test::saveScreenshot(window.grabWindow(),
            withPictures ? QStringLiteral("onboarding_photo_dialog")
                         : QStringLiteral("onboarding_photo_dialog_home"))
                     .isEmpty());
        // Closes the dialog through its reject method and waits until it is hidden.
        QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // Destroys the view here, before the window that holds it, while the warning check is
        // still in force.
        object.reset();
    }

    void screenshots()
    {
        signIn(QStringLiteral("shots@example.com"), QString());
        const QByteArray photo = encoded(gradient({200, 200}), "png");
        const QUrl photoUrl = QUrl::fromLocalFile(file("shot.png", photo));
        struct Shot {
            const char *name;
            QVariantMap properties;
        };
        // Each shot sets the screen's properties directly, such as the step, the typed name, the
        // decoration and the picked photo, rather than clicking through.
        const Shot shots[] = {
            {"onboarding_identity", {}},
            {"onboarding_identity_photo", {{"typedUsername", "ada"}, {"photo", photoUrl}}},
            {"onboarding_style_crown",
                {{"currentStep", 1}, {"chosenDecoration", "crown"}, {"typedUsername", "ada"}}},
            {"onboarding_style_photo_cyberpunk",
                {{"currentStep", 1}, {"chosenDecoration", "cyberpunk"}, {"photo", photoUrl}}},
        };
        for (const Shot &shot : shots) {
            // A fresh engine for each shot keeps state from one render out of the next.
            QQmlEngine engine;
            const auto result = quorvina::test::renderComponent(engine, "OnboardingTest",
                "OnboardingShot", QSize(393, 760), shot.name, shot.properties, 1500);
            QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
            // Lets the photo read started by a shot finish before its engine is destroyed and the
            // next render begins.
            settleLoads();
        }
    }
};

QUORVINA_TEST_MAIN(TestOnboarding)
#include "tst_onboarding.moc"
