import QtQuick
import QtQuick.Controls
import Quorvina

// The window's invite-result alert. The message is a localisation key with inline Markdown; a
// text without a translation shows as it is.
Dialog {
    id: root
    objectName: "notificationAlert"

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(320, (parent ? parent.width : 320) - 40)
    modal: true
    closePolicy: Popup.CloseOnEscape
    title: qsTr("Notification")

    contentItem: MarkdownText {
        objectName: "notificationMessage"
        markdown: qsTr(AppState.inviteMessage)
        font: Typography.body
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    footer: DialogButtonBox {
        Button {
            objectName: "notificationOk"
            text: qsTr("OK")
            onClicked: root.accept()
        }
    }

    // Follows the flag both ways; a binding on visible would break at the first open().
    readonly property bool wanted: AppState.showInviteAlert
    onWantedChanged: wanted ? open() : close()
    onClosed: AppState.showInviteAlert = false
    Component.onCompleted: if (wanted) open()
}
