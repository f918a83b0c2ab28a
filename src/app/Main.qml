import QtQuick
import QtQuick.Window
import Quorvina

Window {
    id: window
    width: 420
    height: 860
    minimumWidth: 340
    minimumHeight: 560
    visible: true
    title: qsTr("Quorvina")
    // The system background, light or dark with the desktop: what the sign-in screen shows.
    Colors.scheme: Colors.Desktop
    color: Colors.systemBackground

    // The root takes the language as its identity: another language discards it and all
    // beneath it, and a new root starts again from its loading screen.
    WindowLanguage {
        setting: DeviceSettings.appLanguage
        // Later, since the screen that stored the setting is still running its handler.
        onSwitched: rebuildLater.start()
    }

    // Not Qt.callLater: the linter of Qt 6.4 now and then takes it for a property.
    Timer {
        id: rebuildLater
        interval: 0
        onTriggered: rootLoader.rebuild()
    }

    Loader {
        id: rootLoader
        anchors.fill: parent
        sourceComponent: rootComponent

        function rebuild() {
            sourceComponent = null;
            sourceComponent = rootComponent;
        }
    }

    Component {
        id: rootComponent
        RootView {}
    }

    // Outside the rebuilt root, so a language change keeps what it shows.
    NotificationAlert {}
}
