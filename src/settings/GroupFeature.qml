import QtQuick
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// One feature of the feature overview: its symbol in blue beside a bold title over a grey
// description. The texts are translated where they are written.
RowLayout {
    id: root

    property string icon
    property string title
    property string desc

    spacing: 8

    Item {
        Layout.alignment: Qt.AlignTop
        implicitWidth: 30
        implicitHeight: symbol.implicitHeight

        Symbol {
            id: symbol
            objectName: "featureIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.icon
            size: Typography.title2.pixelSize
            color: Colors.blue
        }
    }

    ColumnLayout {
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: true
        spacing: 4

        Text {
            objectName: "featureTitle"
            Layout.fillWidth: true
            text: root.title
            textFormat: Text.PlainText
            font.pixelSize: Typography.subheadline.pixelSize
            font.bold: true
            color: Colors.label
            wrapMode: Text.Wrap
        }

        Text {
            objectName: "featureDesc"
            Layout.fillWidth: true
            text: root.desc
            textFormat: Text.PlainText
            font: Typography.footnote
            color: Colors.gray
            wrapMode: Text.Wrap
        }
    }
}
