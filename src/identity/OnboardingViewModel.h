#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

namespace quorvina {

class AppServices;

// The longest avatar picture string the onboarding writes: half the server's document limit,
// so the rest of the profile always fits beside it.
inline constexpr qsizetype kMaxAvatarPictureChars = 512 * 1024;

// The first-run profile setup: what the two onboarding pages edit, the picked photo, and the
// one merge into the user's document that marks the onboarding as done.
class OnboardingViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString bio READ bio WRITE setBio NOTIFY bioChanged)
    Q_PROPERTY(QString pronouns READ pronouns WRITE setPronouns NOTIFY pronounsChanged)
    Q_PROPERTY(QString decoration READ decoration WRITE setDecoration NOTIFY decorationChanged)
    Q_PROPERTY(QByteArray avatarData READ avatarData NOTIFY avatarDataChanged)
    // Whether the picked bytes are a picture we can show, and a picture string that shows them.
    Q_PROPERTY(bool hasAvatar READ hasAvatar NOTIFY avatarDataChanged)
    Q_PROPERTY(QString avatarSource READ avatarSource NOTIFY avatarDataChanged)
    // The signed-in account's photo address; empty without a user or a photo.
    Q_PROPERTY(QString accountPhotoUrl READ accountPhotoUrl NOTIFY accountPhotoUrlChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    // Over AppServices::current(), as QML makes it.
    explicit OnboardingViewModel(QObject *parent = nullptr);
    explicit OnboardingViewModel(AppServices &services, QObject *parent = nullptr);
    ~OnboardingViewModel() override;

    QString username() const { return username_; }
    void setUsername(const QString &value);
    QString bio() const { return bio_; }
    void setBio(const QString &value);
    QString pronouns() const { return pronouns_; }
    void setPronouns(const QString &value);
    QString decoration() const { return decoration_; }
    void setDecoration(const QString &value);
    QByteArray avatarData() const { return avatarData_; }
    bool hasAvatar() const { return hasAvatar_; }
    QString avatarSource() const;
    QString accountPhotoUrl() const;
    bool isSaving() const { return isSaving_; }
    QString errorMessage() const { return errorMessage_; }

    // Where the photo picker opens: the user's pictures folder, or the home folder while there
    // is none.
    Q_INVOKABLE QUrl photoFolder() const;
    // Reads the picked file off the main thread; avatarData changes once it has been read. A
    // read that fails leaves the previous photo.
    Q_INVOKABLE void loadAvatar(const QUrl &file);
    // Checks the username and merges the profile into users/<uid>; completed() follows a
    // successful write, errorMessage a refused username or a failed write.
    Q_INVOKABLE void saveProfile();

signals:
    void usernameChanged();
    void bioChanged();
    void pronounsChanged();
    void decorationChanged();
    void avatarDataChanged();
    void accountPhotoUrlChanged();
    void isSavingChanged();
    void errorMessageChanged();
    void completed();

private:
    void setAvatar(const QByteArray &bytes, bool decodes);
    void setSaving(bool saving);
    void setError(const QString &message);
    QString avatarPictureString() const;

    AppServices *services_ = nullptr;
    QString username_;
    QString bio_;
    QString pronouns_;
    QString decoration_ = QStringLiteral("none");
    QByteArray avatarData_;
    bool hasAvatar_ = false;
    bool isSaving_ = false;
    QString errorMessage_;
};

} // namespace quorvina
