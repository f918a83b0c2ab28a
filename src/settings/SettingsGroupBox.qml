import QtQuick
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// A group box of the settings column: its label above the controls, on a rounded panel.
Rectangle {
    id: root

    property string label
    property color labelColor: Colors.label
    // Items placed after the label, on its row (the AI section's info button).
    property alias labelItems: labelRow.data
    default property alias content: column.data

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 32
    radius: 10
    color: Colors.secondarySystemBackground

    ColumnLayout {
        id: column
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
            margins: 16
        }
        spacing: 12

        RowLayout {
            id: labelRow
            Layout.fillWidth: true

            Text {
                Layout.fillWidth: true
                text: root.label
                textFormat: Text.PlainText
                font: Qt.font({ pixelSize: Typography.headline.pixelSize, bold: true })
                color: root.labelColor
                elide: Text.ElideRight
            }
        }
    }
}
