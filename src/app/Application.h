#pragma once

#include <QString>

class QGuiApplication;
class QQmlApplicationEngine;
class QQmlEngine;

namespace quorvina {

// Process-wide set-up shared by the application and the tests that render screens:
// application identity, bundled fonts, Quick Controls style.
void configureApplication(QGuiApplication &app);

// Makes the Quorvina module importable from `engine`.
void configureEngine(QQmlEngine &engine);

// Loads the window from the QML module. Returns false when the root failed to load.
bool loadMainWindow(QQmlApplicationEngine &engine);

} // namespace quorvina
