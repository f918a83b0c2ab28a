#pragma once

#include <array>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QVariant>

class QQmlEngine;
class QJSEngine;

namespace quorvina {

// The per-device settings, one property per QSettings key. Screens validate what they write;
// this object stores values as given and reads a stored value of the wrong type as the default.
// Every part of the application uses instance() (QML's DeviceSettings singleton is the same
// object), so one write is seen everywhere at once; other instances see it after reload().
class DeviceSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString appLanguage READ appLanguage WRITE setAppLanguage NOTIFY appLanguageChanged)
    Q_PROPERTY(QString appTheme READ appTheme WRITE setAppTheme NOTIFY appThemeChanged)
    Q_PROPERTY(QString customGradStart READ customGradStart WRITE setCustomGradStart NOTIFY
            customGradStartChanged)
    Q_PROPERTY(
        QString customGradEnd READ customGradEnd WRITE setCustomGradEnd NOTIFY customGradEndChanged)
    Q_PROPERTY(
        QString summarizeMode READ summarizeMode WRITE setSummarizeMode NOTIFY summarizeModeChanged)
    Q_PROPERTY(QString aiModel READ aiModel WRITE setAiModel NOTIFY aiModelChanged)
    Q_PROPERTY(QString userDecoration READ userDecoration WRITE setUserDecoration NOTIFY
            userDecorationChanged)
    Q_PROPERTY(bool isDeveloper READ isDeveloper WRITE setIsDeveloper NOTIFY isDeveloperChanged)
    Q_PROPERTY(bool hasSyncedCloudSettings READ hasSyncedCloudSettings WRITE
            setHasSyncedCloudSettings NOTIFY hasSyncedCloudSettingsChanged)

public:
    // Over the application's default QSettings (organisation and application name). Not
    // default-constructible on purpose: Qt 6.4 would construct the QML singleton itself then,
    // instead of asking create().
    explicit DeviceSettings(QObject *parent);
    ~DeviceSettings() override;

    // The app-wide instance, created on first use.
    static DeviceSettings *instance();
    static DeviceSettings *create(QQmlEngine *, QJSEngine *);

    QString appLanguage() const { return string(AppLanguage); }
    QString appTheme() const { return string(AppTheme); }
    QString customGradStart() const { return string(CustomGradStart); }
    QString customGradEnd() const { return string(CustomGradEnd); }
    QString summarizeMode() const { return string(SummarizeMode); }
    QString aiModel() const { return string(AiModel); }
    QString userDecoration() const { return string(UserDecoration); }
    bool isDeveloper() const { return m_values[IsDeveloper].toBool(); }
    bool hasSyncedCloudSettings() const { return m_values[HasSyncedCloudSettings].toBool(); }

    void setAppLanguage(const QString &value) { store(AppLanguage, value); }
    void setAppTheme(const QString &value) { store(AppTheme, value); }
    void setCustomGradStart(const QString &value) { store(CustomGradStart, value); }
    void setCustomGradEnd(const QString &value) { store(CustomGradEnd, value); }
    void setSummarizeMode(const QString &value) { store(SummarizeMode, value); }
    void setAiModel(const QString &value) { store(AiModel, value); }
    void setUserDecoration(const QString &value) { store(UserDecoration, value); }
    void setIsDeveloper(bool value) { store(IsDeveloper, value); }
    void setHasSyncedCloudSettings(bool value) { store(HasSyncedCloudSettings, value); }

    // Re-reads every key from the settings file (including writes made through other
    // DeviceSettings objects or other processes) and signals the keys whose value changed.
    Q_INVOKABLE void reload();

signals:
    void appLanguageChanged();
    void appThemeChanged();
    void customGradStartChanged();
    void customGradEndChanged();
    void summarizeModeChanged();
    void aiModelChanged();
    void userDecorationChanged();
    void isDeveloperChanged();
    void hasSyncedCloudSettingsChanged();

private:
    enum Key {
        AppLanguage,
        AppTheme,
        CustomGradStart,
        CustomGradEnd,
        SummarizeMode,
        AiModel,
        UserDecoration,
        IsDeveloper,
        HasSyncedCloudSettings,
        KeyCount
    };

    QString string(Key key) const { return m_values[key].toString(); }
    QVariant readStored(Key key) const;
    void store(Key key, const QVariant &value);
    void update(Key key, const QVariant &value);

    QSettings m_settings;
    std::array<QVariant, KeyCount> m_values;
};

} // namespace quorvina
