#pragma once

class QGuiApplication;

namespace quorvina {

// The application's names and its Quick Controls style: what the launcher sets before its first
// window, and configureApplication for everything that runs the screens in-process.
void nameApplication(QGuiApplication &app);

} // namespace quorvina
