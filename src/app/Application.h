#pragma once

#include <QUrl>

#include <memory>

class QGuiApplication;
class QQmlApplicationEngine;
class QQmlComponent;
class QQmlEngine;
class QQuickWindow;

namespace quorvina {

// Process-wide set-up shared by the application and the tests that render screens:
// application identity, bundled fonts, Quick Controls style.
void configureApplication(QGuiApplication &app);

// Makes the Quorvina module importable from `engine`.
void configureEngine(QQmlEngine &engine);

// The window the launcher shows first: its loading screen, drawn with Qt Quick alone, so that
// the first frame waits for nothing of the application's module.
QUrl launchWindowUrl();

// The window's content in two steps, so that compiling it overlaps the start of the
// application's services: first the engine, the language and the compiled content, which
// nothing of the services is needed for; then the content itself, put into the launcher's
// window over its loading screen (each screen compiles when first shown). showMainContent
// returns false when the content failed to load.
std::unique_ptr<QQmlComponent> prepareMainContent(QQmlEngine &engine);
bool showMainContent(QQmlComponent &content, QQuickWindow &window);

// The launcher's window and its content, in this process: for the tests and benchmarks that run
// the application's window. Returns false when either failed to load.
bool loadMainWindow(QQmlApplicationEngine &engine);

} // namespace quorvina
