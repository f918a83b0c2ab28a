import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// One group's settings, pushed by its chat onto the chat's stack: the icon (replaceable with
// "canEditGroupInfo"), the invitation code (with "canInviteUsers"), the role screens (with
// "canManageRoles"), the members with their role labels and, for role managers, a role menu on
// each row but the operator's, and leaving or, for the operator, deleting the group. Everything
// shown and written belongs to the one view model made with the screen from the chat, which the
// role screens share. A member's row opens their profile in a sheet.
AppThemeModifier {
    id: root
    objectName: "groupSettingsView"

    required property GroupChatViewModel chat

    readonly property GroupSettingsViewModel viewModel: settings
    readonly property var ownRole: settings.ownRole
    readonly property string actionTitle: settings.isOperator ? qsTr("Delete Group")
                                                              : qsTr("Leave Group")
    property bool showLeaveGroupAlert: false
    property bool showError: false
    // Counts the group's deliveries: the row labels read the group through a method, so they
    // name this to be evaluated again with each delivery.
    property int groupRevision: 0

    // The built-in role names a row label may show, for the translators.
    readonly property list<string> builtInLabels: [
        QT_TR_NOOP("Operator"), QT_TR_NOOP("Moderator"), QT_TR_NOOP("Member")
    ]

    function showProfile(uid: string) {
        // By file: the profile pushes a chat, so the two types may not name each other.
        profileSheet.show(Qt.resolvedUrl("UserProfileView.qml"), {targetUid: uid});
    }

    function push(page: Component, properties: var) {
        const stack = root.StackView.view as NavigationStack;
        if (stack)
            stack.push(page, properties);
    }

    // Only this screen leaves the stack, whatever stands above it.
    function close() {
        const stack = root.StackView.view as NavigationStack;
        if (!stack || root.StackView.index < 1)
            return;
        stack.pop(stack.get(root.StackView.index - 1));
    }

    GroupSettingsViewModel {
        id: settings
        chat: root.chat
        onGroupChanged: root.groupRevision += 1
        onLeaveOrDeleteFinished: success => {
            if (success)
                root.close();
            else
                root.showError = true;
        }
    }

    FileDialog {
        id: iconDialog
        objectName: "iconDialog"
        title: qsTr("Choose a Photo")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)")]
        onAccepted: settings.uploadIconFromFile(selectedFile)
    }

    Component {
        id: qrCodePage
        QRCodeView {}
    }

    Component {
        id: roleListPage
        RoleListView {}
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        NavigationBar {
            Layout.fillWidth: true
            page: root
            title: qsTr("Group Settings")
        }

        Flickable {
            objectName: "settingsForm"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: form.implicitHeight + 32
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            ColumnLayout {
                id: form
                width: parent.width
                spacing: 8

                GroupFormSection {
                    Item {
                        Layout.fillWidth: true
                        implicitHeight: 80 + 2 * 10

                        Item {
                            objectName: "iconRow"
                            anchors.centerIn: parent
                            width: 80
                            height: 80

                            Rectangle {
                                objectName: "iconSpinner"
                                anchors.fill: parent
                                visible: settings.isUploadingIcon
                                radius: width / 2
                                color: Colors.systemGray5

                                BusyIndicator {
                                    anchors.centerIn: parent
                                    running: parent.visible
                                }
                            }

                            GroupIconBase64View {
                                objectName: "groupIcon"
                                anchors.fill: parent
                                visible: !settings.isUploadingIcon
                                    && settings.groupIcon.startsWith("data:image")
                                circular: true
                                base64String: visible ? settings.groupIcon : ""
                            }

                            Rectangle {
                                objectName: "iconPlaceholder"
                                anchors.fill: parent
                                visible: !settings.isUploadingIcon
                                    && !settings.groupIcon.startsWith("data:image")
                                radius: width / 2
                                color: Colors.systemGray5

                                Symbol {
                                    anchors.centerIn: parent
                                    // Fitted inside a padding of 20.
                                    name: "person.3.fill"
                                    size: (80 - 2 * 20) * 24 / 20
                                    color: Colors.gray
                                }
                            }

                            AbstractButton {
                                id: iconPicker
                                objectName: "iconPicker"
                                visible: root.ownRole.canEditGroupInfo === true
                                width: Typography.title2.pixelSize + 10
                                height: width
                                x: parent.width - width + 5
                                y: parent.height - height + 5
                                onClicked: iconDialog.open()

                                contentItem: Symbol {
                                    name: "pencil.circle.fill"
                                    size: Typography.title2.pixelSize
                                    color: "white"
                                    opacity: iconPicker.down ? 0.6 : 1
                                }
                                background: Rectangle {
                                    radius: width / 2
                                    color: Colors.blue
                                }
                            }
                        }
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        visible: qrCodeRow.visible
                        implicitHeight: 1
                        color: Colors.separator
                    }

                    GroupFormRow {
                        id: qrCodeRow
                        objectName: "qrCodeRow"
                        visible: root.ownRole.canInviteUsers === true
                        symbol: "qrcode"
                        text: qsTr("QR Code & Link")
                        disclosure: true
                        onClicked: root.push(qrCodePage, {uid: settings.groupId, type: "group"})
                    }
                }

                GroupFormSection {
                    objectName: "roleManagementSection"
                    visible: root.ownRole.canManageRoles === true
                    header: qsTr("Role Management")

                    GroupFormRow {
                        objectName: "manageRolesRow"
                        text: qsTr("Manage Roles & Permissions")
                        disclosure: true
                        onClicked: root.push(roleListPage, {viewModel: settings})
                    }
                }

                GroupFormSection {
                    objectName: "membersSection"
                    header: qsTr("Members (%1)").arg(settings.members.count)

                    GroupMemberList {
                        objectName: "memberList"
                        Layout.fillWidth: true
                        viewModel: settings
                        canManageRoles: root.ownRole.canManageRoles === true
                        groupRevision: root.groupRevision
                        onProfileRequested: uid => root.showProfile(uid)

                        delegate: Item {
                            id: memberRow

                            required property int index
                            required property string uid
                            required property string username
                            readonly property GroupMemberList list:
                                memberRow.ListView.view as GroupMemberList
                            readonly property GroupSettingsViewModel viewModel: memberRow.list.viewModel
                            readonly property bool isOperator:
                                memberRow.uid === memberRow.viewModel.operatorId
                            // The label is a localisation key: the built-in names translate.
                            readonly property string roleLabel: memberRow.list.groupRevision >= 0
                                ? qsTranslate("GroupSettingsView",
                                    memberRow.viewModel.roleLabel(memberRow.uid))
                                : ""

                            objectName: "memberRow"
                            width: ListView.view.width
                            implicitHeight: Math.max(44, memberColumns.implicitHeight + 16)

                            AbstractButton {
                                id: memberTap
                                objectName: "memberTap"
                                anchors.fill: parent
                                onClicked: memberRow.list.profileRequested(memberRow.uid)
                                background: Rectangle {
                                    color: memberTap.down ? Colors.systemGray5 : "transparent"
                                }
                            }

                            Rectangle {
                                visible: memberRow.index > 0
                                anchors {
                                    left: parent.left
                                    right: parent.right
                                    top: parent.top
                                    leftMargin: 16
                                }
                                height: 1
                                color: Colors.separator
                            }

                            RowLayout {
                                id: memberColumns
                                anchors {
                                    left: parent.left
                                    right: parent.right
                                    verticalCenter: parent.verticalCenter
                                    leftMargin: 16
                                    rightMargin: 16
                                }
                                spacing: 8

                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2

                                    Text {
                                        objectName: "memberName"
                                        Layout.fillWidth: true
                                        text: memberRow.username
                                        textFormat: Text.PlainText
                                        font: Typography.headline
                                        color: Colors.label
                                        elide: Text.ElideRight
                                    }

                                    Text {
                                        objectName: "memberRole"
                                        Layout.fillWidth: true
                                        text: memberRow.roleLabel
                                        textFormat: Text.PlainText
                                        font.pixelSize: Typography.caption.pixelSize
                                        font.bold: true
                                        color: memberRow.isOperator ? Colors.orange : Colors.blue
                                        elide: Text.ElideRight
                                    }
                                }

                                AbstractButton {
                                    id: roleMenuButton
                                    objectName: "roleMenuButton"
                                    visible: memberRow.list.canManageRoles && !memberRow.isOperator
                                    Layout.leftMargin: 10
                                    implicitWidth: 36
                                    implicitHeight: 36
                                    onClicked: roleMenu.popup(roleMenuButton,
                                        roleMenuButton.width - roleMenu.width, roleMenuButton.height)

                                    contentItem: Symbol {
                                        name: "pencil.circle"
                                        size: Typography.title2.pixelSize
                                        color: Colors.blue
                                        opacity: roleMenuButton.down ? 0.3 : 1
                                    }
                                    background: Item {}

                                    Menu {
                                        id: roleMenu
                                        objectName: "roleMenu"
                                        padding: 6

                                        background: Rectangle {
                                            implicitWidth: 220
                                            radius: 12
                                            color: Colors.dark ? Colors.systemGray5 : Colors.systemGray6
                                            border.width: 1
                                            border.color: Colors.separator
                                        }

                                        Repeater {
                                            model: memberRow.viewModel.allRoles

                                            delegate: GroupRoleMenuEntry {}

                                            // Nested delegates do not see the row's ids either.
                                            onItemAdded: (index, item) => {
                                                (item as GroupRoleMenuEntry).chosen.connect(roleId => {
                                                    // The member's current role too: it is
                                                    // assigned again.
                                                    memberRow.viewModel.assignRole(memberRow.uid,
                                                        roleId);
                                                });
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                GroupFormSection {
                    AbstractButton {
                        id: leaveButton
                        objectName: "leaveOrDeleteButton"
                        Layout.fillWidth: true
                        implicitHeight: 44
                        text: root.actionTitle
                        onClicked: root.showLeaveGroupAlert = true

                        contentItem: Text {
                            text: leaveButton.text
                            textFormat: Text.PlainText
                            font.pixelSize: Typography.body.pixelSize
                            font.bold: true
                            color: Colors.red
                            opacity: leaveButton.down ? 0.3 : 1
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            color: leaveButton.down ? Colors.systemGray5 : "transparent"
                        }
                    }
                }
            }
        }
    }

    AppAlert {
        objectName: "leaveGroupAlert"
        title: root.actionTitle
        message: qsTr("Are you sure? This action cannot be undone.")
        actions: [
            AlertAction {
                objectName: "leaveCancel"
                text: qsTr("Cancel")
                role: AlertAction.Cancel
            },
            AlertAction {
                objectName: "leaveConfirm"
                text: qsTr("Confirm")
                role: AlertAction.Destructive
                onTriggered: settings.leaveOrDeleteGroup()
            }
        ]
        shown: root.showLeaveGroupAlert
        onDismissed: root.showLeaveGroupAlert = false
    }

    // A leave or delete the server refused: the screen stays, with the reason.
    AppAlert {
        objectName: "leaveErrorAlert"
        title: qsTr("Alert")
        message: settings.errorMessage
        actions: [
            AlertAction {
                objectName: "leaveErrorDone"
                text: qsTr("OK")
            }
        ]
        shown: root.showError
        onDismissed: root.showError = false
    }

    NavigationSheet {
        id: profileSheet
        objectName: "profileSheet"
    }
}
