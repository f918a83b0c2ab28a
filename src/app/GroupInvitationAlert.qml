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
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "groupInvitationJoin"
            text: qsTr("Join")
            highlighted: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    onAccepted: root.invites.joinGroup(root.invites.joinGroupId)
    onClosed: root.invites.showJoinAlert = false
    Component.onCompleted: if (root.invites.showJoinAlert) open()

    Connections {
        target: root.invites
        function onShowJoinAlertChanged() {
            if (root.invites.showJoinAlert)
                root.open();
            else
                root.close();
        }
    }
}
