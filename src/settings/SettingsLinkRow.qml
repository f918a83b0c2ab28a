import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// A row of the settings' last groups that leads somewhere or acts: its text, a flexible space
// and a symbol, the whole width tappable. Buttons and links take the accent colour; a
// destructive one is red.
AbstractButton {
    id: row

    property string symbol
    property color tint: Colors.blue
    property color symbolColor: row.tint
    property bool bold: false

    Layout.fillWidth: true
    implicitHeight: Math.max(28, implicitContentHeight)
    padding: 0

    contentItem: RowLayout {
        spacing: 8
        opacity: row.down ? 0.3 : 1

        Text {
            objectName: "rowLabel"
            Layout.fillWidth: true
            text: row.text
            textFormat: Text.PlainText
            font: Qt.font({ pixelSize: Typography.body.pixelSize, bold: row.bold })
            color: row.tint
            elide: Text.ElideRight
        }

        Symbol {
            name: row.symbol
            size: Typography.body.pixelSize + 2
            color: row.symbolColor
        }
    }

    background: Item {}
}
