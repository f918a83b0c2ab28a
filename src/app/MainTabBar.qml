import QtQuick
import QtQuick.Layouts
import Quorvina

// The bar at the bottom of the main screen. Opens on the first tab.
Rectangle {
    id: root

    property int currentIndex: 0

    implicitHeight: 49
    readonly property color barColor: Colors.secondarySystemBackground
    color: Qt.rgba(barColor.r, barColor.g, barColor.b, 0.94)

    Rectangle {
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
        }
        height: 1
        color: Colors.systemGray5
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        MainTabButton {
            objectName: "directMessagesTab"
            Layout.fillWidth: true
            Layout.fillHeight: true
            title: qsTr("Direct Messages")
            symbol: "message.fill"
            selected: root.currentIndex === 0
            onClicked: root.currentIndex = 0
        }

        MainTabButton {
            objectName: "groupsTab"
            Layout.fillWidth: true
            Layout.fillHeight: true
            title: qsTr("Groups")
            symbol: "person.3.fill"
            selected: root.currentIndex === 1
            onClicked: root.currentIndex = 1
        }

        MainTabButton {
            objectName: "settingsTab"
            Layout.fillWidth: true
            Layout.fillHeight: true
            title: qsTr("Settings")
            symbol: "gearshape.fill"
            selected: root.currentIndex === 2
            onClicked: root.currentIndex = 2
        }
    }
}
