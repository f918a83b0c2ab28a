// quorvina-bench-start-window: the reference of quorvina-bench-start, a minimal Qt Quick window
// of the application's size, linked with Qt Quick alone. It writes the same line as the
// application at its first frame.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <atomic>
#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Window
Window {
    width: 420
    height: 860
    visible: true
    color: "white"
    Text { anchors.centerIn: parent; text: "Loading..." }
}
)");
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 1;
    std::atomic_bool reported = false;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&reported] {
            if (!reported.exchange(true))
                std::fprintf(stderr, "reference: first frame\n");
        },
        Qt::DirectConnection);
    return app.exec();
}
