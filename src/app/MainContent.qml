import QtQuick
import QtQuick.Window
import Quorvina

// The window's content, put into the launcher's window over its loading screen. The window
// itself names the desktop's scheme (showMainContent), so popups, which open in its overlay
// beside this item, follow it too.
Item {
    id: content
    anchors.fill: parent

    // The system background, light or dark with the desktop: what the sign-in screen shows.
    Binding {
        target: content.Window.window
        property: "color"
        value: Colors.systemBackground
    }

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
