import QtQuick

// Stands in for the routed root until start-up and sign-in exist.
Rectangle {
    color: "white"

    Text {
        anchors.centerIn: parent
        text: qsTr("Loading Quorvina...")
        textFormat: Text.PlainText
        font.pixelSize: 17
    }
}
