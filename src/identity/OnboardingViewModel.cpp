/*
 * Holds the first-run profile form as QML properties, each setter signalling only on a real
 * change. loadAvatar reads and test-decodes a picked file on the global thread pool, then hands
 * the bytes back to the main thread through a queued call that reaches setAvatar only while this
 * model still exists. saveProfile checks the username, builds one field map for users/<uid> (the
 * avatar as a picture string, or else the account photo address) and merges it. On success it
 * stores the decoration in the device settings, clears isSaving and emits completed().
 * accountPhotoUrl follows the auth client's current user.
 */
#include "identity/OnboardingViewModel.h"

#include "app/AppServices.h"
#include "model/AppUser.h"
#include "model/StoredDocuments.h"
#include "model/Trimming.h"
#include "platform/settings/DeviceSettings.h"
#include "ui/PictureString.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>

namespace quorvina {

namespace {

// JPEG quality passed with kMaxAvatarPictureChars to jpegPictureString when the picked photo is
// encoded for storage.
constexpr int kJpegQuality = 10;

} // namespace

OnboardingViewModel::OnboardingViewModel(QObject *parent)
    : QObject(parent), services_(AppServices::current())
{
    // QML's constructor may find no AppServices::current(); then accountPhotoUrl stays empty and
    // is never signalled as changed.
    if (services_)
        connect(&services_->auth(), &auth::AuthClient::currentUserChanged, this,
            &OnboardingViewModel::accountPhotoUrlChanged);
}

OnboardingViewModel::OnboardingViewModel(AppServices &services, QObject *parent)
    : QObject(parent), services_(&services)
{
    connect(&services_->auth(), &auth::AuthClient::currentUserChanged, this,
        &OnboardingViewModel::accountPhotoUrlChanged);
}

OnboardingViewModel::~OnboardingViewModel() = default;

void OnboardingViewModel::setUsername(const QString &value)
{
    // An equal value emits nothing; the other setters below follow the same rule.
    if (value == username_)
        return;
    username_ = value;
    emit usernameChanged();
}

void OnboardingViewModel::setBio(const QString &value)
{
    if (value == bio_)
        return;
    bio_ = value;
    emit bioChanged();
}

void OnboardingViewModel::setPronouns(const QString &value)
{
    if (value == pronouns_)
        return;
    pronouns_ = value;
    emit pronounsChanged();
}

void OnboardingViewModel::setDecoration(const QString &value)
{
    if (value == decoration_)
        return;
    decoration_ = value;
    emit decorationChanged();
}

QString OnboardingViewModel::avatarSource() const
{
    // The decoder finds the format by the bytes, so the prefix needs not name it.
    return hasAvatar_
        ? QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(avatarData_.toBase64())
        : QString();
}

QString OnboardingViewModel::accountPhotoUrl() const
{
    if (!services_)
        return {};
    // Read on each call rather than kept: currentUserChanged is forwarded as
    // accountPhotoUrlChanged, so QML asks again.
    const std::optional<auth::AuthUser> user = services_->auth().currentUser();
    return user ? user->photoUrl : QString();
}

QUrl OnboardingViewModel::photoFolder() const
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // A Pictures path that is empty or not an existing folder falls back to the home folder.
    const bool exists = !pictures.isEmpty() && QFileInfo(pictures).isDir();
    return QUrl::fromLocalFile(exists ? pictures : QDir::homePath());
}

void OnboardingViewModel::loadAvatar(const QUrl &file)
{
    // A remote or empty URL is ignored without setting an error message.
    if (!file.isLocalFile())
        return;
    const QString path = file.toLocalFile();
    // Checked on the main thread only: the worker never touches this object.
    QPointer<OnboardingViewModel> self(this);
    // The worker holds only the path and the QPointer, and never dereferences the pointer.
    QThreadPool::globalInstance()->start([path, self = std::move(self)]() mutable {
        QByteArray bytes = readPictureFile(path);
        // A failed read posts nothing, so the previous photo stays.
        if (bytes.isEmpty())
            return;
        // Decoded only to test the bytes; the image is dropped and only the bytes and the flag
        // travel back.
        const bool decodes = !decodePictureBytes(bytes, QSize(240, 240)).isNull();
        // Queued to the application object, so the lambda runs on the main thread, where a deleted
        // model leaves self null and the bytes are dropped.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = std::move(self), bytes = std::move(bytes), decodes] {
                if (self)
                    self->setAvatar(bytes, decodes);
            },
            Qt::QueuedConnection);
    });
}

void OnboardingViewModel::setAvatar(const QByteArray &bytes, bool decodes)
{
    // The bytes are kept even when they do not decode; avatarPictureString works from them
    // whatever hasAvatar_ says.
    avatarData_ = bytes;
    hasAvatar_ = decodes;
    // One signal covers avatarData, hasAvatar and avatarSource.
    emit avatarDataChanged();
}

void OnboardingViewModel::setSaving(bool saving)
{
    if (saving == isSaving_)
        return;
    isSaving_ = saving;
    emit isSavingChanged();
}

void OnboardingViewModel::setError(const QString &message)
{
    if (message == errorMessage_)
        return;
    errorMessage_ = message;
    emit errorMessageChanged();
}

QString OnboardingViewModel::avatarPictureString() const
{
    // A picked photo wins; with none picked, or an empty picture string from it, the account photo
    // address is stored, itself empty without a signed-in user.
    if (!avatarData_.isEmpty()) {
        const QString picture = jpegPictureString(
            decodePictureBytes(avatarData_), kJpegQuality, kMaxAvatarPictureChars);
        if (!picture.isEmpty())
            return picture;
    }
    return accountPhotoUrl();
}

void OnboardingViewModel::saveProfile()
{
    // The check trims horizontal space, so a username of spaces alone is refused; the text stored
    // below is username_ as typed.
    if (trimHorizontalSpace(username_).isEmpty()) {
        setError(tr("Username cannot be empty"));
        return;
    }
    // Without services or a signed-in user the call returns silently: no error and isSaving
    // unchanged.
    if (!services_)
        return;
    const std::optional<auth::AuthUser> user = services_->auth().currentUser();
    if (!user)
        return;
    // isSaving turns true only once every check has passed.
    setSaving(true);

    using cloud::FieldValue;
    using Key = model::AppUser::CodingKeys;
    namespace userkeys = model::userkeys;
    const auto key = model::AppUser::key;
    // The map is merged, so fields of users/<uid> absent here are left as they were; createdAt and
    // lastUpdated are filled in by the server.
    const cloud::ValueMap fields {
        {key(Key::uid), user->uid},
        {key(Key::username), username_},
        {key(Key::usernameLower), username_.toLower()},
        {key(Key::bio), bio_},
        {key(Key::pronouns), pronouns_},
        {key(Key::avatar), avatarPictureString()},
        {key(Key::userDecoration), decoration_},
        {userkeys::hasCompletedOnboarding, true},
        {userkeys::createdAt, FieldValue::serverTimestamp()},
        {userkeys::lastUpdated, FieldValue::serverTimestamp()},
    };
    // Copied so the settings receive the decoration that was written, even if decoration_ changes
    // before the reply.
    const QString decoration = decoration_;
    services_->db()
        .collection(model::collections::users)
        .document(user->uid)
        .set(fields, true, this, [this, decoration](const cloud::Error &error) {
            if (error) {
                setError(tr("Could not save your profile: %1").arg(error.description));
                setSaving(false);
                return;
            }
            // The device settings take the decoration only after the server accepted the write.
            DeviceSettings::instance()->setUserDecoration(decoration);
            setSaving(false);
            emit completed();
        });
}

} // namespace quorvina
