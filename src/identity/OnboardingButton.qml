import QtQuick
import QtQuick.Controls
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The onboarding's full-width button: bold label, padding, a fill and a rounded clip. While
// `busy`, a spinner in the text colour takes the label's place.
Button {
    id: control

    property color fill: Colors.purple
    property color textColor: "white"
    property bool busy: false

    padding: 16
    font: Qt.font({ pixelSize: Typography.body.pixelSize, bold: true })

    // The label keeps its size while the spinner shows, so the button does not jump.
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.busy ? "transparent" : control.textColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        // Our font runs wider than the platform's; shrink rather than cut a label short.
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 11
        elide: Text.ElideRight

        BusyIndicator {
            objectName: "spinner"
            anchors.centerIn: parent
            height: parent.height
            width: height
            visible: control.busy
            running: visible
            palette.dark: control.textColor
        }
    }

    background: Rectangle {
        radius: 12
        color: control.fill
    }
}
