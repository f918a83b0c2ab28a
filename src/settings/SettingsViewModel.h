#pragma once

#include "platform/cloud/Value.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quorvina {

class AppServices;

namespace settings {

// The settings screen's editable copy of the signed-in user's profile, loaded from the user
// document at every appearance (one read, no listener), the device settings copied from it,
// the pictures the cropper hands on, and the profile save. Main thread only. A read or a save
// that completes after a log-out, for another uid, or behind a newer load is dropped; the save's
// write itself completes when the screen is gone.
class SettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY profileChanged)
    Q_PROPERTY(QString avatarURL READ avatarURL WRITE setAvatarURL NOTIFY profileChanged)
    Q_PROPERTY(QString bannerURL READ bannerURL WRITE setBannerURL NOTIFY profileChanged)
    Q_PROPERTY(QString userBio READ userBio WRITE setUserBio NOTIFY profileChanged)
    Q_PROPERTY(QString customStatus READ customStatus WRITE setCustomStatus NOTIFY profileChanged)
    Q_PROPERTY(QString pronouns READ pronouns WRITE setPronouns NOTIFY profileChanged)
    Q_PROPERTY(bool allowNSFW READ allowNSFW WRITE setAllowNSFW NOTIFY profileChanged)
    Q_PROPERTY(bool requireRequestApproval READ requireRequestApproval WRITE
            setRequireRequestApproval NOTIFY profileChanged)
    // The status line under the save button: an error or the save's success; "" hides it.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    // Whether errorMessage is the save's success (green) rather than an error (red).
    Q_PROPERTY(bool messageIsSuccess READ messageIsSuccess NOTIFY errorMessageChanged)
    // The signed-in account's AI service key in the secure store (never in a document): read by
    // loadAiApiKey(), and each change stored at once.
    Q_PROPERTY(QString aiApiKey READ aiApiKey WRITE setAiApiKey NOTIFY aiApiKeyChanged)
    Q_PROPERTY(bool isUploading READ isUploading NOTIFY isUploadingChanged)
    Q_PROPERTY(bool isUploadingBanner READ isUploadingBanner NOTIFY isUploadingChanged)

public:
    // Over AppServices::current(), as QML makes it.
    explicit SettingsViewModel(QObject *parent = nullptr);
    explicit SettingsViewModel(AppServices &services, QObject *parent = nullptr);
    ~SettingsViewModel() override;

    QString username() const { return username_; }
    QString avatarURL() const { return avatarURL_; }
    QString bannerURL() const { return bannerURL_; }
    QString userBio() const { return userBio_; }
    QString customStatus() const { return customStatus_; }
    QString pronouns() const { return pronouns_; }
    bool allowNSFW() const { return allowNSFW_; }
    bool requireRequestApproval() const { return requireRequestApproval_; }
    void setUsername(const QString &value);
    void setAvatarURL(const QString &value);
    void setBannerURL(const QString &value);
    void setUserBio(const QString &value);
    void setCustomStatus(const QString &value);
    void setPronouns(const QString &value);
    void setAllowNSFW(bool value);
    void setRequireRequestApproval(bool value);
    QString errorMessage() const { return errorMessage_; }
    bool messageIsSuccess() const { return messageIsSuccess_; }
    bool isUploading() const { return isUploading_; }
    bool isUploadingBanner() const { return isUploadingBanner_; }
    QString aiApiKey() const { return aiApiKey_; }
    void setAiApiKey(const QString &key);

    // Refills the profile fields from the user document; copies the decoration into the
    // device at every load and the synced settings (and an old AI key) once.
    Q_INVOKABLE void fetchProfile();
    // Encodes a cropped picture off the main thread into avatarURL or bannerURL.
    Q_INVOKABLE void uploadImage(const QImage &image, bool isBanner);
    // Reads the account's stored key into aiApiKey (empty when none).
    Q_INVOKABLE void loadAiApiKey();
    // Shows the save's success for three seconds.
    void profileSaved();
    // Merges the edited profile and the synced device settings into the user document.
    Q_INVOKABLE void saveProfile();
    // Deletes the account and its user document in one server call; `completion` gets the
    // outcome and the server's text on failure (possibly empty), at most once, on the main
    // thread, unless this view model is gone by then. Nothing happens when nobody is signed in.
    void deleteAccount(std::function<void(bool success, const QString &error)> completion);
    // The confirmed "Delete" of the deletion alert: the synced settings count as not synced
    // whatever comes of it; on success accountDeleted(), on failure the text in errorMessage.
    Q_INVOKABLE void deleteAccountConfirmed();
    // Unlocks developer mode when `entered` is the build's passcode (exactly). Developer mode
    // only shows the developer area; the server decides what its screens may do.
    Q_INVOKABLE bool checkDeveloperPasscode(const QString &entered);

signals:
    void accountDeleted();
    void profileChanged();
    void errorMessageChanged();
    void isUploadingChanged();
    void aiApiKeyChanged();

private:
    void applyProfile(const cloud::ValueMap &fields);
    void copyOldAiKey(const QString &uid, const QString &key);
    void setMessage(const QString &text, bool success);
    template <typename T> void assign(T &field, const T &value);

    QPointer<AppServices> services_;
    QString username_;
    QString avatarURL_;
    QString bannerURL_;
    QString userBio_;
    QString customStatus_;
    QString pronouns_;
    bool allowNSFW_ = false;
    bool requireRequestApproval_ = false;
    QString errorMessage_;
    bool messageIsSuccess_ = false;
    bool isUploading_ = false;
    bool isUploadingBanner_ = false;
    quint64 avatarUploads_ = 0; // numbers the encodings, so that a late one is dropped
    quint64 bannerUploads_ = 0;
    QString aiApiKey_;
    quint64 keyEdits_ = 0; // a read that an edit overtook is dropped
    quint64 loads_ = 0; // the newest load; an older one's result is dropped
};

} // namespace settings
} // namespace quorvina
