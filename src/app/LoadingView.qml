import QtQuick
import QtQuick.Controls.Basic
import Quorvina

// Covers the window while the session and the user's document are being checked.
Item {
    id: root

    // A fixed light colour, whatever the desktop or the theme.
    Colors.scheme: Colors.Light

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
            // Drawn larger without taking more room, like the text below expects.
            scale: 1.5
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            topPadding: 10
            text: qsTr("Loading Quorvina...")
            textFormat: Text.PlainText
            color: Colors.gray
            font: Typography.body
        }
    }
}
