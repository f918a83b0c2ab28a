/*
 * Keeps the per-device settings in the default QSettings, with a cache of one value per key. A
 * static table gives each key its stored name, its default and its change signal, in the order of
 * the Key enum. Every read from the store goes through coerce(), so a stored value of the wrong
 * type becomes the default. Every write goes to QSettings first, then to the cache through
 * update(), which emits the key's signal only when the cached value really changes. instance() is
 * the shared object, and create() hands that same object to QML.
 */
#include "platform/settings/DeviceSettings.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QPointer>

namespace quorvina {

namespace {

// The name the key is stored under, the default whose type decides which stored types are
// accepted, and the signal emitted when the cached value changes.
struct KeyInfo {
    const char *name;
    QVariant fallback;
    void (DeviceSettings::*changed)();
};

// Must equal DeviceSettings::KeyCount, which the constructor checks at compile time.
constexpr std::size_t keyCount = 9;

const std::array<KeyInfo, keyCount> &keyTable()
{
    // Order follows DeviceSettings::Key.
    static const std::array<KeyInfo, keyCount> table {{
        {"appLanguage", QStringLiteral("system"), &DeviceSettings::appLanguageChanged},
        {"appTheme", QStringLiteral("system"), &DeviceSettings::appThemeChanged},
        {"customGradStart", QStringLiteral("FF7E5F"), &DeviceSettings::customGradStartChanged},
        {"customGradEnd", QStringLiteral("FEB47B"), &DeviceSettings::customGradEndChanged},
        {"summarizeMode", QStringLiteral("off"), &DeviceSettings::summarizeModeChanged},
        {"aiModel", QStringLiteral("gemini"), &DeviceSettings::aiModelChanged},
        {"userDecoration", QStringLiteral("none"), &DeviceSettings::userDecorationChanged},
        {"isDeveloper", false, &DeviceSettings::isDeveloperChanged},
        {"hasSyncedCloudSettings", false, &DeviceSettings::hasSyncedCloudSettingsChanged},
    }};
    return table;
}

// Only the default's own type counts. The INI backend hands booleans back as "true" and
// "false" once they have been to disk, so those two strings are booleans too.
QVariant coerce(const QVariant &stored, const QVariant &fallback)
{
    if (!stored.isValid())
        return fallback;
    // For boolean defaults, a stored bool passes and "true" or "false" convert; anything else
    // falls back, so a stored "yes" for isDeveloper reads as false.
    if (fallback.typeId() == QMetaType::Bool) {
        if (stored.typeId() == QMetaType::Bool)
            return stored;
        if (stored.typeId() == QMetaType::QString) {
            const QString text = stored.toString();
            if (text == QLatin1String("true"))
                return true;
            if (text == QLatin1String("false"))
                return false;
        }
        return fallback;
    }
    // For string defaults, only a stored string is accepted, so a stored number for appTheme reads
    // as "system".
    return stored.typeId() == QMetaType::QString ? stored : fallback;
}

} // namespace

DeviceSettings::DeviceSettings(QObject *parent) : QObject(parent)
{
    static_assert(KeyCount == keyCount);
    // Fills the cache directly rather than through update(), so the initial values emit no change
    // signal.
    for (int key = 0; key < KeyCount; ++key)
        m_values[key] = readStored(Key(key));
}

DeviceSettings::~DeviceSettings() = default;

DeviceSettings *DeviceSettings::instance()
{
    // Parented to the application object; the QPointer turns null if that object deletes it, and
    // the next call then builds a new one.
    static QPointer<DeviceSettings> shared;
    if (!shared)
        shared = new DeviceSettings(QCoreApplication::instance());
    return shared;
}

DeviceSettings *DeviceSettings::create(QQmlEngine *, QJSEngine *)
{
    DeviceSettings *settings = instance();
    // The engine must not delete the object that C++ shares with it.
    QJSEngine::setObjectOwnership(settings, QJSEngine::CppOwnership);
    return settings;
}

void DeviceSettings::reload()
{
    // QSettings::sync() also reloads the file, so values written by other processes are seen
    // before the keys are re-read.
    m_settings.sync();
    for (int key = 0; key < KeyCount; ++key)
        update(Key(key), readStored(Key(key)));
}

QVariant DeviceSettings::readStored(Key key) const
{
    const KeyInfo &info = keyTable()[key];
    return coerce(m_settings.value(QLatin1String(info.name)), info.fallback);
}

void DeviceSettings::store(Key key, const QVariant &value)
{
    // Written even when unchanged here: another instance may have stored something else since.
    m_settings.setValue(QLatin1String(keyTable()[key].name), value);
    update(key, value);
}

void DeviceSettings::update(Key key, const QVariant &value)
{
    // Equal values return early, so a reload or a repeated write emits nothing for that key.
    if (m_values[key] == value)
        return;
    m_values[key] = value;
    // Calls the key's signal through its member pointer in the table.
    emit(this->*keyTable()[key].changed)();
}

} // namespace quorvina
