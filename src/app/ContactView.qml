import QtQuick
import QtQuick.Controls
import Quorvina

// The maker's outside links and the app's own community group. Tapping hands the address to
// the system: web pages open in the browser, the group link comes back to the app's own handler.
Page {
    id: root

    title: qsTr("Contact")

    background: Rectangle {
        color: Colors.secondarySystemBackground
    }

    ListView {
        id: list
        objectName: "contactList"
        anchors.fill: parent
        anchors.margins: 16
        model: ContactLinks.entries
        interactive: contentHeight > height
        clip: true

        header: Label {
            width: parent ? parent.width : 0
            leftPadding: 16
            topPadding: 8
            bottomPadding: 8
            text: qsTr("Connect with us")
            textFormat: Text.PlainText
            color: Colors.secondaryLabel
            font: Typography.footnote
        }

        delegate: ItemDelegate {
            id: entry

            required property var modelData
            required property int index
            // Entries 2 and 5 have fixed texts; the others come from the build's settings.
            readonly property string label: modelData.key === "group" ? qsTr("Quorvina Group")
                                            : modelData.key === "website" ? qsTr("Website")
                                            : qsTr(modelData.label)

            objectName: "contact_" + modelData.key
            width: ListView.view ? ListView.view.width : 0
            height: 44
            leftPadding: 16
            rightPadding: 16

            background: Rectangle {
                color: entry.pressed ? Colors.systemGray5 : Colors.systemBackground
                Rectangle {
                    visible: entry.index > 0
                    x: 52
                    width: parent.width - x
                    height: 1
                    color: Colors.systemGray5
                }
            }

            contentItem: Row {
                spacing: 12

                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: entry.modelData.symbol
                    size: 22
                    color: Colors.blue
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.label
                    textFormat: Text.PlainText
                    color: Colors.blue
                    font: Typography.body
                }
            }

            onClicked: Qt.openUrlExternally(modelData.address)
        }
    }
}
