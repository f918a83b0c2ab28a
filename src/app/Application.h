#pragma once

#include <QString>

#include <memory>

class QGuiApplication;
class QQmlApplicationEngine;
class QQmlComponent;
class QQmlEngine;

namespace quorvina {

// Process-wide set-up shared by the application and the tests that render screens:
// application identity, bundled fonts, Quick Controls style.
void configureApplication(QGuiApplication &app);

// Makes the Quorvina module importable from `engine`.
void configureEngine(QQmlEngine &engine);

// Loads the window from the QML module. Returns false when the root failed to load.
bool loadMainWindow(QQmlApplicationEngine &engine);

// loadMainWindow in two steps, so that compiling the window overlaps the start of the
// application's services: first the engine, the language and the compiled window, which
// nothing of the services is needed for; then, with the component still held, the window itself
// (each screen compiles when first shown).
std::unique_ptr<QQmlComponent> prepareMainWindow(QQmlApplicationEngine &engine);
bool showMainWindow(QQmlApplicationEngine &engine);

} // namespace quorvina
