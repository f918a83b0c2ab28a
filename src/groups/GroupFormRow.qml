import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// A tappable row of a GroupFormSection: a leading symbol (optional), the text, and a chevron
// when it leads to another page. It dims while pressed, as the platform's rows do.
AbstractButton {
    id: control

    property string symbol
    property color symbolColor: Colors.blue
    property color textColor: Colors.label
    property bool disclosure: false

    Layout.fillWidth: true
    implicitHeight: Math.max(44, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 16
    rightPadding: 16
    topPadding: 11
    bottomPadding: 11
    font: Typography.body

    contentItem: RowLayout {
        spacing: 10

        Symbol {
            visible: control.symbol !== ""
            name: control.symbol
            size: Typography.body.pixelSize + 4
            color: control.symbolColor
        }

        Text {
            Layout.fillWidth: true
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.textColor
            elide: Text.ElideRight
        }

        Symbol {
            visible: control.disclosure
            name: "chevron.right"
            size: Typography.body.pixelSize + 2
            color: Colors.secondaryLabel
        }
    }

    background: Rectangle {
        color: control.down ? Colors.systemGray5 : "transparent"
    }
}
