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
        onSwitched: rootLoader.rebuild()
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
