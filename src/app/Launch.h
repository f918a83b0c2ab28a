#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QQmlApplicationEngine;
class QQuickWindow;

namespace quorvina {

// What the launcher (src/launcher) hands the application module once its window has shown its
// first frame. The module is loaded with dlopen() and entered through its two C functions.
struct Launch {
    QQmlApplicationEngine *engine = nullptr; // the launcher's, holding `window`
    QQuickWindow *window = nullptr;
    // The links of this start and those later launches handed on in the meantime.
    QStringList links;
    // Set by the application: where the links of later launches go from now on.
    std::function<void(const QString &link)> openLink;
};

// The module's entry points. Start returns 0, or the exit code for the launcher to end with.
// Stop runs after the event loop and the engine are gone, before the application object.
using LaunchStart = int (*)(Launch *launch);
using LaunchStop = void (*)();
inline constexpr const char *kLaunchStartSymbol = "quorvina_start";
inline constexpr const char *kLaunchStopSymbol = "quorvina_stop";
// Next to the launcher's executable.
inline constexpr const char *kLaunchModuleFile = "libquorvina-app.so";
// The launcher's window (src/launcher/Launch.qml), in the launcher's resources and the module's.
inline constexpr const char *kLaunchWindowUrl = "qrc:/launch/Launch.qml";

} // namespace quorvina
