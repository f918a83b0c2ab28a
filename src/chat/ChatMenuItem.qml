import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// A context-menu entry as the platform draws one: the label, then its symbol at the trailing
// end; a destructive entry in red. Hidden entries take no room (Menu would keep their row).
MenuItem {
    id: control

    property string symbol
    property bool destructive: false

    height: visible ? implicitHeight : 0
    font: Typography.body

    contentItem: RowLayout {
        spacing: 12

        Text {
            Layout.fillWidth: true
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.destructive ? Colors.red : Colors.label
            elide: Text.ElideRight
        }

        Symbol {
            name: control.symbol
            size: Typography.body.pixelSize + 2
            color: control.destructive ? Colors.red : Colors.label
        }
    }
}
