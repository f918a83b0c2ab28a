import QtQuick
import QtQuick.Layouts
import Quorvina

// The window's invite-result alert. The message is a localisation key with inline Markdown; a
// text without a translation shows as it is.
AppAlert {
    id: root
    objectName: "notificationAlert"

    title: qsTr("Notification")
    actions: [
        AlertAction {
            objectName: "notificationOk"
            text: qsTr("OK")
        }
    ]

    MarkdownText {
        objectName: "notificationMessage"
        Layout.fillWidth: true
        markdown: qsTr(AppState.inviteMessage)
        font: Typography.footnote
        color: Colors.label
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    shown: AppState.showInviteAlert
    onDismissed: AppState.showInviteAlert = false
}
