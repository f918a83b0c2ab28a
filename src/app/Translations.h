#pragma once

#include <memory>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QVariantList>

class QJSEngine;
class QQmlEngine;
class QTranslator;

namespace quorvina {

// One language of the language setting.
struct Language {
    QString id; // the stored setting value
    QString nativeName; // shown in the picker in its own language, never translated
    QString catalogue; // resource path of its compiled translations
};

// The fixed list of languages and the one application translator chosen from it.
// QML sees `Translations.languages` ({id, name} in display order) and `Translations.current`.
class Translations : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
    Q_PROPERTY(QString current READ current NOTIFY currentChanged)

public:
    static const QString systemSetting; // "system": follow the desktop's languages

    static const QList<Language> &catalogue();
    // The id from catalogue() that `setting` selects; English for anything not in it.
    static QString resolve(const QString &setting, const QLocale &system = QLocale::system());

    // Lives as long as the application object; QCoreApplication must exist.
    static Translations &instance();
    static Translations *create(QQmlEngine *, QJSEngine *);

    // Installs the translator for `setting`, replacing the previous one, and returns the id it
    // chose. The caller then runs QQmlEngine::retranslate().
    QString apply(const QString &setting, const QLocale &system = QLocale::system());
    // apply(), and QLocale's default set to the locale `setting` names, so numbers and dates
    // follow the same choice as the texts.
    QString applyWithLocale(const QString &setting, const QLocale &system = QLocale::system());
    // The desktop's locale for "system", else `setting` read as a locale name.
    static QLocale localeFor(const QString &setting, const QLocale &system = QLocale::system());

    ~Translations() override;

    QVariantList languages() const;
    QString current() const { return m_current; }
    QTranslator *installedTranslator() const { return m_translator.get(); }

signals:
    void currentChanged();

private:
    explicit Translations(QObject *parent);

    std::unique_ptr<QTranslator> m_translator;
    QString m_current;
    QString m_lastUnknown;
};

// The window's hold on the language: bind `setting` to the stored language. Each new value
// installs its translator and locale and retranslates the QML engine this object lives in;
// switched() follows every change after the first value, through the event loop: the screen
// that stored the setting is still running its handler when the value arrives.
class WindowLanguage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString setting READ setting WRITE setSetting NOTIFY switched)

public:
    explicit WindowLanguage(QObject *parent = nullptr);

    QString setting() const { return m_setting; }
    void setSetting(const QString &setting);

signals:
    void switched();

private:
    QString m_setting;
    bool m_set = false;
};

} // namespace quorvina
