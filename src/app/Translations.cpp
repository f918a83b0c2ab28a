/*
 * Picks one catalogue language from a stored setting and installs its compiled translations as the
 * application's only translator from this code. resolve() turns "system" into the first desktop
 * preference the catalogue covers, and turns a known id into itself; anything else becomes
 * English. The Translations singleton has the application object as parent and must be created
 * after it. apply() swaps the translator. WindowLanguage feeds apply through applyWithLocale from
 * a QML binding and retranslates its own engine after each later change.
 */
#include "app/Translations.h"

#include <optional>
#include <QCoreApplication>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QPointer>
#include <QQmlEngine>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcTranslations, "quorvina.translations")

namespace quorvina {

namespace {

const QString english = QStringLiteral("en");

// Maps only the language, not the country, to a catalogue id; nullopt for anything uncovered, so
// resolve() moves on to the next preference.
std::optional<QString> languageOf(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::English:
        return english;
    case QLocale::Chinese:
        // QLocale fills in the likely script, so zh_TW, zh_HK and zh_MO arrive as Hant.
        if (locale.script() == QLocale::TraditionalChineseScript)
            return QStringLiteral("zh-HK");
        return QStringLiteral("zh-Hans");
    case QLocale::French:
        return QStringLiteral("fr");
    case QLocale::German:
        return QStringLiteral("de");
    case QLocale::Italian:
        return QStringLiteral("it");
    case QLocale::Japanese:
        return QStringLiteral("ja");
    case QLocale::Korean:
        return QStringLiteral("ko");
    case QLocale::Portuguese:
        return QStringLiteral("pt");
    default:
        return std::nullopt;
    }
}

// The pointer refers into the static catalogue list, so it stays valid for the whole run.
const Language *find(const QString &id)
{
    for (const Language &language : Translations::catalogue()) {
        if (language.id == id)
            return &language;
    }
    return nullptr;
}

} // namespace

const QString Translations::systemSetting = QStringLiteral("system");

const QList<Language> &Translations::catalogue()
{
    static const QList<Language> languages = {
        {english, QStringLiteral("English"), QStringLiteral(":/i18n/quorvina_en.qm")},
        {QStringLiteral("zh-HK"), QStringLiteral("繁體中文（香港）"),
            QStringLiteral(":/i18n/quorvina_zh_HK.qm")},
        {QStringLiteral("zh-Hans"), QStringLiteral("简体中文"),
            QStringLiteral(":/i18n/quorvina_zh_Hans.qm")},
        {QStringLiteral("fr"), QStringLiteral("Français"), QStringLiteral(":/i18n/quorvina_fr.qm")},
        {QStringLiteral("de"), QStringLiteral("Deutsch"), QStringLiteral(":/i18n/quorvina_de.qm")},
        {QStringLiteral("it"), QStringLiteral("Italiano"), QStringLiteral(":/i18n/quorvina_it.qm")},
        {QStringLiteral("ja"), QStringLiteral("日本語"), QStringLiteral(":/i18n/quorvina_ja.qm")},
        {QStringLiteral("ko"), QStringLiteral("한국어"), QStringLiteral(":/i18n/quorvina_ko.qm")},
        {QStringLiteral("pt"), QStringLiteral("Português"),
            QStringLiteral(":/i18n/quorvina_pt.qm")},
    };
    return languages;
}

QString Translations::resolve(const QString &setting, const QLocale &system)
{
    if (setting == systemSetting) {
        // The desktop's preferences in order ("fr_CA:es" prefers French to Spanish).
        for (const QString &tag : system.uiLanguages()) {
            // Example: uiLanguages() of "es", "fr_CA" gives nullopt for Spanish, then "fr" for
            // French Canadian.
            if (const auto id = languageOf(QLocale(tag)))
                return *id;
        }
        // None of the desktop's preferences is in the catalogue.
        return english;
    }
    // Example: "xx" and an empty setting both resolve to "en".
    return find(setting) ? setting : english;
}

Translations::Translations(QObject *parent) : QObject(parent) { }

Translations::~Translations() = default;

Translations &Translations::instance()
{
    // The QPointer empties when the application deletes the object, so a later call builds a fresh
    // one under the current application.
    static QPointer<Translations> translations;
    if (!translations)
        translations = new Translations(QCoreApplication::instance());
    return *translations;
}

Translations *Translations::create(QQmlEngine *, QJSEngine *)
{
    Translations *translations = &instance();
    // The QML engine must never delete the object C++ keeps using through instance().
    QJSEngine::setObjectOwnership(translations, QJSEngine::CppOwnership);
    return translations;
}

QString Translations::apply(const QString &setting, const QLocale &system)
{
    if (setting != systemSetting && !find(setting)) {
        // Logs once per distinct unknown value, so re-applying the same bad setting stays quiet.
        if (setting != m_lastUnknown) {
            m_lastUnknown = setting;
            // Quoted and escaped by QDebug, so a stored value cannot forge log lines.
            qCWarning(lcTranslations)
                << "Unknown language setting" << setting.left(64) << "- using English";
        }
    }
    const QString id = resolve(setting, system);
    // A null translator here means the last load failed, so the same id is loaded again instead of
    // returning early.
    if (id == m_current && m_translator)
        return id;

    // Only a path from the fixed catalogue is ever loaded, never one made from the setting.
    const Language *language = find(id);
    Q_ASSERT(language);
    // Resetting before installing the new one keeps at most one translator of ours installed at a
    // time.
    m_translator.reset(); // its destructor removes it from the application
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(language->catalogue)) {
        QCoreApplication::installTranslator(translator.get());
        m_translator = std::move(translator);
    } else {
        qCWarning(lcTranslations) << "Could not load" << language->catalogue;
    }
    // m_current follows the chosen id even when loading failed and no translator is installed.
    if (id != m_current) {
        m_current = id;
        emit currentChanged();
    }
    return id;
}

QString Translations::applyWithLocale(const QString &setting, const QLocale &system)
{
    const QString id = apply(setting, system);
    QLocale::setDefault(localeFor(setting, system));
    return id;
}

QLocale Translations::localeFor(const QString &setting, const QLocale &system)
{
    return setting == systemSetting ? system : QLocale(setting);
}

QVariantList Translations::languages() const
{
    QVariantList list;
    for (const Language &language : catalogue())
        list.append(QVariantMap {
            {QStringLiteral("id"), language.id}, {QStringLiteral("name"), language.nativeName}});
    return list;
}

WindowLanguage::WindowLanguage(QObject *parent) : QObject(parent) { }

void WindowLanguage::setSetting(const QString &setting)
{
    // m_set marks the first assignment even when its value equals the default empty m_setting.
    if (m_set && setting == m_setting)
        return;
    const bool first = !m_set;
    m_set = true;
    m_setting = setting;
    Translations::instance().applyWithLocale(setting);
    if (first)
        return; // the window is still being built in that language
    // Without an engine, as for an object created outside QML, only switched() is sent.
    if (QQmlEngine *engine = qmlEngine(this))
        engine->retranslate();
    // Queued, so switched() arrives after the handler that stored the setting has returned.
    QMetaObject::invokeMethod(this, &WindowLanguage::switched, Qt::QueuedConnection);
}

} // namespace quorvina
