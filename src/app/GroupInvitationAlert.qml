import QtQuick
import Quorvina

// The main screen's question before joining the group of an opened link.
AppAlert {
    id: root
    objectName: "groupInvitationAlert"

    required property MainScreenInvites invites

    title: qsTr("Group Invitation")
    // The name is the group owner's text; the alert shows its message as plain text.
    message: qsTr("Do you want to join the group '%1'?").arg(root.invites.joinGroupName)
    actions: [
        AlertAction {
            objectName: "groupInvitationCancel"
            text: qsTr("Cancel")
            role: AlertAction.Cancel
        },
        AlertAction {
            objectName: "groupInvitationJoin"
            text: qsTr("Join")
            onTriggered: root.invites.joinGroup(root.invites.joinGroupId)
        }
    ]

    shown: root.invites.showJoinAlert
    onDismissed: root.invites.showJoinAlert = false
}
