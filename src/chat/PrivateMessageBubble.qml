import QtQuick
import QtQuick.Controls
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// One message of a one-to-one conversation: the user's own on the trailing side in green, the
// friend's on the leading side in gray beside the friend's avatar, each with its time; a context
// menu (right click or long press) copies the text or deletes an own message. The message's
// fields come from the messages model's roles; tapping the avatar and deleting are handed to the
// screen.
Item {
    id: root

    required property string messageId
    required property string text
    required property string senderId
    required property date timestamp
    property bool isMe: false
    // The friend's `avatar` and `userDecoration`; undefined while the friend is unknown.
    property var friendAvatar
    property var friendDecoration

    signal avatarTapped(string uid)
    signal deleteRequested(string messageId)

    readonly property bool canDelete: isMe && messageId !== ""
    // The side opposite the sender stays at least this free.
    readonly property real freeSide: 40
    readonly property real maxBubbleWidth: Math.max(0,
        width - freeSide - 8 - (isMe ? 0 : avatar.width + 8))

    implicitHeight: Math.max(column.height, avatar.visible ? avatar.height : 0)

    // Under the message, on its side, so that the text stays readable beside the menu; the
    // window moves it up when there is no room below.
    function openMenu() {
        menu.popup(column, root.isMe ? column.width - menu.width : 0, column.height + 4);
    }

    AbstractButton {
        id: avatar
        objectName: "bubbleAvatar"
        visible: !root.isMe
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        width: visible ? implicitContentWidth : 0
        height: implicitContentHeight
        padding: 0
        contentItem: ChatAvatarView {
            avatarURL: root.friendAvatar
            decoration: root.friendDecoration
            size: 36
        }
        background: Item {}
        onClicked: root.avatarTapped(root.senderId)
    }

    Column {
        id: column
        objectName: "bubbleColumn"
        anchors.bottom: parent.bottom
        x: root.isMe ? root.width - width : avatar.width + 8
        spacing: 3

        Rectangle {
            id: bubble
            objectName: "bubble"
            x: root.isMe ? column.width - width : 0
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
            x: root.isMe ? column.width - width : 0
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
