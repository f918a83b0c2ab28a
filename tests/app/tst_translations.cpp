/*
 * Checks the application's language handling against expectations written out here: the nine
 * language ids and the compiled catalogue each must load, how a stored setting and the system
 * locale resolve to one id, that switching keeps one translator installed, and that QML sees the
 * same list. A small .ts reader turns the build's fresh extraction and each committed catalogue
 * into sets of context, source and comment keys, so tests can compare what the sources mark with
 * what the catalogues hold. Tests using Translations::instance() share one object, so each applies
 * the language it needs before checking.
 */
#include "QuorvinaTest.h"

#include "app/Application.h"
#include "app/LicenseLines.h"
#include "app/Translations.h"

#include <memory>
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSet>
#include <QTranslator>
#include <QXmlStreamReader>

#include <optional>

using quorvina::Translations;

namespace {

// The nine languages of the language setting and the catalogue each must load, written out
// here rather than read back from the code under test.
struct Expected {
    // The value the language setting stores and resolve() returns, in hyphen form such as "zh-HK".
    const char *id;
    // The Qt resource path of the compiled catalogue for this id.
    const char *resource;
    // What QTranslator::language() reports once the catalogue loads, in underscore form such as
    // "zh_HK".
    const char *tsLanguage;
};
// Order matters: catalogueIsTheNineLanguages compares ids in this order, and index 1 (zh-HK) is
// where the native name is checked in C++ and QML.
const Expected expectedLanguages[] = {
    {"en", ":/i18n/quorvina_en.qm", "en"},
    {"zh-HK", ":/i18n/quorvina_zh_HK.qm", "zh_HK"},
    {"zh-Hans", ":/i18n/quorvina_zh_Hans.qm", "zh_Hans"},
    {"fr", ":/i18n/quorvina_fr.qm", "fr"},
    {"de", ":/i18n/quorvina_de.qm", "de"},
    {"it", ":/i18n/quorvina_it.qm", "it"},
    {"ja", ":/i18n/quorvina_ja.qm", "ja"},
    {"ko", ":/i18n/quorvina_ko.qm", "ko"},
    {"pt", ":/i18n/quorvina_pt.qm", "pt"},
};

// A message as a catalogue keys it.
struct Message {
    // Context, source and comment together form the key, so one source text in two contexts counts
    // as two messages.
    QString context;
    QString source;
    QString comment;
    // Equality over all three fields matches qHash below, which QSet lookups and set differences
    // rely on.
    friend bool operator==(const Message &, const Message &) = default;
    friend size_t qHash(const Message &m, size_t seed = 0)
    {
        return qHashMulti(seed, m.context, m.source, m.comment);
    }
};

// The messages of a .ts file that are still in the sources (not vanished or obsolete).
std::optional<QSet<Message>> activeMessages(const QString &path)
{
    QFile file(path);
    // An unreadable file gives nullopt rather than an empty set, so callers fail instead of seeing
    // nothing missing.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QSet<Message> messages;
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    // A message with no translation element stays active.
    bool active = true;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"context") {
                // A new context clears the name so that only the first name element inside it is
                // taken.
                context.clear();
            } else if (xml.name() == u"name" && context.isEmpty()) {
                context = xml.readElementText();
            } else if (xml.name() == u"message") {
                // Each message starts from the current context with empty source and comment; a
                // message without a comment element thus keys with an empty comment, which is what
                // the lookups below use.
                message = {context, {}, {}};
                active = true;
            } else if (xml.name() == u"source") {
                message.source = xml.readElementText();
            } else if (xml.name() == u"comment") {
                message.comment = xml.readElementText();
            } else if (xml.name() == u"translation") {
                const auto type = xml.attributes().value(QLatin1String("type"));
                // Only vanished or obsolete translations drop a message; unfinished or untyped
                // ones keep it.
                active = type != u"vanished" && type != u"obsolete";
            }
        } else if (xml.isEndElement() && xml.name() == u"message" && active) {
            messages.insert(message);
        }
    }
    // A malformed file yields nullopt, not the set gathered before the error.
    if (xml.hasError())
        return std::nullopt;
    return messages;
}

// What the build's lupdate extracted from the module's sources, into a new catalogue.
std::optional<QSet<Message>> extractedMessages()
{
    // Parsed once on the first call and shared by every test; a failed read is cached as nullopt
    // too.
    static const std::optional<QSet<Message>> extracted
        = activeMessages(QStringLiteral(QUORVINA_EXTRACTED_TS));
    return extracted;
}

} // namespace

class TranslationsTest : public QObject {
    Q_OBJECT

private slots:
    void catalogueIsTheNineLanguages()
    {
        QStringList ids;
        for (const auto &language : Translations::catalogue())
            ids.append(language.id);
        QStringList expected;
        for (const Expected &e : expectedLanguages)
            expected.append(QLatin1String(e.id));
        QCOMPARE(ids, expected);
        // The catalogue's own native name, compared to the exact Traditional Chinese text
        // including its full-width brackets.
        QCOMPARE(Translations::catalogue().at(1).nativeName, QStringLiteral("繁體中文（香港）"));
    }

    void resolve_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("systemLocale");
        QTest::addColumn<QString>("expected");

        // Each explicit id resolves to itself; ja_JP differs from every id but ja, so a setting
        // ignored in favour of the system locale would show.
        for (const Expected &e : expectedLanguages)
            QTest::addRow("%s", e.id) << e.id << "ja_JP" << e.id;

        // Traditional Chinese locales (Taiwan, Hong Kong, Macau, Hant script) all resolve to
        // zh-HK.
        QTest::newRow("system zh_TW") << "system"
                                      << "zh_TW"
                                      << "zh-HK";
        QTest::newRow("system zh_HK") << "system"
                                      << "zh_HK"
                                      << "zh-HK";
        QTest::newRow("system zh_MO") << "system"
                                      << "zh_MO"
                                      << "zh-HK";
        QTest::newRow("system zh_Hant") << "system"
                                        << "zh_Hant"
                                        << "zh-HK";
        // Simplified locales and bare "zh" resolve to zh-Hans.
        QTest::newRow("system zh_CN") << "system"
                                      << "zh_CN"
                                      << "zh-Hans";
        QTest::newRow("system zh_SG") << "system"
                                      << "zh_SG"
                                      << "zh-Hans";
        QTest::newRow("system zh_Hans") << "system"
                                        << "zh_Hans"
                                        << "zh-Hans";
        QTest::newRow("system zh") << "system"
                                   << "zh"
                                   << "zh-Hans";
        // Regional variants of a supported language resolve to its base id.
        QTest::newRow("system fr_CA") << "system"
                                      << "fr_CA"
                                      << "fr";
        QTest::newRow("system de_CH") << "system"
                                      << "de_CH"
                                      << "de";
        QTest::newRow("system it_IT") << "system"
                                      << "it_IT"
                                      << "it";
        QTest::newRow("system ja_JP") << "system"
                                      << "ja_JP"
                                      << "ja";
        QTest::newRow("system ko_KR") << "system"
                                      << "ko_KR"
                                      << "ko";
        QTest::newRow("system pt_BR") << "system"
                                      << "pt_BR"
                                      << "pt";
        QTest::newRow("system en_GB") << "system"
                                      << "en_GB"
                                      << "en";
        // Unsupported locales and the C locale fall back to English.
        QTest::newRow("system es_ES") << "system"
                                      << "es_ES"
                                      << "en";
        QTest::newRow("system ru_RU") << "system"
                                      << "ru_RU"
                                      << "en";
        QTest::newRow("system C") << "system"
                                  << "C"
                                  << "en";

        // Stored values that are not one of the nine, whatever the desktop's language.
        QTest::newRow("path") << "../../etc/passwd"
                              << "fr_FR"
                              << "en";
        QTest::newRow("resource path") << ":/i18n/quorvina_fr.qm"
                                       << "fr_FR"
                                       << "en";
        QTest::newRow("file name") << "quorvina_fr"
                                   << "fr_FR"
                                   << "en";
        QTest::newRow("unknown code") << "xx"
                                      << "fr_FR"
                                      << "en";
        QTest::newRow("empty") << ""
                               << "fr_FR"
                               << "en";
        // Matching is exact: a wrong case, underscore form, locale name or trailing character is
        // not one of the nine and gives English, even though the system locale is supported.
        QTest::newRow("upper case") << "FR"
                                    << "de_DE"
                                    << "en";
        QTest::newRow("underscore form") << "zh_HK"
                                         << "de_DE"
                                         << "en";
        QTest::newRow("locale name") << "fr_FR"
                                     << "de_DE"
                                     << "en";
        QTest::newRow("trailing newline") << "fr\n"
                                          << "de_DE"
                                          << "en";
        // The three-argument fromLatin1 keeps the embedded nul, giving a string of length 3.
        QTest::newRow("trailing nul") << QString::fromLatin1("fr\0", 3) << "de_DE"
                                      << "en";
        // Only lower-case "system" means follow the desktop.
        QTest::newRow("system, capitalised") << "System"
                                             << "fr_FR"
                                             << "en";
    }

    void resolve()
    {
        QFETCH(QString, setting);
        QFETCH(QString, systemLocale);
        QFETCH(QString, expected);
        QCOMPARE(Translations::resolve(setting, QLocale(systemLocale)), expected);
    }

    void everyCatalogueIsEmbeddedAndLoads_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("tsLanguage");
        for (const Expected &e : expectedLanguages)
            QTest::addRow("%s", e.id) << e.id << e.resource << e.tsLanguage;
    }

    void everyCatalogueIsEmbeddedAndLoads()
    {
        QFETCH(QString, id);
        QFETCH(QString, resource);
        QFETCH(QString, tsLanguage);
        QVERIFY2(QFile::exists(resource), qPrintable(resource));
        QTranslator translator;
        QVERIFY(translator.load(resource));
        QCOMPARE(translator.language(), tsLanguage);

        Translations &translations = Translations::instance();
        // apply() returns the id it put in force, equal to the request when the id is known.
        QCOMPARE(translations.apply(id), id);
        QCOMPARE(translations.current(), id);
        QVERIFY(translations.installedTranslator());
        // The translator left installed is the one for this language, not a leftover from an
        // earlier row.
        QCOMPARE(translations.installedTranslator()->language(), tsLanguage);
    }

    // Texts shown through qsTr(variable) reach the extraction through their marks. Composed
    // messages are plain strings: their fixed part is not a text of its own.
    void extractionHoldsMarkedTexts_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("extracted");
        // Rows marked true must be in the extraction; rows marked false are fixed prefixes of
        // composed messages and must not appear as texts of their own.
        QTest::newRow("qsTr") << "LoginView"
                              << "Welcome to Quorvina" << true;
        QTest::newRow("tr") << "quorvina::OnboardingViewModel"
                            << "Username cannot be empty" << true;
        QTest::newRow("invite result") << "NotificationAlert"
                                       << "Please log in first!" << true;
        QTest::newRow("composed message") << "quorvina::InviteLinkRouter"
                                          << "Failed to add friend: " << false;
        QTest::newRow("composed join failure") << "quorvina::InviteLinkRouter"
                                               << "Failed to join group: " << false;
        QTest::newRow("sign-in failure") << "quorvina::AuthViewModel"
                                         << "Google sign-in failed: " << false;
        QTest::newRow("authentication failure") << "quorvina::AuthViewModel"
                                                << "Authentication failed: " << false;
        QTest::newRow("licence line") << "CopyrightView"
                                      << "## MIT License" << true;
        QTest::newRow("contact label") << "ContactView"
                                       << "Community Chat" << true;
    }

    void extractionHoldsMarkedTexts()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(bool, extracted);
        const auto messages = extractedMessages();
        QVERIFY(messages);
        // The key has an empty comment, so a text extracted with a comment would count as not
        // extracted here.
        QVERIFY2(messages->contains({context, source, {}}) == extracted,
            qPrintable(context + ": " + source));
    }

    // The licence page shows each of its lines through qsTr(): each line it reads at run time
    // must be a text of the catalogues, however the build wrote them out for lupdate.
    void everyLicenceLineIsExtracted()
    {
        const auto messages = extractedMessages();
        QVERIFY(messages);
        const QVariantList lines = quorvina::LicenseLines().bundledLines();
        QVERIFY(!lines.isEmpty());
        QStringList missing;
        for (const QVariant &line : lines) {
            const QVariantMap fields = line.toMap();
            // Spacer lines have no text to translate.
            if (fields.value(QStringLiteral("kind")).toInt() == quorvina::LicenseLines::Spacer)
                continue;
            const QString text = fields.value(QStringLiteral("text")).toString();
            if (!messages->contains({QStringLiteral("CopyrightView"), text, {}}))
                missing.append(text);
        }
        // All missing lines are reported together in one failure message.
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u" | ")));
    }

    // Each committed catalogue lists exactly the texts the sources hold; after a change of the
    // texts, `cmake --build <build> --target update_translations` refreshes them.
    void catalogueListsEverySourceText_data()
    {
        QTest::addColumn<QString>("tsLanguage");
        for (const Expected &e : expectedLanguages)
            QTest::addRow("%s", e.id) << e.tsLanguage;
    }

    void catalogueListsEverySourceText()
    {
        QFETCH(QString, tsLanguage);
        const auto extracted = extractedMessages();
        QVERIFY(extracted);
        // Keeps a near-empty extraction from passing against a catalogue that is equally empty.
        QVERIFY(extracted->size() > 50);
        const auto committed
            = activeMessages(QStringLiteral(QUORVINA_I18N_DIR "/quorvina_%1.ts").arg(tsLanguage));
        QVERIFY(committed);
        QStringList missing;
        // Set difference: texts the sources mark that the catalogue lacks.
        for (const Message &m : *extracted - *committed)
            missing.append(m.context + QLatin1String(": ") + m.source);
        QStringList stale;
        // The reverse: texts the catalogue still holds that the sources no longer mark.
        for (const Message &m : *committed - *extracted)
            stale.append(m.context + QLatin1String(": ") + m.source);
        // Sorted so the failure message lists texts in a stable order.
        missing.sort();
        stale.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("missing: ") + missing.join(u" | ")));
        QVERIFY2(stale.isEmpty(),
            qPrintable(QStringLiteral("no longer in the sources: ") + stale.join(u" | ")));
    }

    void unknownSettingFallsBackToEnglishAndSaysSoOnce()
    {
        Translations &translations = Translations::instance();
        // Starting from German makes the fall-back to English a visible change of the installed
        // translator.
        translations.apply("de");
        // QDebug quotes and escapes the value, so it cannot start a log line of its own.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(
                R"(^Unknown language setting "\.\./\.\./etc/passwd\\nforged" - using English$)"));
        // The first unknown setting logs one warning, with the newline escaped as \n inside
        // quotes.
        QCOMPARE(translations.apply("../../etc/passwd\nforged"), QStringLiteral("en"));
        QCOMPARE(translations.installedTranslator()->language(), QStringLiteral("en"));
        // From here any matching warning fails the test, so repeating the same unknown setting
        // must stay silent.
        QTest::failOnWarning(QRegularExpression("Unknown language setting"));
        QCOMPARE(translations.apply("../../etc/passwd\nforged"), QStringLiteral("en"));
        QCOMPARE(translations.current(), QStringLiteral("en"));
    }

    void switchingKeepsExactlyOneTranslator()
    {
        Translations &translations = Translations::instance();
        translations.apply("fr");
        // A QPointer turns null if the replaced translator is deleted, so the check below holds
        // whether it was deleted or only removed.
        const QPointer<QTranslator> french = translations.installedTranslator();
        translations.apply("de");
        translations.apply("ja");
        QTranslator *japanese = translations.installedTranslator();
        // Applying the language already in force keeps the same translator object.
        translations.apply("ja");
        QCOMPARE(translations.installedTranslator(), japanese);

        // removeTranslator() says whether it was installed: the replaced one is not, the
        // current one is, exactly once.
        QVERIFY(!french || !QCoreApplication::removeTranslator(french));
        QVERIFY(QCoreApplication::removeTranslator(japanese));
        QVERIFY(!QCoreApplication::removeTranslator(japanese));
        // Reinstalled so Japanese stays in force for the tests that follow.
        QCoreApplication::installTranslator(japanese);
    }

    // QML reads the same list and current language, and untranslated keys show their English.
    void qmlSeesTheLanguages()
    {
        Translations &translations = Translations::instance();
        translations.apply("zh-HK");
        QQmlEngine engine;
        // The inline QML imports Quorvina and reads Translations, which relies on the engine being
        // set up by configureEngine.
        quorvina::configureEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQml\nimport Quorvina\nQtObject {\n"
                          "  property var languages: Translations.languages\n"
                          "  property string current: Translations.current\n"
                          "  property string key: qsTr(\"Sign in with Google\")\n"
                          "}\n",
            QUrl("qrc:/translations.qml"));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        const QVariantList languages = object->property("languages").toList();
        QCOMPARE(languages.size(), 9);
        QCOMPARE(languages.at(1).toMap().value("id").toString(), QStringLiteral("zh-HK"));
        QCOMPARE(
            languages.at(1).toMap().value("name").toString(), QStringLiteral("繁體中文（香港）"));
        QCOMPARE(object->property("current").toString(), QStringLiteral("zh-HK"));
        // The catalogue has no translation for this key, so qsTr() returns the English source.
        QCOMPARE(object->property("key").toString(), QStringLiteral("Sign in with Google"));

        translations.apply("ko");
        // retranslate() re-evaluates the bindings, so current and the qsTr() key reflect Korean.
        engine.retranslate();
        QCOMPARE(object->property("current").toString(), QStringLiteral("ko"));
        QCOMPARE(object->property("key").toString(), QStringLiteral("Sign in with Google"));
    }
};

QUORVINA_TEST_MAIN(TranslationsTest)
#include "tst_translations.moc"
