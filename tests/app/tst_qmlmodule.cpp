// Every QML file of the Quorvina module, loaded and created with the QML modules installed on
// this machine, in an engine set up as the application sets up its own: an import that no
// installed package provides fails here, not in front of a user.

#include "AppFixture.h"
#include "QuorvinaTest.h"

#include "app/Application.h"

#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>

#include <memory>
#include <vector>

using quorvina::test::DevAccount;
using quorvina::test::TestApp;

namespace {

const QString kModuleDir = QStringLiteral(":/qt/qml/Quorvina");

struct ModuleType {
    QString name;
    QString file;
    bool singleton = false;
};

// The types the module's qmldir declares.
std::vector<ModuleType> declaredTypes()
{
    std::vector<ModuleType> types;
    QFile qmldir(kModuleDir + QStringLiteral("/qmldir"));
    if (!qmldir.open(QIODevice::ReadOnly | QIODevice::Text))
        return types;
    static const QRegularExpression line(
        QStringLiteral(R"(^(singleton\s+)?([A-Z]\w*)\s+\d+\.\d+\s+(\S+\.qml)$)"));
    while (!qmldir.atEnd()) {
        const auto match = line.match(QString::fromUtf8(qmldir.readLine()).trimmed());
        if (match.hasMatch())
            types.push_back({match.captured(2), match.captured(3), match.hasCaptured(1)});
    }
    return types;
}

} // namespace

class QmlModuleTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestApp> app_;

private slots:
    void initTestCase()
    {
        app_ = std::make_unique<TestApp>();
        QVERIFY(app_->waitRestored());
        QCOMPARE(app_->signIn(DevAccount {"qml@example.com", "Ada", {}}), QString());
    }

    void cleanupTestCase() { app_.reset(); }

    // The qmldir names every QML file the module holds.
    void everyFileIsDeclared()
    {
        QStringList declared;
        for (const ModuleType &type : declaredTypes())
            declared.append(type.file);
        QVERIFY(declared.size() > 10);
        QDirIterator files(kModuleDir, {QStringLiteral("*.qml")}, QDir::Files);
        QStringList held;
        while (files.hasNext())
            held.append(QFileInfo(files.next()).fileName());
        held.sort();
        declared.sort();
        QCOMPARE(held, declared);
    }

    void everyTypeIsCreated_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("singleton");
        for (const ModuleType &type : declaredTypes())
            QTest::newRow(qPrintable(type.name)) << type.name << type.singleton;
    }

    // Each type compiles and is created without a single warning (a module that is not
    // installed is an error; one that its own QML files reach is at least a warning), in a
    // shown window, with its required properties given default values.
    void everyTypeIsCreated()
    {
        QFETCH(QString, name);
        QFETCH(bool, singleton);
        QQmlEngine engine;
        quorvina::configureEngine(engine);
        QQuickWindow window;
        window.resize(420, 860);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QString source = singleton
            ? QStringLiteral("import QtQml\nimport Quorvina\nQtObject { property var it: %1 }\n")
            : QStringLiteral("import Quorvina\n%1 {}\n");
        const QByteArray document = source.arg(name).toUtf8();
        const QUrl url(QStringLiteral("qrc:/test/load.qml"));
        QStringList required;
        {
            QQmlComponent attempt(&engine);
            attempt.setData(document, url);
            QVERIFY2(!attempt.isError(), qPrintable(attempt.errorString()));
            required = requiredProperties(attempt);
        }
        QQmlComponent component(&engine);
        component.setData(document, url);

        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        std::vector<std::unique_ptr<QObject>> givens;
        std::unique_ptr<QObject> object(component.beginCreate(engine.rootContext()));
        QVERIFY2(object, qPrintable(component.errorString()));
        if (auto *item = qobject_cast<QQuickItem *>(object.get())) {
            item->setParentItem(window.contentItem());
            item->setSize(window.size());
        } else if (!qobject_cast<QWindow *>(object.get())) {
            object->setParent(window.contentItem()); // a popup finds its window this way
        }
        QVariantMap initial;
        for (const QString &property : required) {
            const QMetaProperty meta = object->metaObject()->property(
                object->metaObject()->indexOfProperty(property.toUtf8().constData()));
            const QMetaType type = meta.metaType();
            if (type.flags().testFlag(QMetaType::PointerToQObject) && type.metaObject()) {
                // Made as QML makes it, on the services the test installed.
                QString typeName = QString::fromLatin1(type.metaObject()->className());
                typeName = typeName.mid(typeName.lastIndexOf(u':') + 1);
                QQmlComponent maker(&engine);
                maker.setData(QStringLiteral("import Quorvina\n%1 {}\n").arg(typeName).toUtf8(),
                    QUrl(QStringLiteral("qrc:/test/given.qml")));
                std::unique_ptr<QObject> given(maker.create());
                QVERIFY2(given, qPrintable(maker.errorString()));
                initial.insert(property, QVariant::fromValue(given.get()));
                givens.push_back(std::move(given));
            } else {
                initial.insert(property, QVariant(type));
            }
        }
        component.setInitialProperties(object.get(), initial);
        component.completeCreate();
        QVERIFY2(!component.isError(), qPrintable(component.errorString()));
        if (singleton)
            QVERIFY(object->property("it").value<QObject *>());
        // Loaders, images and animations start; whatever they load reports here too.
        QTest::qWait(200);
        object.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    // The required properties of the component's root object, as a creation without them names
    // them (the component is spent then); what that attempt prints is not the test's concern.
    static QStringList requiredProperties(QQmlComponent &component)
    {
        const QtMessageHandler previous
            = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        std::unique_ptr<QObject> attempt(component.create());
        QStringList names;
        static const QRegularExpression missing(
            QStringLiteral(R"(Required property (\w+) was not initialized)"));
        for (const QQmlError &error : component.errors()) {
            const auto match = missing.match(error.description());
            if (match.hasMatch())
                names.append(match.captured(1));
        }
        attempt.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qInstallMessageHandler(previous);
        return names;
    }
};

QUORVINA_TEST_MAIN(QmlModuleTest)
#include "tst_qmlmodule.moc"
