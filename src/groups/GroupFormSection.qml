import QtQuick
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// One section of a grouped form, as the platform draws it: an optional header above the rows,
// the rows on a rounded card, an optional footer below. Rows are the section's children, laid
// out in a column as wide as the card; hidden rows take no room.
ColumnLayout {
    id: root

    property string header
    property string footer
    default property alias rows: card.data

    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.rightMargin: 16
    spacing: 6

    Text {
        objectName: "sectionHeader"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.topMargin: 16
        visible: root.header !== ""
        text: root.header.toUpperCase()
        textFormat: Text.PlainText
        font: Typography.footnote
        color: Colors.secondaryLabel
        wrapMode: Text.Wrap
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: root.header !== "" ? 0 : 16
        implicitHeight: card.implicitHeight
        radius: 10
        color: Colors.secondarySystemBackground
        clip: true

        ColumnLayout {
            id: card
            width: parent.width
            spacing: 0
        }
    }

    Text {
        objectName: "sectionFooter"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        visible: root.footer !== ""
        text: root.footer
        textFormat: Text.PlainText
        font: Typography.footnote
        color: Colors.secondaryLabel
        wrapMode: Text.Wrap
    }
}
