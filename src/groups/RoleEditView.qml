import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// One role's name and seven permissions, pushed by the role list. The screen edits its own copy
// of the role, taken once when it opens; later deliveries do not refresh it, and every change
// (each keystroke, each switch) writes the whole copy through the view model. When someone else
// deletes the role meanwhile, the screen says so, locks its controls and writes nothing more.
AppThemeModifier {
    id: root
    objectName: "roleEditView"

    required property GroupSettingsViewModel viewModel
    // The role as the list showed it.
    required property var role

    // The edited copy: id, name, colorHex and the seven flags.
    property var draft: Object.assign({}, root.role)
    readonly property bool gone: !roleState.exists

    function change(key: string, value: var) {
        if (root.gone)
            return;
        const next = Object.assign({}, root.draft);
        next[key] = value;
        root.draft = next;
        root.viewModel.updateRoleMap(next);
    }

    // Asked again with every delivery of the group.
    QtObject {
        id: roleState
        property bool exists: root.viewModel.roleExists(root.draft.id ?? "")
    }
    Connections {
        target: root.viewModel
        function onGroupChanged() {
            roleState.exists = root.viewModel.roleExists(root.draft.id ?? "");
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        NavigationBar {
            Layout.fillWidth: true
            page: root
            title: qsTr("Edit Role")
        }

        Flickable {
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

                Text {
                    objectName: "roleGone"
                    Layout.fillWidth: true
                    Layout.leftMargin: 32
                    Layout.rightMargin: 32
                    Layout.topMargin: 16
                    visible: root.gone
                    text: qsTr("This role has been deleted. Changes are no longer saved.")
                    textFormat: Text.PlainText
                    font: Typography.footnote
                    color: Colors.red
                    wrapMode: Text.Wrap
                }

                GroupFormSection {
                    header: qsTr("Role Details")

                    TextField {
                        id: nameField
                        objectName: "roleNameField"
                        Layout.fillWidth: true
                        enabled: !root.gone
                        leftPadding: 16
                        rightPadding: 16
                        topPadding: 11
                        bottomPadding: 11
                        font: Typography.body
                        color: Colors.label
                        placeholderText: qsTr("Role Name")
                        placeholderTextColor: Colors.secondaryLabel
                        // Set once: the field owns the text from then on.
                        Component.onCompleted: text = root.draft.name ?? ""
                        onTextEdited: root.change("name", text)
                        background: Item {}
                    }
                }

                GroupFormSection {
                    objectName: "permissionsSection"
                    header: qsTr("Permissions")
                    footer: qsTr("Changes are saved immediately.")

                    PermissionSwitch {
                        key: "canInviteUsers"
                        value: root.draft.canInviteUsers === true
                        enabled: !root.gone
                        onFlagToggled: (key, value) => root.change(key, value)
                        text: qsTr("Can Invite Users")
                    }
                    PermissionSwitch {
                        key: "canEditGroupInfo"
                        value: root.draft.canEditGroupInfo === true
                        enabled: !root.gone
                        onFlagToggled: (key, value) => root.change(key, value)
                        text: qsTr("Can Edit Group Info")
                    }
                    PermissionSwitch {
                        key: "canManageRoles"
                        value: root.draft.canManageRoles === true
                        enabled: !root.gone
                        onFlagToggled: (key, value) => root.change(key, value)
                        text: qsTr("Can Manage Roles")
                    }
                    PermissionSwitch {
                        key: "canDeleteMessages"
                        value: root.draft.canDeleteMessages === true
                        enabled: !root.gone
                        onFlagToggled: (key, value) => root.change(key, value)
                        text: qsTr("Can Delete Messages")
                    }
                    PermissionSwitch {
                        key: "canPinMessages"
                        value: root.draft.canPinMessages === true
                        enabled: !root.gone
                        onFlagToggled: (key, value) => root.change(key, value)
                        text: qsTr("Can Pin Messages")
                    }
                    PermissionSwitch {
                        key: "canKick"
                        value: root.draft.canKick === true
                        enabled: !root.gone
                        onFlagToggled: (key, value) => root.change(key, value)
                        text: qsTr("Can Kick Members")
                        tint: Colors.red
                    }
                    PermissionSwitch {
                        key: "canMuteMembers"
                        value: root.draft.canMuteMembers === true
                        enabled: !root.gone
                        onFlagToggled: (key, value) => root.change(key, value)
                        text: qsTr("Can Mute Members")
                        tint: Colors.orange
                    }
                }
            }
        }
    }

    // A switch showing one flag of the copy, tinted green unless told otherwise; a flip leaves
    // through flagToggled().
    component PermissionSwitch: Switch {
        id: control

        required property string key
        property bool value: false
        property color tint: Colors.green

        signal flagToggled(string key, bool value)

        objectName: "permission_" + control.key
        Layout.fillWidth: true
        leftPadding: 16
        rightPadding: 16
        topPadding: 8
        bottomPadding: 8
        font: Typography.body
        checked: control.value
        onToggled: control.flagToggled(control.key, control.checked)

        indicator: Rectangle {
            x: control.width - width - control.rightPadding
            y: (control.height - height) / 2
            implicitWidth: 51
            implicitHeight: 31
            radius: height / 2
            color: control.checked ? control.tint : Colors.systemGray5
            opacity: control.enabled ? 1 : 0.5

            Rectangle {
                x: control.checked ? parent.width - width - 2 : 2
                y: 2
                width: 27
                height: 27
                radius: 13.5
                color: "white"
                border.width: 1
                border.color: Qt.rgba(0, 0, 0, 0.06)

                Behavior on x {
                    NumberAnimation {
                        duration: 150
                    }
                }
            }
        }

        contentItem: Text {
            rightPadding: control.indicator.width + 8
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: Colors.label
            opacity: control.enabled ? 1 : 0.5
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        background: Item {
            Rectangle {
                visible: control.key !== "canInviteUsers"
                anchors {
                    left: parent.left
                    right: parent.right
                    top: parent.top
                    leftMargin: 16
                }
                height: 1
                color: Colors.separator
            }
        }
    }
}
