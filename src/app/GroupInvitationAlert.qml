import QtQuick
import QtQuick.Controls
import Quorvina

// The main screen's question before joining the group of an opened link.
Dialog {
    id: root
    objectName: "groupInvitationAlert"

    required property MainScreenInvites invites

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(320, (parent ? parent.width : 320) - 40)
    modal: true
    closePolicy: Popup.CloseOnEscape
    title: qsTr("Group Invitation")

    contentItem: Label {
        objectName: "groupInvitationMessage"
        // The name is the group owner's text: never markup.
        text: qsTr("Do you want to join the group '%1'?").arg(root.invites.joinGroupName)
        textFormat: Text.PlainText
        font: Typography.body
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    footer: DialogButtonBox {
        Button {
            objectName: "groupInvitationCancel"
            text: qsTr("Cancel")
            onClicked: root.reject()
        }
        Button {
            objectName: "groupInvitationJoin"
            text: qsTr("Join")
            highlighted: true
            onClicked: root.accept()
        }
    }

    readonly property bool wanted: root.invites.showJoinAlert
    onWantedChanged: wanted ? open() : close()
    onAccepted: root.invites.joinGroup(root.invites.joinGroupId)
    onClosed: root.invites.showJoinAlert = false
    Component.onCompleted: if (wanted) open()
}
