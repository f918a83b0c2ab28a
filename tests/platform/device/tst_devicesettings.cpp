/*
 * Tests DeviceSettings through Qt's property system. It checks each key's default, that a write
 * signals only that key and persists to QSettings, how stored values of the wrong type read back,
 * that reload() picks up another instance's writes, and that QML's singleton is the shared
 * instance. init() empties the QSettings store before every test, so no test sees another's
 * values. ChangeSpies attaches one QSignalSpy to each declared property's notify signal, and
 * fired() flattens their counts into a list of names that the tests compare.
 */
#include "QuorvinaTest.h"

#include "app/Application.h"
#include "platform/settings/DeviceSettings.h"

#include <memory>
#include <QMetaProperty>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using quorvina::DeviceSettings;

namespace {

// Looks the property up by name through the meta-object, so the tests can read and write a key
// named by a data row.
QMetaProperty propertyOf(const QObject &object, const char *name)
{
    const QMetaObject *meta = object.metaObject();
    return meta->property(meta->indexOfProperty(name));
}

// One spy per change signal, so a test can tell which keys signalled.
struct ChangeSpies {
    explicit ChangeSpies(const DeviceSettings &settings)
    {
        const QMetaObject *meta = settings.metaObject();
        // Starts at propertyOffset(), so properties declared by base classes, such as QObject's
        // objectName, get no spy and never show in fired().
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            // QSignalSpy is a QObject and cannot be moved, so each spy sits behind a unique_ptr
            // that the vector can move.
            spies.emplace_back(
                property.name(), std::make_unique<QSignalSpy>(&settings, property.notifySignal()));
        }
    }
    // Names of the properties whose signal fired, once per emission.
    QStringList fired() const
    {
        QStringList names;
        for (const auto &[name, spy] : spies) {
            // Repeats the name once per recorded emission: two emissions of appTheme give
            // ["appTheme", "appTheme"], so a repeated signal shows up as a longer list.
            for (qsizetype i = 0; i < spy->count(); ++i)
                names << QString::fromLatin1(name);
        }
        return names;
    }
    std::vector<std::pair<const char *, std::unique_ptr<QSignalSpy>>> spies;
};

} // namespace

class TestDeviceSettings : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and every data row; clearing and syncing the store makes
    // each instance start from defaults.
    void init()
    {
        QSettings settings;
        settings.clear();
        settings.sync();
    }

    // Each expected value carries its type, a string for the text keys and a bool for the flags,
    // because defaults() compares the types too.
    void defaults_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("appLanguage") << QByteArray("appLanguage") << QVariant(u"system"_s);
        QTest::newRow("appTheme") << QByteArray("appTheme") << QVariant(u"system"_s);
        QTest::newRow("customGradStart") << QByteArray("customGradStart") << QVariant(u"FF7E5F"_s);
        QTest::newRow("customGradEnd") << QByteArray("customGradEnd") << QVariant(u"FEB47B"_s);
        QTest::newRow("summarizeMode") << QByteArray("summarizeMode") << QVariant(u"off"_s);
        QTest::newRow("aiModel") << QByteArray("aiModel") << QVariant(u"gemini"_s);
        QTest::newRow("userDecoration") << QByteArray("userDecoration") << QVariant(u"none"_s);
        QTest::newRow("isDeveloper") << QByteArray("isDeveloper") << QVariant(false);
        QTest::newRow("hasSyncedCloudSettings")
            << QByteArray("hasSyncedCloudSettings") << QVariant(false);
    }

    void defaults()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, expected);
        DeviceSettings settings(nullptr);
        const QVariant value = settings.property(property.constData());
        // Checking the type separately makes a value of the wrong type fail, for example the
        // string "false" for isDeveloper, whatever QVariant's equality would make of it.
        QCOMPARE(value.typeId(), expected.typeId());
        QCOMPARE(value, expected);
    }

    // Writing signals that key alone, once; the same value again signals nothing; a later
    // instance reads what was stored, under the key's own name.
    void writes_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("appLanguage") << QByteArray("appLanguage") << QVariant(u"de"_s);
        QTest::newRow("appTheme") << QByteArray("appTheme") << QVariant(u"dark"_s);
        QTest::newRow("customGradStart") << QByteArray("customGradStart") << QVariant(u"000000"_s);
        QTest::newRow("customGradEnd") << QByteArray("customGradEnd") << QVariant(u"ABCDEF"_s);
        QTest::newRow("summarizeMode") << QByteArray("summarizeMode") << QVariant(u"auto"_s);
        QTest::newRow("aiModel") << QByteArray("aiModel") << QVariant(u"anthropic"_s);
        QTest::newRow("userDecoration") << QByteArray("userDecoration") << QVariant(u"glow"_s);
        QTest::newRow("isDeveloper") << QByteArray("isDeveloper") << QVariant(true);
        QTest::newRow("hasSyncedCloudSettings")
            << QByteArray("hasSyncedCloudSettings") << QVariant(true);
        // Not validated here: the screens do that.
        QTest::newRow("unchecked value") << QByteArray("appTheme") << QVariant(u"no such theme"_s);
        // A null QString must round-trip through storage as itself, rather than turning into the
        // default.
        QTest::newRow("empty string") << QByteArray("customGradEnd") << QVariant(QString());
    }

    void writes()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        {
            DeviceSettings settings(nullptr);
            const QMetaProperty meta = propertyOf(settings, property.constData());
            ChangeSpies spies(settings);

            QVERIFY(meta.write(&settings, value));
            QCOMPARE(meta.read(&settings), value);
            // Only the written key appears, once, so no other property signalled.
            QCOMPARE(spies.fired(), QStringList {QString::fromLatin1(property)});

            QVERIFY(meta.write(&settings, value));
            // Writing the same value again leaves the list unchanged, so the second write emitted
            // nothing.
            QCOMPARE(spies.fired(), QStringList {QString::fromLatin1(property)});
        }
        DeviceSettings later(nullptr);
        QCOMPARE(later.property(property.constData()), value);
        // The value sits in QSettings under a key spelled exactly like the property name.
        QCOMPARE(QSettings().value(QString::fromLatin1(property)), value);
    }

    // What a hand-edited or older settings file may hold.
    void storedValueTypes_data()
    {
        // Each row stores a raw value directly in QSettings and expects the default back unless
        // the stored value is readable as the key's type. The string "true" reads as true because
        // INI files keep booleans as text, while "yes" and 2 fall back to false.
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("list for a string")
            << QByteArray("appLanguage") << QVariant(QStringList {u"en"_s, u"de"_s})
            << QVariant(u"system"_s);
        QTest::newRow("bytes for a string")
            << QByteArray("aiModel") << QVariant(QByteArray("openai")) << QVariant(u"gemini"_s);
        QTest::newRow("map for a string")
            << QByteArray("appTheme") << QVariant(QVariantMap {{u"dark"_s, true}})
            << QVariant(u"system"_s);
        QTest::newRow("word for a boolean")
            << QByteArray("isDeveloper") << QVariant(u"yes"_s) << QVariant(false);
        QTest::newRow("number for a boolean")
            << QByteArray("hasSyncedCloudSettings") << QVariant(2) << QVariant(false);
        QTest::newRow("boolean as the INI file spells it")
            << QByteArray("isDeveloper") << QVariant(u"true"_s) << QVariant(true);
    }

    void storedValueTypes()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, expected);
        // Stored before the instance exists, so the constructor is what reads it.
        QSettings().setValue(QString::fromLatin1(property), stored);
        DeviceSettings settings(nullptr);
        const QVariant value = settings.property(property.constData());
        QCOMPARE(value.typeId(), expected.typeId());
        QCOMPARE(value, expected);
    }

    void reloadSeesAnotherInstance()
    {
        // The reader is built before the writer's setters run, so its values stay stale until
        // reload().
        DeviceSettings writer(nullptr);
        DeviceSettings reader(nullptr);
        ChangeSpies spies(reader);
        writer.setSummarizeMode(u"auto"_s);
        writer.setIsDeveloper(true);

        reader.reload();
        QCOMPARE(reader.summarizeMode(), u"auto"_s);
        QCOMPARE(reader.isDeveloper(), true);
        // Sorted because the spies are kept in property order, not in the order of the writes.
        QStringList fired = spies.fired();
        fired.sort();
        QCOMPARE(fired, (QStringList {u"isDeveloper"_s, u"summarizeMode"_s}));

        // A second reload with nothing new stored adds no emissions, so the count stays at the two
        // from the first reload.
        reader.reload();
        QCOMPARE(spies.fired().size(), 2);
    }

    // QML's DeviceSettings is the object C++ code gets from instance(), both ways, and the
    // engine does not take it along when it goes.
    void qmlSingletonIsTheSharedInstance()
    {
        // The QPointer goes null if the object is deleted, which is how the check after the
        // engine's scope detects the engine destroying it.
        QPointer<DeviceSettings> shared = DeviceSettings::instance();
        // Reloading brings the shared instance back to the store that init() cleared, so the QML
        // binding starts from "system".
        shared->reload();
        {
            QQmlEngine engine;
            quorvina::configureEngine(engine);
            QQmlComponent component(&engine);
            component.setData("import QtQml\nimport Quorvina\n"
                              "QtObject {\n"
                              "    property string theme: DeviceSettings.appTheme\n"
                              "    function setLanguage(l) { DeviceSettings.appLanguage = l }\n"
                              "}\n",
                QUrl(u"qrc:/tst_devicesettings.qml"_s));
            std::unique_ptr<QObject> object(component.create());
            QVERIFY2(object, qPrintable(component.errorString()));

            QCOMPARE(object->property("theme"), QVariant(u"system"_s));
            // The binding follows a write made from C++, which is only possible if QML and C++
            // hold the same object.
            shared->setAppTheme(u"dark"_s);
            QCOMPARE(object->property("theme"), QVariant(u"dark"_s));

            // QML function parameters are untyped, so the argument is passed as a QVariant.
            QVERIFY(QMetaObject::invokeMethod(
                object.get(), "setLanguage", Q_ARG(QVariant, QVariant(u"fr"_s))));
            QCOMPARE(shared->appLanguage(), u"fr"_s);
        }
        QVERIFY(shared);
        QCOMPARE(DeviceSettings::instance(), shared.data());
    }
};

QUORVINA_TEST_MAIN(TestDeviceSettings)
#include "tst_devicesettings.moc"
