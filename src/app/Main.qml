import QtQuick
import QtQuick.Window

Window {
    id: window
    width: 420
    height: 860
    minimumWidth: 340
    minimumHeight: 560
    visible: true
    title: qsTr("Quorvina")

    PlaceholderRoot {
        anchors.fill: parent
    }
}
