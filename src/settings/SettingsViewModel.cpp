/*
 * Backs the settings screen. fetchProfile reads the signed-in user's document once, and
 * applyProfile copies its fields into the view model's properties. It copies the decoration into
 * DeviceSettings on every load, but copies the other synced device settings and any document-held
 * AI key only while DeviceSettings has not marked them synced. saveProfile merges the properties
 * and the device settings back into the same document, and uploadImage encodes pictures on the
 * thread pool into avatarURL or bannerURL. The AI key lives in the secure store and is read and
 * written on its own. In each callback, a captured counter (loads_, keyEdits_ or an upload
 * counter) and a uid comparison drop results that newer work or a changed account overtook.
 */
#include "settings/SettingsViewModel.h"

#include "app/AppServices.h"
#include "model/StoredDocuments.h"
#include "platform/config/AppConfiguration.h"
#include "platform/settings/DeviceSettings.h"
#include "ui/PictureString.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

namespace quorvina::settings {

namespace {

// Passed to jpegPictureString as the encoding quality of every cropped avatar or banner.
constexpr int kJpegQuality = 20;
// How long profileSaved leaves the success text up before clearing it, in milliseconds.
constexpr int kSuccessMilliseconds = 3000;

// A string field of the document, or an empty string when the key is absent or toString yields
// nothing. applyProfile then clears the property rather than keeping its old value.
QString textOf(const cloud::ValueMap &fields, const QString &key)
{
    return fields.value(key).toString().value_or(QString());
}

} // namespace

// QML builds the view model through this constructor, so it runs over whatever
// AppServices::current() returns. services_ is a QPointer and reads null once those services are
// destroyed.
SettingsViewModel::SettingsViewModel(QObject *parent)
    : QObject(parent), services_(AppServices::current())
{ }

// Binds to the given services instead of the current ones.
SettingsViewModel::SettingsViewModel(AppServices &services, QObject *parent)
    : QObject(parent), services_(&services)
{ }

SettingsViewModel::~SettingsViewModel() = default;

// Shared by every profile setter. An unchanged value emits nothing, so refilling identical data
// causes no rebinding. Any change emits the one profileChanged signal that all eight profile
// properties notify.
template <typename T> void SettingsViewModel::assign(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    emit profileChanged();
}

void SettingsViewModel::setUsername(const QString &value)
{
    assign(username_, value);
}
void SettingsViewModel::setAvatarURL(const QString &value)
{
    assign(avatarURL_, value);
}
void SettingsViewModel::setBannerURL(const QString &value)
{
    assign(bannerURL_, value);
}
void SettingsViewModel::setUserBio(const QString &value)
{
    assign(userBio_, value);
}
void SettingsViewModel::setCustomStatus(const QString &value)
{
    assign(customStatus_, value);
}
void SettingsViewModel::setPronouns(const QString &value)
{
    assign(pronouns_, value);
}
void SettingsViewModel::setAllowNSFW(bool value)
{
    assign(allowNSFW_, value);
}
void SettingsViewModel::setRequireRequestApproval(bool value)
{
    assign(requireRequestApproval_, value);
}

// Starts a one-shot read of the users document for this uid and does nothing when nobody is signed
// in.
void SettingsViewModel::fetchProfile()
{
    const QString uid = AppServices::signedInUid(services_);
    if (uid.isEmpty())
        return;
    // Numbers this load, and the callback compares the number with loads_. If fetchProfile runs
    // twice, only the second read's result is applied, whichever read completes first.
    const quint64 load = ++loads_;
    QPointer<SettingsViewModel> self(this);
    services_->db()
        .collection(model::collections::users)
        .document(uid)
        .get(this, [self, uid, load](const cloud::Result<cloud::DocumentSnapshot> &r) {
            // A read for an earlier account, or behind a newer load, would copy stale settings.
            if (!self || load != self->loads_ || AppServices::signedInUid(self->services_) != uid)
                return;
            // A failed read or a missing document leaves the current fields as they are rather
            // than blanking them.
            if (!r.ok() || !r->exists())
                return;
            self->applyProfile(r->fields());
        });
}

// Sets the eight profile properties first, each through its setter, so profileChanged fires only
// for fields that changed. A missing string becomes empty and a missing flag becomes false.
void SettingsViewModel::applyProfile(const cloud::ValueMap &fields)
{
    const auto flag
        = [&fields](const QString &key) { return fields.value(key).toBool().value_or(false); };
    setUsername(textOf(fields, QStringLiteral("username")));
    setAvatarURL(textOf(fields, QStringLiteral("avatar")));
    setBannerURL(textOf(fields, QStringLiteral("bannerURL")));
    setUserBio(textOf(fields, QStringLiteral("bio")));
    setCustomStatus(textOf(fields, QStringLiteral("customStatus")));
    setPronouns(textOf(fields, QStringLiteral("pronouns")));
    setAllowNSFW(flag(QStringLiteral("allowNSFW")));
    setRequireRequestApproval(flag(QStringLiteral("requireRequestApproval")));

    // The decoration is copied on every load, and only when the document holds it as a string. A
    // document without it keeps the device's decoration.
    DeviceSettings *device = DeviceSettings::instance();
    if (const auto decoration = fields.value(QStringLiteral("userDecoration")).toString())
        device->setUserDecoration(*decoration);
    // The remaining settings come from the cloud only once per device. After the first copy the
    // flag is set, and later loads leave the local choices alone until deleteAccountConfirmed
    // clears it.
    if (device->hasSyncedCloudSettings())
        return;
    // Pairs each document key with the DeviceSettings setter it feeds. A key that is absent or not
    // a string leaves its setting untouched.
    const std::pair<const char *, void (DeviceSettings::*)(const QString &)> synced[] = {
        {"appTheme", &DeviceSettings::setAppTheme},
        {"customGradStart", &DeviceSettings::setCustomGradStart},
        {"customGradEnd", &DeviceSettings::setCustomGradEnd},
        {"appLanguage", &DeviceSettings::setAppLanguage},
        {"summarizeMode", &DeviceSettings::setSummarizeMode},
        {"aiModel", &DeviceSettings::setAiModel},
    };
    for (const auto &[key, set] : synced) {
        if (const auto value = fields.value(QLatin1String(key)).toString())
            (device->*set)(*value);
    }
    // Any aiApiKey field, even an empty one, starts the move into the secure store. The uid is
    // read again here rather than passed in from fetchProfile.
    if (fields.contains(QStringLiteral("aiApiKey")))
        copyOldAiKey(
            AppServices::signedInUid(services_), textOf(fields, QStringLiteral("aiApiKey")));
    // Set as soon as copyOldAiKey has started its asynchronous store calls, so their outcome does
    // not affect the flag.
    device->setHasSyncedCloudSettings(true);
}

// An earlier version kept the key in the user document. It moves into this account's entry of
// the secure store unless one is there already, and then leaves the document for good.
void SettingsViewModel::copyOldAiKey(const QString &uid, const QString &key)
{
    // A plain pointer taken now, so the callbacks below depend on the services and not on this
    // view model, which they may outlive.
    AppServices *services = services_;
    const QString entry = SecureStore::aiApiKeyFor(uid);
    // Deletes only the aiApiKey field, through an update owned by the services. No completion is
    // passed, so a failed delete is not reported anywhere.
    const auto removeFromDocument = [services, uid] {
        if (!services)
            return;
        services->db()
            .collection(model::collections::users)
            .document(uid)
            .update(
                cloud::ValueMap {{QStringLiteral("aiApiKey"), cloud::FieldValue::deleteField()}},
                services);
    };
    services->secureStore().read(entry, services,
        [services, entry, key, removeFromDocument](const SecureStoreResult &stored) {
            if (!stored.ok())
                return; // the document keeps its key until the store can be read
            // A key already in the store wins over the document's, and an empty document key has
            // nothing to move; in both cases only the document field is removed. Example: the
            // store holds "k1" and the document holds "k2", so "k2" is dropped.
            if (!stored.text.isEmpty() || key.isEmpty()) {
                removeFromDocument();
                return;
            }
            // The document field is deleted only after the write succeeds, so a failed write
            // leaves the key in the document rather than losing it.
            services->secureStore().write(
                entry, key, services, [removeFromDocument](const SecureStoreResult &written) {
                    if (written.ok())
                        removeFromDocument();
                });
        });
}

// Fills aiApiKey from this account's secure-store entry and does nothing when signed out.
void SettingsViewModel::loadAiApiKey()
{
    const QString uid = AppServices::signedInUid(services_);
    if (uid.isEmpty())
        return;
    // Snapshot of the edit counter. If setAiApiKey runs before the read returns, the counters
    // differ and the stored value does not overwrite what the user just typed.
    const quint64 edits = keyEdits_;
    QPointer<SettingsViewModel> self(this);
    services_->secureStore().read(
        SecureStore::aiApiKeyFor(uid), this, [self, uid, edits](const SecureStoreResult &stored) {
            if (!self || !stored.ok() || edits != self->keyEdits_
                || AppServices::signedInUid(self->services_) != uid)
                return;
            // Emits only on a real change. A failed read leaves aiApiKey as it was.
            if (stored.text != self->aiApiKey_) {
                self->aiApiKey_ = stored.text;
                emit self->aiApiKeyChanged();
            }
        });
}

void SettingsViewModel::setAiApiKey(const QString &key)
{
    const QString uid = AppServices::signedInUid(services_);
    // An unchanged key or a signed-out state returns before keyEdits_ is bumped, so a no-op does
    // not cancel a pending load.
    if (key == aiApiKey_ || uid.isEmpty())
        return;
    // Invalidates any loadAiApiKey read still in flight.
    ++keyEdits_;
    aiApiKey_ = key;
    emit aiApiKeyChanged();
    // Stored in call order, on the services: the last edit is what stays.
    if (key.isEmpty())
        services_->secureStore().remove(SecureStore::aiApiKeyFor(uid));
    else
        services_->secureStore().write(SecureStore::aiApiKeyFor(uid), key);
}

void SettingsViewModel::uploadImage(const QImage &image, bool isBanner)
{
    // A reference to the avatar or banner busy flag, chosen once so the rest of the method need
    // not branch on isBanner.
    bool &busy = isBanner ? isUploadingBanner_ : isUploading_;
    busy = true;
    emit isUploadingChanged();
    // Encodings may finish out of order: only the newest of each kind lands.
    const quint64 upload = ++(isBanner ? bannerUploads_ : avatarUploads_);
    QPointer<SettingsViewModel> self(this);
    // The image is captured by value into the pool task, and only the encoded string comes back.
    QThreadPool::globalInstance()->start(
        [image, isBanner, upload, self = std::move(self)]() mutable {
            QString picture = jpegPictureString(image, kJpegQuality);
            // Posts the result as a queued call on the application object, whose thread is the
            // main thread, so the view model's fields are only touched there.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self = std::move(self), picture = std::move(picture), isBanner, upload] {
                    // A result whose number is no longer the newest of its kind is discarded
                    // without clearing the busy flag, because a newer encoding is still running.
                    // Example: avatar uploads 1 and 2 start and 2 finishes first, clearing
                    // isUploading; when 1 arrives it is ignored.
                    if (!self || upload != (isBanner ? self->bannerUploads_ : self->avatarUploads_))
                        return;
                    // An empty string means encoding failed. The URL keeps its previous picture,
                    // the busy flag is still cleared, and an error message follows.
                    if (!picture.isEmpty()) {
                        if (isBanner)
                            self->setBannerURL(picture);
                        else
                            self->setAvatarURL(picture);
                    }
                    (isBanner ? self->isUploadingBanner_ : self->isUploading_) = false;
                    emit self->isUploadingChanged();
                    if (picture.isEmpty())
                        self->setMessage(tr("Image processing failed"), false);
                },
                Qt::QueuedConnection);
        });
}

void SettingsViewModel::profileSaved()
{
    QPointer<SettingsViewModel> self(this);
    // Defers the message with a queued call on this object, so callers never see the message
    // change during their own call.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            self->setMessage(tr("Profile successfully saved!"), true);
            // Never cancelled: a second save's text goes when the first one's time is up.
            QTimer::singleShot(kSuccessMilliseconds, self, [self] {
                if (self)
                    self->setMessage({}, false);
            });
        },
        Qt::QueuedConnection);
}

void SettingsViewModel::saveProfile()
{
    const QString uid = AppServices::signedInUid(services_);
    if (uid.isEmpty())
        return;
    const DeviceSettings *device = DeviceSettings::instance();
    // usernameLower is derived from username at every save, so the two stay in step. lastUpdated
    // is a server timestamp rather than the device clock, and every listed field is written, not
    // just the edited ones.
    const cloud::ValueMap fields {
        // Without it a save onto a missing document would make a user nobody can decode.
        {QStringLiteral("uid"), uid},
        {QStringLiteral("username"), username_},
        {QStringLiteral("usernameLower"), username_.toLower()},
        {QStringLiteral("avatar"), avatarURL_},
        {QStringLiteral("bannerURL"), bannerURL_},
        {QStringLiteral("bio"), userBio_},
        {QStringLiteral("customStatus"), customStatus_},
        {QStringLiteral("pronouns"), pronouns_},
        {QStringLiteral("allowNSFW"), allowNSFW_},
        {QStringLiteral("requireRequestApproval"), requireRequestApproval_},
        {QStringLiteral("appTheme"), device->appTheme()},
        {QStringLiteral("customGradStart"), device->customGradStart()},
        {QStringLiteral("customGradEnd"), device->customGradEnd()},
        {QStringLiteral("appLanguage"), device->appLanguage()},
        {QStringLiteral("summarizeMode"), device->summarizeMode()},
        {QStringLiteral("aiModel"), device->aiModel()},
        {QStringLiteral("userDecoration"), device->userDecoration()},
        {QStringLiteral("lastUpdated"), cloud::FieldValue::serverTimestamp()},
    };
    // The write belongs to the services: it completes when the screen is gone.
    QPointer<SettingsViewModel> self(this);
    services_->db()
        .collection(model::collections::users)
        .document(uid)
        .set(fields, true, services_, [self, uid](const cloud::Error &error) {
            // A result for a different or signed-out account is ignored, so it cannot show a
            // message to the next user; a destroyed view model is skipped the same way.
            if (!self || AppServices::signedInUid(self->services_) != uid)
                return;
            // Success goes through profileSaved, which shows the text and later clears it. A
            // failure shows the error's description until another message replaces it.
            if (error.ok())
                self->profileSaved();
            else
                self->setMessage(error.description, false);
        });
}

void SettingsViewModel::deleteAccount(
    std::function<void(bool success, const QString &error)> completion)
{
    // Returns without ever calling completion when signed out, so a caller waiting on completion
    // hears nothing in that case.
    const QString uid = AppServices::signedInUid(services_);
    if (uid.isEmpty())
        return;
    // The call belongs to the services: the deletion goes through when the screen is gone.
    QPointer<SettingsViewModel> self(this);
    services_->auth().deleteAccount(
        services_, [self, completion = std::move(completion)](const cloud::Error &error) {
            // An empty completion is never called, and neither is one whose view model has gone.
            if (!self || !completion)
                return;
            if (error.ok())
                completion(true, QString());
            else
                completion(false, error.description);
        });
}

void SettingsViewModel::deleteAccountConfirmed()
{
    // Cleared before the outcome is known, so even after a failed deletion the next fetchProfile
    // copies the cloud settings into the device again.
    DeviceSettings::instance()->setHasSyncedCloudSettings(false);
    QPointer<SettingsViewModel> self(this);
    deleteAccount([self](bool success, const QString &error) {
        if (!self)
            return;
        // A failure without server text falls back to a fixed message. Unlike the save's success
        // text, no timer clears it.
        if (success)
            emit self->accountDeleted();
        else
            self->setMessage(
                error.isEmpty() ? QStringLiteral("Failed to delete account.") : error, false);
    });
}

bool SettingsViewModel::checkDeveloperPasscode(const QString &entered)
{
    // AppConfiguration does the comparison. A match turns developer mode on in DeviceSettings; a
    // miss changes nothing.
    if (!AppConfiguration::current().checkDeveloperPasscode(entered))
        return false;
    DeviceSettings::instance()->setIsDeveloper(true);
    return true;
}

void SettingsViewModel::setMessage(const QString &text, bool success)
{
    // Skips only when both the text and the flag match; otherwise one errorMessageChanged covers
    // both properties. Example: an error with the same text as the current success message still
    // emits and turns the line red.
    if (text == errorMessage_ && success == messageIsSuccess_)
        return;
    errorMessage_ = text;
    messageIsSuccess_ = success;
    emit errorMessageChanged();
}

} // namespace quorvina::settings
