// The settings screen's view model against a real quorvina-server on loopback with two signed-in
// users, Ada and Bob, each in an application of their own on one machine: they share the
// device settings and the secure store, as two accounts on one desktop do.

#include "AppFixture.h"
#include "QuorvinaTest.h"

#include "model/AppUser.h"
#include "platform/cloud/Value.h"
#include "platform/settings/DeviceSettings.h"
#include "settings/SettingsViewModel.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <vector>

using quorvina::DeviceSettings;
using quorvina::SecureStore;
using quorvina::SecureStoreResult;
using quorvina::cloud::DocumentSnapshot;
using quorvina::cloud::Result;
using quorvina::cloud::Value;
using quorvina::cloud::ValueMap;
using quorvina::settings::SettingsViewModel;
using quorvina::test::TestApp;

namespace {

const char *const kSynced[]
    = {"appTheme", "customGradStart", "customGradEnd", "appLanguage", "summarizeMode", "aiModel"};

QString device(const QString &key)
{
    return DeviceSettings::instance()->property(key.toLatin1()).toString();
}

} // namespace

class TestSettingsViewModel : public QObject {
    Q_OBJECT

private:
    quorvina::auth::test::TestServer server_;
    std::vector<std::unique_ptr<TestApp>> people_;

    TestApp &ada() { return *people_[0]; }
    TestApp &bob() { return *people_[1]; }
    TestApp &admin() { return *people_[2]; }

    // Replaces the user's whole document.
    bool writeProfile(TestApp &app, const ValueMap &fields)
    {
        return quorvina::test::waitWrite([&](QObject *context, auto callback) {
            app.db().collection("users").document(app.uid()).set(fields, context, callback);
        });
    }
    ValueMap readProfile(TestApp &app)
    {
        std::optional<ValueMap> fields;
        QObject context;
        app.db().collection("users").document(app.uid()).get(
            &context, [&](const Result<DocumentSnapshot> &r) {
                fields = r.ok() && r->exists() ? r->fields() : ValueMap();
            });
        if (!QTest::qWaitFor([&] { return fields.has_value(); }, 10000))
            qWarning() << "profile not read";
        return fields.value_or(ValueMap());
    }
    std::optional<DocumentSnapshot> readSnapshot(TestApp &app)
    {
        std::optional<DocumentSnapshot> snapshot;
        bool done = false;
        QObject context;
        app.db().collection("users").document(app.uid()).get(
            &context, [&](const Result<DocumentSnapshot> &r) {
                done = true;
                if (r.ok())
                    snapshot = *r;
            });
        (void)QTest::qWaitFor([&] { return done; }, 10000);
        return snapshot;
    }
    QString storedKey(TestApp &app, const QString &entry)
    {
        std::optional<QString> text;
        QObject context;
        app.services().secureStore().read(
            entry, &context, [&](const SecureStoreResult &r) { text = r.text; });
        (void)QTest::qWaitFor([&] { return text.has_value(); }, 10000);
        return text.value_or(QStringLiteral("<unread>"));
    }
    bool storeKey(TestApp &app, const QString &entry, const QString &key)
    {
        std::optional<bool> ok;
        QObject context;
        if (key.isEmpty())
            app.services().secureStore().remove(
                entry, &context, [&](const SecureStoreResult &r) { ok = r.ok(); });
        else
            app.services().secureStore().write(
                entry, key, &context, [&](const SecureStoreResult &r) { ok = r.ok(); });
        return QTest::qWaitFor([&] { return ok.has_value(); }, 10000) && *ok;
    }
    // Loads into a fresh view model and waits until the document has been applied (or not).
    std::unique_ptr<SettingsViewModel> loaded(TestApp &app)
    {
        auto model = std::make_unique<SettingsViewModel>(app.services());
        model->fetchProfile();
        // The read and its completion; a load that applies nothing changes no field.
        QTest::qWait(300);
        return model;
    }
    void resetDevice()
    {
        DeviceSettings *settings = DeviceSettings::instance();
        settings->setAppTheme("system");
        settings->setCustomGradStart("FF7E5F");
        settings->setCustomGradEnd("FEB47B");
        settings->setAppLanguage("system");
        settings->setSummarizeMode("off");
        settings->setAiModel("gemini");
        settings->setUserDecoration("none");
        settings->setHasSyncedCloudSettings(false);
    }

private slots:
    void initTestCase()
    {
        quorvina::auth::test::TestServer::Options options;
        options.administrators = {"admin@example.com"};
        const QString error = server_.start(options);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        people_ = quorvina::test::signedInApps(server_, {"Ada", "Bob", "Admin"});
        QCOMPARE(people_.size(), size_t(3));
    }
    void init() { resetDevice(); }

    // What each profile field shows for what the document stores under its key.
    void loadsProfileFields_data()
    {
        QTest::addColumn<ValueMap>("stored");
        QTest::addColumn<QVariantMap>("shown");
        QTest::newRow("every field")
            << ValueMap {{"username", "ada"}, {"avatar", "data:image/jpeg;base64,AA=="},
                   {"bannerURL", "https://example.com/b.png"}, {"bio", "Hi"},
                   {"customStatus", "Away"}, {"pronouns", "she/her"}, {"allowNSFW", true},
                   {"requireRequestApproval", true}}
            << QVariantMap {{"username", "ada"}, {"avatarURL", "data:image/jpeg;base64,AA=="},
                   {"bannerURL", "https://example.com/b.png"}, {"userBio", "Hi"},
                   {"customStatus", "Away"}, {"pronouns", "she/her"}, {"allowNSFW", true},
                   {"requireRequestApproval", true}};
        QTest::newRow("missing and mistyped")
            << ValueMap {{"bio", 42}, {"allowNSFW", "yes"}}
            << QVariantMap {{"username", ""}, {"userBio", ""}, {"avatarURL", ""},
                   {"allowNSFW", false}, {"requireRequestApproval", false}};
    }
    void loadsProfileFields()
    {
        QFETCH(ValueMap, stored);
        QFETCH(QVariantMap, shown);
        stored["uid"] = ada().uid();
        QVERIFY(writeProfile(ada(), stored));
        SettingsViewModel model(ada().services());
        model.setUsername("typed, not saved");
        model.setAllowNSFW(true);
        QSignalSpy changed(&model, &SettingsViewModel::profileChanged);
        model.fetchProfile();
        QTRY_VERIFY(model.username() != "typed, not saved");
        for (auto it = shown.cbegin(); it != shown.cend(); ++it)
            QCOMPARE(model.property(it.key().toLatin1()), it.value());
    }

    // The synced settings are copied once (empty text too); the decoration at every load.
    void copiesDeviceSettingsOnce()
    {
        QVERIFY(writeProfile(ada(),
            {{"uid", ada().uid()}, {"username", "ada"}, {"appTheme", ""},
                {"customGradStart", "112233"}, {"customGradEnd", "445566"}, {"appLanguage", "ja"},
                {"summarizeMode", "all"}, {"aiModel", 7}, {"userDecoration", "neon"}}));
        loaded(ada());
        QTRY_VERIFY(DeviceSettings::instance()->hasSyncedCloudSettings());
        QCOMPARE(device("appTheme"), QString(""));
        QCOMPARE(device("customGradStart"), QString("112233"));
        QCOMPARE(device("customGradEnd"), QString("445566"));
        QCOMPARE(device("appLanguage"), QString("ja"));
        QCOMPARE(device("summarizeMode"), QString("all"));
        QCOMPARE(device("aiModel"), QString("gemini")); // not text: unchanged
        QCOMPARE(device("userDecoration"), QString("neon"));

        // Once copied, a load changes only the profile and the decoration.
        DeviceSettings::instance()->setUserDecoration("fire"); // chosen, not saved
        QVERIFY(writeProfile(ada(),
            {{"uid", ada().uid()}, {"username", "ada2"}, {"appTheme", "dark"},
                {"userDecoration", "crown"}}));
        auto model = loaded(ada());
        QTRY_COMPARE(model->username(), QString("ada2"));
        QCOMPARE(device("userDecoration"), QString("crown"));
        QCOMPARE(device("appTheme"), QString(""));

        // After a log-out the next load copies again; a document with none of the keys still
        // sets the flag.
        resetDevice();
        QVERIFY(writeProfile(ada(), {{"uid", ada().uid()}, {"username", "ada"}}));
        loaded(ada());
        QTRY_VERIFY(DeviceSettings::instance()->hasSyncedCloudSettings());
        for (const char *key : kSynced)
            QVERIFY2(!device(key).isEmpty(), key);
    }

    // A missing document, or nobody signed in, changes nothing and copies nothing.
    void missingDocumentChangesNothing()
    {
        QVERIFY(quorvina::test::waitWrite([&](QObject *context, auto callback) {
            bob().db().collection("users").document(bob().uid()).remove(context, callback);
        }));
        SettingsViewModel model(bob().services());
        model.setUsername("kept");
        model.fetchProfile();
        QTest::qWait(500);
        QCOMPARE(model.username(), QString("kept"));
        QVERIFY(!DeviceSettings::instance()->hasSyncedCloudSettings());
    }

    // A read that completes after its account signed out copies nothing into the device.
    void readAfterSignOutIsDropped()
    {
        auto solo = std::make_unique<TestApp>(server_);
        QVERIFY(solo->waitRestored());
        QCOMPARE(solo->signInWithDevToken({"dora@example.com", "Dora", {}}), QString());
        QVERIFY(writeProfile(*solo,
            {{"uid", solo->uid()}, {"username", "dora"}, {"appTheme", "dark"},
                {"userDecoration", "matrix"}}));
        SettingsViewModel model(solo->services());
        model.fetchProfile();
        solo->auth().signOut();
        QTest::qWait(500);
        QCOMPARE(model.username(), QString());
        QCOMPARE(device("appTheme"), QString("system"));
        QCOMPARE(device("userDecoration"), QString("none"));
        QVERIFY(!DeviceSettings::instance()->hasSyncedCloudSettings());
        quorvina::AppServices::setCurrent(&ada().services());
    }

    // An old key in the document moves into the account's own entry of the secure store (unless
    // one is there) and leaves the document; the next account on the machine has its own entry.
    void oldAiKeyMovesPerAccount_data()
    {
        QTest::addColumn<QString>("onDevice");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no key on the device") << QString() << QString("doc-key");
        QTest::newRow("a key on the device stays")
            << QString("device-key") << QString("device-key");
    }
    void oldAiKeyMovesPerAccount()
    {
        QFETCH(QString, onDevice);
        QFETCH(QString, expected);
        if (qEnvironmentVariableIsSet("QUORVINA_EXPECT_SECRET_SERVICE"))
            QTRY_COMPARE(
                ada().services().secureStore().backend(), SecureStore::Backend::SecretService);
        const QString adaEntry = SecureStore::aiApiKeyFor(ada().uid());
        const QString bobEntry = SecureStore::aiApiKeyFor(bob().uid());
        QVERIFY(storeKey(ada(), adaEntry, onDevice));
        QVERIFY(storeKey(bob(), bobEntry, QString()));
        QVERIFY(writeProfile(
            ada(), {{"uid", ada().uid()}, {"username", "ada"}, {"aiApiKey", "doc-key"}}));
        loaded(ada());
        QTRY_VERIFY(!readProfile(ada()).contains("aiApiKey"));
        QCOMPARE(storedKey(ada(), adaEntry), expected);

        // Bob on the same machine: his chats never use Ada's key.
        resetDevice();
        QVERIFY(writeProfile(bob(), {{"uid", bob().uid()}, {"username", "bob"}}));
        loaded(bob());
        QTRY_VERIFY(DeviceSettings::instance()->hasSyncedCloudSettings());
        QCOMPARE(storedKey(bob(), bobEntry), QString());
        QCOMPARE(storedKey(ada(), adaEntry), expected);
    }

    // The key field edits the account's own entry; another account on the machine sees none.
    void aiKeyFieldPerAccount()
    {
        QVERIFY(storeKey(bob(), SecureStore::aiApiKeyFor(bob().uid()), QString()));
        SettingsViewModel edit(ada().services());
        edit.setAiApiKey("sk-ada");
        QTRY_COMPARE(storedKey(ada(), SecureStore::aiApiKeyFor(ada().uid())), QString("sk-ada"));
        QVERIFY(!readProfile(ada()).contains("aiApiKey"));

        SettingsViewModel again(ada().services());
        again.loadAiApiKey();
        QTRY_COMPARE(again.aiApiKey(), QString("sk-ada"));
        // An edit made before the read came back is not replaced by the read.
        SettingsViewModel typing(ada().services());
        typing.loadAiApiKey();
        typing.setAiApiKey("sk-new");
        QTest::qWait(300);
        QCOMPARE(typing.aiApiKey(), QString("sk-new"));
        QTRY_COMPARE(storedKey(ada(), SecureStore::aiApiKeyFor(ada().uid())), QString("sk-new"));

        SettingsViewModel other(bob().services());
        other.loadAiApiKey();
        QTest::qWait(300);
        QCOMPARE(other.aiApiKey(), QString());
        // Emptied, the entry goes.
        typing.setAiApiKey("");
        QTRY_COMPARE(storedKey(ada(), SecureStore::aiApiKeyFor(ada().uid())), QString());
    }

    // The merge: sixteen keys as edited and set, lastUpdated from the server, and uid.
    void saveWritesProfileAndSettings()
    {
        QVERIFY(quorvina::test::waitWrite([&](QObject *context, auto callback) {
            ada().db().collection("users").document(ada().uid()).remove(context, callback);
        }));
        DeviceSettings *settings = DeviceSettings::instance();
        settings->setAppTheme("custom");
        settings->setCustomGradStart("010203");
        settings->setAppLanguage("de");
        settings->setSummarizeMode("long");
        settings->setAiModel("claude");
        settings->setUserDecoration("fire");
        SettingsViewModel model(ada().services());
        model.setUsername("  ÄDA Lovelace ");
        model.setAvatarURL("data:image/jpeg;base64,AA==");
        model.setUserBio("bio");
        model.setCustomStatus("status");
        model.setPronouns("she");
        model.setRequireRequestApproval(true);
        model.saveProfile();
        QTRY_COMPARE(model.errorMessage(), QString("Profile successfully saved!"));
        QVERIFY(model.messageIsSuccess());

        const ValueMap stored = readProfile(ada());
        const ValueMap expected {{"uid", ada().uid()}, {"username", "  ÄDA Lovelace "},
            {"usernameLower", "  äda lovelace "}, {"avatar", "data:image/jpeg;base64,AA=="},
            {"bannerURL", ""}, {"bio", "bio"}, {"customStatus", "status"}, {"pronouns", "she"},
            {"allowNSFW", false}, {"requireRequestApproval", true}, {"appTheme", "custom"},
            {"customGradStart", "010203"}, {"customGradEnd", "FEB47B"}, {"appLanguage", "de"},
            {"summarizeMode", "long"}, {"aiModel", "claude"}, {"userDecoration", "fire"}};
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(stored.value(it.key()) == it.value(), qPrintable(it.key()));
        QVERIFY(stored.value("lastUpdated").isTimestamp());
        QCOMPARE(stored.size(), expected.size() + 1);
        // Saved onto a missing document, it still makes a user the others can read.
        const auto snapshot = readSnapshot(ada());
        QVERIFY(snapshot && quorvina::model::AppUser::decode(*snapshot));

        // The success text goes three seconds later, whatever came meanwhile.
        QTRY_COMPARE_WITH_TIMEOUT(model.errorMessage(), QString(), 5000);
        QVERIFY(!model.messageIsSuccess());
    }

    // A refused save shows the server's reason in red; nothing is written.
    void refusedSaveShowsError()
    {
        QVERIFY(writeProfile(ada(), {{"uid", ada().uid()}, {"username", "ada"}}));
        SettingsViewModel model(ada().services());
        model.setUsername("ada");
        model.setBannerURL(QString(1100 * 1024, u'a')); // over a document's limit
        model.saveProfile();
        QTRY_VERIFY(!model.errorMessage().isEmpty());
        QVERIFY(!model.messageIsSuccess());
        QVERIFY(!readProfile(ada()).contains("bannerURL"));
    }

    // A cropped picture becomes a JPEG data URL of the same size; a null one is an error.
    void uploadImageEncodesPicture()
    {
        SettingsViewModel model(ada().services());
        QImage picture(300, 300, QImage::Format_RGB32);
        picture.fill(Qt::red);
        model.uploadImage(picture, true);
        QVERIFY(model.isUploadingBanner());
        QVERIFY(!model.isUploading());
        QTRY_VERIFY(!model.isUploadingBanner());
        QVERIFY(model.bannerURL().startsWith("data:image/jpeg;base64,"));
        QCOMPARE(model.avatarURL(), QString());
        QImage decoded;
        QVERIFY(decoded.loadFromData(QByteArray::fromBase64(
            model.bannerURL().mid(int(qstrlen("data:image/jpeg;base64,"))).toLatin1())));
        QCOMPARE(decoded.size(), QSize(300, 300));

        model.setAvatarURL("before");
        model.uploadImage(QImage(), false);
        QVERIFY(model.isUploading());
        QTRY_VERIFY(!model.isUploading());
        QCOMPARE(model.avatarURL(), QString("before"));
        QCOMPARE(model.errorMessage(), QString("Image processing failed"));
        QVERIFY(!model.messageIsSuccess());
    }

    // Two crops in a row: the later one's picture stays, whichever encoding ends last.
    void laterUploadWins()
    {
        SettingsViewModel model(ada().services());
        QImage large(3000, 3000, QImage::Format_RGB32);
        large.fill(Qt::red);
        QImage small(8, 8, QImage::Format_RGB32);
        small.fill(Qt::green);
        model.uploadImage(large, false);
        model.uploadImage(small, false);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        QTRY_VERIFY(!model.isUploading());
        QTest::qWait(50); // the older encoding's queued result, too
        QImage decoded;
        QVERIFY(decoded.loadFromData(QByteArray::fromBase64(
            model.avatarURL().mid(int(qstrlen("data:image/jpeg;base64,"))).toLatin1())));
        QCOMPARE(decoded.size(), QSize(8, 8));
    }

    // "Delete" in the alert: the account and the user document go in one server call, the
    // synced settings count as not synced, and the screen hears that it is done. The same
    // person comes back as somebody new.
    void deleteAccountRemovesAccountAndDocument()
    {
        auto carol = std::make_unique<TestApp>(server_);
        QVERIFY(carol->waitRestored());
        QCOMPARE(carol->signInWithDevToken({"carol@example.com", "Carol", {}}), QString());
        const QString uid = carol->uid();
        QVERIFY(writeProfile(*carol, {{"uid", uid}, {"username", "carol"}}));
        DeviceSettings::instance()->setHasSyncedCloudSettings(true);

        SettingsViewModel model(carol->services());
        QSignalSpy deleted(&model, &SettingsViewModel::accountDeleted);
        model.deleteAccountConfirmed();
        QVERIFY(!DeviceSettings::instance()->hasSyncedCloudSettings());
        QVERIFY(deleted.wait(10000));
        QCOMPARE(model.errorMessage(), QString());
        QCOMPARE(carol->uid(), QString());
        const auto gone = quorvina::test::readDocument(bob(), "users/" + uid);
        QVERIFY(gone.has_value());
        QVERIFY(!gone->exists());

        QCOMPARE(carol->signInWithDevToken({"carol@example.com", "Carol", {}}), QString());
        QVERIFY(carol->uid() != uid);
    }

    // A deletion that fails keeps the account and its document, and the status line shows the
    // text that came back; the synced settings stay cleared.
    void failedDeletionShowsItsText()
    {
        auto dave = std::make_unique<TestApp>(server_);
        QVERIFY(dave->waitRestored());
        QCOMPARE(dave->signInWithDevToken({"dave@example.com", "Dave", {}}), QString());
        const QString uid = dave->uid();
        QVERIFY(writeProfile(*dave, {{"uid", uid}, {"username", "dave"}}));
        // A ban in force: the server refuses, as the ban would go with the account.
        QVERIFY(quorvina::test::waitWrite([&](QObject *context, auto callback) {
            admin().db().collection("users").document(uid).set(
                {{"bannedUntil",
                    Value(quorvina::cloud::Timestamp::fromDateTime(
                        QDateTime::currentDateTimeUtc().addDays(1)))}},
                true, context, callback);
        }));
        DeviceSettings::instance()->setHasSyncedCloudSettings(true);

        SettingsViewModel model(dave->services());
        QSignalSpy deleted(&model, &SettingsViewModel::accountDeleted);
        model.deleteAccountConfirmed();
        QVERIFY(!DeviceSettings::instance()->hasSyncedCloudSettings());
        QTRY_COMPARE_WITH_TIMEOUT(
            model.errorMessage(), QString("the account is not deleted while its ban lasts"), 10000);
        QVERIFY(!model.messageIsSuccess());
        QCOMPARE(deleted.count(), 0);
        QCOMPARE(dave->uid(), uid);
        const auto kept = quorvina::test::readDocument(bob(), "users/" + uid);
        QVERIFY(kept.has_value());
        QVERIFY(kept->exists());
        QVERIFY(!DeviceSettings::instance()->hasSyncedCloudSettings());
    }

    // Nobody signed in: nothing happens, the completion never comes.
    void deleteWithoutUserDoesNothing()
    {
        TestApp nobody(server_);
        QVERIFY(nobody.waitRestored());
        SettingsViewModel model(nobody.services());
        bool called = false;
        model.deleteAccount([&called](bool, const QString &) { called = true; });
        QTest::qWait(300);
        QVERIFY(!called);
        QCOMPARE(model.errorMessage(), QString());
    }

    // The deletion completes when its screen is gone; the late answer reaches nobody.
    void deletionOutlivesItsViewModel()
    {
        auto erin = std::make_unique<TestApp>(server_);
        QVERIFY(erin->waitRestored());
        QCOMPARE(erin->signInWithDevToken({"erin@example.com", "Erin", {}}), QString());
        const QString uid = erin->uid();
        QVERIFY(writeProfile(*erin, {{"uid", uid}, {"username", "erin"}}));
        bool called = false;
        {
            SettingsViewModel model(erin->services());
            model.deleteAccount([&called](bool, const QString &) { called = true; });
        }
        QTRY_COMPARE_WITH_TIMEOUT(erin->uid(), QString(), 10000);
        QVERIFY(!called);
        const auto gone = quorvina::test::readDocument(bob(), "users/" + uid);
        QVERIFY(gone.has_value());
        QVERIFY(!gone->exists());
    }
};

QUORVINA_TEST_MAIN(TestSettingsViewModel)
#include "tst_settingsviewmodel.moc"
