import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The feature overview, a sheet of the settings screen: the newest release and its features on
// a card that scrolls between the fixed title and "OK", and the update history, hidden until
// "Expand". Each opening is a new view, so the history starts hidden every time.
Item {
    id: root
    objectName: "whatsNewView"

    property bool showAllUpdates: false

    // "OK": the presenter closes the sheet.
    signal dismissed

    readonly property string latestEntry:
        qsTr("• v4.1.0: Added Full Friend Search, Swipe-to-Delete & Message Deletion.")
    readonly property list<string> updates: [
        root.latestEntry,
        qsTr("• v3.5.0: Style Update: custom gradients, message timestamps, read receipts and the Auto-Long summary mode."),
        qsTr("• v3.0.0: Identity Update: real avatar uploads and unique usernames."),
        qsTr("• v2.5.0: Added AI Auto-Long summary mode."),
        qsTr("• v2.1.0: Gradient backgrounds and switching between light and dark themes."),
        qsTr("• v2.0.0: Group admin system (mute, kick, approvals)."),
        qsTr("• v1.7.0: Supported CoreImage native QR Code and Deep Link group joins."),
        qsTr("• v1.5.0: Chat bubbles, and copying a message with a long press or a right-click."),
        qsTr("• v1.2.0: Private direct-message chats, and the Friends tab with its friend requests."),
        qsTr("• v1.0.0: Quorvina officially launched!")
    ]

    ColumnLayout {
        anchors.fill: parent
        spacing: 20

        Text {
            objectName: "whatsNewTitle"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 30
            text: qsTr("What's New")
            textFormat: Text.PlainText
            font.pixelSize: Typography.title.pixelSize
            font.bold: true
            color: Colors.label
        }

        Flickable {
            id: scroller
            objectName: "whatsNewScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: card.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}

            Rectangle {
                id: card
                objectName: "overviewCard"
                x: 16
                width: scroller.width - 32
                implicitHeight: cardColumn.implicitHeight + 32
                height: implicitHeight
                radius: 15
                color: Colors.systemGray6

                ColumnLayout {
                    id: cardColumn
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 15

                    Text {
                        objectName: "latestLine"
                        Layout.fillWidth: true
                        text: root.latestEntry
                        textFormat: Text.PlainText
                        font: Typography.headline
                        color: Colors.green
                        wrapMode: Text.Wrap
                    }

                    Text {
                        objectName: "releaseHeading"
                        Layout.fillWidth: true
                        text: qsTr("v4.0.0 Personal Style")
                        textFormat: Text.PlainText
                        font: Typography.headline
                        color: Colors.orange
                        wrapMode: Text.Wrap
                    }

                    GroupFeature {
                        Layout.fillWidth: true
                        icon: "person.crop.rectangle.fill"
                        title: qsTr("Richer Profiles")
                        desc: qsTr("Custom About Me, dynamic banners, and badges.")
                    }

                    GroupFeature {
                        Layout.fillWidth: true
                        icon: "sparkles"
                        title: qsTr("Avatar Decoration")
                        desc: qsTr("Ring your avatar in Cyberpunk, Neon Cyan, Matrix or Fire Aura, or crown it in gold.")
                    }

                    GroupFeature {
                        Layout.fillWidth: true
                        icon: "paintpalette.fill"
                        title: qsTr("Custom Gradients")
                        desc: qsTr("Set your own app theme gradients globally.")
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        Layout.topMargin: 10
                        Layout.bottomMargin: 10
                        implicitHeight: 1
                        color: Colors.separator
                    }

                    RowLayout {
                        Layout.fillWidth: true

                        Text {
                            objectName: "historyHeader"
                            Layout.alignment: Qt.AlignVCenter
                            text: qsTr("Update History")
                            textFormat: Text.PlainText
                            font: Typography.headline
                            color: Colors.blue
                        }

                        Item {
                            Layout.fillWidth: true
                        }

                        TextButton {
                            objectName: "historyToggle"
                            Layout.alignment: Qt.AlignVCenter
                            implicitHeight: implicitContentHeight + topPadding + bottomPadding
                            padding: 4
                            font: Typography.subheadline
                            text: root.showAllUpdates ? qsTr("Hide") : qsTr("Expand")
                            onClicked: root.showAllUpdates = !root.showAllUpdates
                        }
                    }

                    // Grows into place and fades in; collapsed, it takes no room and is hidden.
                    Item {
                        id: historyBox
                        objectName: "updateHistory"
                        property real openness: root.showAllUpdates ? 1 : 0
                        Layout.fillWidth: true
                        Layout.topMargin: 5 * openness - cardColumn.spacing * (1 - openness)
                        Layout.preferredHeight: history.implicitHeight * openness
                        opacity: openness
                        visible: openness > 0
                        clip: true

                        Behavior on openness {
                            NumberAnimation {
                                duration: 250
                                easing.type: Easing.InOutQuad
                            }
                        }

                        ColumnLayout {
                            id: history
                            width: parent.width
                            spacing: 12

                            Repeater {
                                model: root.updates

                                delegate: Text {
                                    required property string modelData
                                    required property int index
                                    objectName: "historyEntry"
                                    Layout.fillWidth: true
                                    text: modelData
                                    textFormat: Text.PlainText
                                    font.pixelSize: Typography.subheadline.pixelSize
                                    font.bold: index === 0
                                    color: Colors.gray
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                    }
                }
            }
        }

        AbstractButton {
            id: okButton
            objectName: "whatsNewOk"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 20
            padding: 16
            text: qsTr("OK")
            onClicked: root.dismissed()

            contentItem: Text {
                text: okButton.text
                textFormat: Text.PlainText
                font.pixelSize: Typography.body.pixelSize
                font.bold: true
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }

            background: Rectangle {
                radius: 12
                color: Colors.blue
                opacity: okButton.down ? 0.7 : 1
            }
        }
    }
}
