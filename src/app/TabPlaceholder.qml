import QtQuick
import Quorvina

// A tab whose screen has not landed yet: its title, large, at the top.
Item {
    id: root

    property string title

    Text {
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
            leftMargin: 16
            rightMargin: 16
            topMargin: 52
        }
        text: root.title
        textFormat: Text.PlainText
        color: Colors.label
        font.pixelSize: Typography.largeTitle.pixelSize
        font.bold: true
        elide: Text.ElideRight
    }
}
