import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic

// The window as it first shows, before the application's module is loaded: its loading screen,
// drawn with Qt Quick alone. The application then puts its content over it in the same window
// and hides it. It must look as LoadingView does in the light scheme.
Window {
    id: window
    width: 420
    height: 860
    minimumWidth: 340
    minimumHeight: 560
    visible: true
    title: qsTranslate("Main", "Quorvina")

    Item {
        objectName: "launchScreen"
        anchors.fill: parent
        // The light scheme's spinner shades.
        palette.dark: "#8e8e93"
        palette.midlight: "#d1d1d6"

        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(0.85, 0.95, 0.95, 1)
        }

        Column {
            anchors.centerIn: parent
            spacing: 8

            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 20
                height: 20
                padding: 0
                running: true
                scale: 1.5
            }

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: 10
                text: qsTranslate("LoadingView", "Loading Quorvina...")
                textFormat: Text.PlainText
                color: "#8e8e93"
                // Typography.body: 17 points scaled by 16/17.
                font.pixelSize: 16
            }
        }
    }
}
