#pragma once

#include "app/Application.h"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest/QTest>

Q_IMPORT_QML_PLUGIN(QuorvinaPlugin)

namespace quorvina::test {
// Settings, data folders and the runtime folder of a test run are private to it.
void initTestEnvironment();
} // namespace quorvina::test

// QTEST_MAIN with the application's QML module linked in and a private environment.
#define QUORVINA_TEST_MAIN(TestObject)                                                             \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        quorvina::test::initTestEnvironment();                                                     \
        QGuiApplication app(argc, argv);                                                           \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        quorvina::configureApplication(app);                                                       \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
