import QtQuick
import Quorvina

// One tab of the main screen's bar: its symbol above its title.
Item {
    id: root

    property string title
    property string symbol
    property bool selected: false

    signal clicked

    implicitWidth: 100
    implicitHeight: 49

    readonly property color tint: root.selected ? Colors.blue : Colors.gray

    Column {
        anchors.centerIn: parent
        spacing: 2

        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.symbol
            size: 26
            color: root.tint
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.title
            textFormat: Text.PlainText
            color: root.tint
            font.pixelSize: 10
            font.weight: Font.Medium
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: root.clicked()
    }

    Accessible.role: Accessible.PageTab
    Accessible.name: root.title
    Accessible.onPressAction: root.clicked()
}
