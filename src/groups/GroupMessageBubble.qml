import QtQuick
import QtQuick.Controls
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// One message of a group conversation: the sender's avatar beside a column of the name row
// (with the sender's role badge; not on the user's own messages), the bubble and the time. The
// user's own messages stand on the trailing side in green with their avatar after them, the
// others' on the leading side in gray. A context menu (right click or long press) copies the
// text, and deletes it where the user may. Tapping the avatar and deleting go to the screen.
Item {
    id: root

    required property string messageId
    required property string text
    required property string senderId
    required property date timestamp
    property bool isMe: false
    // The sender's {"username", "avatar", "userDecoration"}; undefined until it has been read.
    property var sender
    // The role id the group's `roles` stores for the sender; "" when none.
    property string role
    property bool canDeleteAnyMessage: false

    signal avatarTapped(string uid)
    signal deleteRequested(string messageId)

    readonly property bool canDelete: (isMe || canDeleteAnyMessage) && messageId !== ""
    readonly property string senderName: root.sender && typeof root.sender.username === "string"
        ? root.sender.username : qsTr("Unknown")
    // The side opposite the sender stays at least this free.
    readonly property real freeSide: 40
    readonly property real maxBubbleWidth: Math.max(0, width - freeSide - 8 - avatar.width - 8)

    implicitHeight: Math.max(column.height, avatar.height)

    // Under the message, on its side, so that the text stays readable beside the menu; the
    // window moves it up when there is no room below.
    function openMenu() {
        menu.popup(messageGroup, root.isMe ? messageGroup.width - menu.width : 0,
            messageGroup.height + 4);
    }

    AbstractButton {
        id: avatar
        objectName: "bubbleAvatar"
        x: root.isMe ? root.width - width : 0
        anchors.bottom: parent.bottom
        width: implicitContentWidth
        height: implicitContentHeight
        padding: 0
        contentItem: ChatAvatarView {
            avatarURL: root.sender ? root.sender.avatar : undefined
            decoration: root.sender ? root.sender.userDecoration : undefined
            size: 36
        }
        background: Item {}
        onClicked: root.avatarTapped(root.senderId)
    }

    Column {
        id: column
        objectName: "bubbleColumn"
        anchors.bottom: parent.bottom
        x: root.isMe ? avatar.x - 8 - width : avatar.width + 8
        spacing: 4

        Row {
            objectName: "nameRow"
            visible: !root.isMe
            leftPadding: 4
            spacing: 4

            Text {
                objectName: "senderName"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, root.maxBubbleWidth - 24)
                text: root.senderName
                textFormat: Text.PlainText
                font.pixelSize: Typography.caption.pixelSize
                font.bold: true
                color: Colors.gray
                elide: Text.ElideRight
            }

            Symbol {
                objectName: "roleBadge"
                anchors.verticalCenter: parent.verticalCenter
                readonly property bool operator: root.role === "Operator"
                visible: operator || root.role === "Moderator"
                name: operator ? "crown.fill" : "shield.fill"
                size: Typography.scaled(10) + 2
                color: operator ? Colors.orange : Colors.blue
            }
        }

        Column {
            id: messageGroup
            objectName: "messageGroup"
            x: root.isMe ? column.width - width : 0
            spacing: 3

            Rectangle {
                objectName: "bubble"
                x: root.isMe ? messageGroup.width - width : 0
                width: label.width + 28
                height: label.height + 20
                radius: 18
                color: root.isMe ? Colors.green : Colors.systemGray5

                Text {
                    id: label
                    objectName: "bubbleText"
                    x: 14
                    y: 10
                    width: Math.min(implicitWidth, root.maxBubbleWidth - 28)
                    text: root.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Typography.body
                    color: root.isMe ? "white" : Colors.label
                }
            }

            Row {
                x: root.isMe ? messageGroup.width - width : 0
                spacing: 4

                Text {
                    objectName: "bubbleTime"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.timestamp.toLocaleTimeString(Qt.locale(), Locale.ShortFormat)
                    textFormat: Text.PlainText
                    font.pixelSize: Typography.scaled(10)
                    color: Colors.gray
                }

                Symbol {
                    objectName: "sentMark"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.isMe
                    name: "checkmark.message.fill"
                    size: Typography.scaled(10) + 2
                    color: Colors.blue
                }
            }

            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: root.openMenu()
            }

            TapHandler {
                onLongPressed: root.openMenu()
            }
        }
    }

    Menu {
        id: menu
        objectName: "bubbleMenu"
        padding: 6

        background: Rectangle {
            implicitWidth: 220
            radius: 12
            color: Colors.dark ? Colors.systemGray5 : Colors.systemGray6
            border.width: 1
            border.color: Colors.separator
        }

        CopyMenuLabel {
            objectName: "copyMenuItem"
            onTriggered: ChatMessageActions.copyMessageText(root.text)
        }

        DeleteMenuLabel {
            objectName: "deleteMenuItem"
            visible: root.canDelete
            onTriggered: root.deleteRequested(root.messageId)
        }
    }
}
