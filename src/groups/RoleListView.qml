import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The group's assignable roles, pushed by the settings screen: the Operator as a fixed line,
// then each role (Moderator and Member with a "Default" badge) leading to its editor, and
// "Create New Role". A role row is deleted by dragging it towards the leading edge and tapping
// "Delete", by its context menu (right click), or by the Delete key while it has the focus; the
// list changes only when the group listener delivers. The settings screen's view model does
// every write.
AppThemeModifier {
    id: root
    objectName: "roleListView"

    required property GroupSettingsViewModel viewModel

    property bool showNewRoleAlert: false
    property string newRoleName

    function createRole() {
        if (root.newRoleName === "")
            return;
        root.viewModel.createRole(root.newRoleName);
        root.newRoleName = "";
    }

    // Each index in ascending order, against the list as it stands at that moment.
    function deleteRoles(indexes: list<int>) {
        const sorted = Array.from(indexes).sort((a, b) => a - b);
        for (const index of sorted) {
            const roles = root.viewModel.allRoles;
            if (index < roles.length)
                root.viewModel.deleteRole(roles[index].id);
        }
    }

    function edit(role: var) {
        const stack = root.StackView.view as NavigationStack;
        if (stack)
            stack.push(roleEditPage, {viewModel: root.viewModel, role: role});
    }

    Component {
        id: roleEditPage
        RoleEditView {}
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        NavigationBar {
            Layout.fillWidth: true
            page: root
            title: qsTr("Roles")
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

                GroupFormSection {
                    header: qsTr("Owner (Cannot be edited)")

                    Text {
                        objectName: "operatorLine"
                        Layout.fillWidth: true
                        Layout.margins: 12
                        Layout.leftMargin: 16
                        text: qsTr("👑 Operator (All Permissions)")
                        textFormat: Text.PlainText
                        font: Typography.body
                        color: Colors.gray
                    }
                }

                GroupFormSection {
                    header: qsTr("Group Roles")

                    Repeater {
                        model: root.viewModel.allRoles

                        delegate: RoleRow {}

                        // The linter of Qt 6.4 does not see this file's ids inside the delegate.
                        onItemAdded: (index, item) => {
                            const row = item as RoleRow;
                            row.editRequested.connect(role => root.edit(role));
                            row.deleteRequested.connect(index => root.deleteRoles([index]));
                        }
                    }

                    GroupFormRow {
                        objectName: "createRoleButton"
                        symbol: "plus"
                        text: qsTr("Create New Role")
                        textColor: Colors.blue
                        onClicked: root.showNewRoleAlert = true
                    }
                }
            }
        }
    }

    // A role's row: its name and, for the built-in ids, "Default"; a tap opens the editor.
    component RoleRow: Item {
        id: row

        required property var modelData
        required property int index
        readonly property string roleId: row.modelData.id
        readonly property string name: row.modelData.name
        readonly property bool builtIn: row.roleId === "Moderator" || row.roleId === "Member"
        // 0 closed, down to -deleteAction.width when "Delete" shows.
        property real offset: 0
        property real dragStart: 0

        signal editRequested(var role)
        signal deleteRequested(int index)

        function deleteTapped() {
            row.offset = 0;
            row.deleteRequested(row.index);
        }

        objectName: "roleRow"
        Layout.fillWidth: true
        implicitHeight: face.implicitHeight
        clip: true

        Behavior on offset {
            enabled: !drag.active
            NumberAnimation {
                duration: 150
                easing.type: Easing.OutCubic
            }
        }

        AbstractButton {
            id: face
            objectName: "roleRowFace"
            x: row.offset
            width: row.width
            implicitHeight: Math.max(44, implicitContentHeight + topPadding + bottomPadding)
            leftPadding: 16
            rightPadding: 16
            topPadding: 11
            bottomPadding: 11
            focusPolicy: Qt.StrongFocus
            onClicked: {
                if (row.offset < 0)
                    row.offset = 0;
                else
                    row.editRequested(row.modelData);
            }
            Keys.onDeletePressed: row.deleteTapped()

            contentItem: RowLayout {
                spacing: 8

                Text {
                    objectName: "roleName"
                    Layout.fillWidth: true
                    text: row.name
                    textFormat: Text.PlainText
                    font: Typography.body
                    color: Colors.label
                    elide: Text.ElideRight
                }

                Label {
                    objectName: "defaultBadge"
                    visible: row.builtIn
                    leftPadding: 6
                    rightPadding: 6
                    topPadding: 2
                    bottomPadding: 2
                    text: qsTr("Default")
                    textFormat: Text.PlainText
                    font: Typography.caption2
                    color: Colors.gray
                    background: Rectangle {
                        radius: 6
                        color: Colors.systemGray5
                    }
                }

                Symbol {
                    name: "chevron.right"
                    size: Typography.body.pixelSize + 2
                    color: Colors.secondaryLabel
                }
            }

            background: Rectangle {
                color: face.down || face.activeFocus ? Colors.systemGray5 : Colors.secondarySystemBackground

                Rectangle {
                    visible: row.index > 0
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

            DragHandler {
                id: drag
                target: null
                yAxis.enabled: false
                onActiveChanged: {
                    if (active)
                        row.dragStart = row.offset;
                    else
                        row.offset = row.offset < -deleteAction.width / 2 ? -deleteAction.width : 0;
                }
                onTranslationChanged: {
                    if (active)
                        row.offset = Math.min(0, Math.max(-row.width,
                            row.dragStart + translation.x));
                }
            }

            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: contextMenu.popup()
            }

            Menu {
                id: contextMenu
                objectName: "roleContextMenu"

                ChatMenuItem {
                    objectName: "roleContextDelete"
                    text: qsTr("Delete")
                    symbol: "trash"
                    destructive: true
                    onTriggered: row.deleteTapped()
                }
            }
        }

        Rectangle {
            id: deleteAction
            objectName: "deleteAction"
            x: row.width + row.offset
            width: deleteText.implicitWidth + 32
            height: row.height
            visible: row.offset < 0
            color: Colors.red
            opacity: deleteArea.pressed ? 0.8 : 1

            Text {
                id: deleteText
                anchors.centerIn: parent
                text: qsTr("Delete")
                textFormat: Text.PlainText
                font: Typography.body
                color: "white"
            }

            MouseArea {
                id: deleteArea
                anchors.fill: parent
                onClicked: row.deleteTapped()
            }
        }
    }

    // A text field inside an alert, as the platform draws one.
    component AlertField: TextField {
        Layout.fillWidth: true
        Layout.topMargin: 12
        padding: 8
        font: Typography.body
        color: Colors.label
        placeholderTextColor: Colors.secondaryLabel
        background: Rectangle {
            radius: 6
            color: Colors.systemBackground
            border.width: 1
            border.color: Colors.separator
        }
    }

    AppAlert {
        objectName: "newRoleAlert"
        title: qsTr("New Role")
        actions: [
            AlertAction {
                objectName: "newRoleCreate"
                text: qsTr("Create")
                onTriggered: root.createRole()
            },
            AlertAction {
                objectName: "newRoleCancel"
                text: qsTr("Cancel")
                role: AlertAction.Cancel
            }
        ]

        AlertField {
            id: nameField
            objectName: "newRoleField"
            placeholderText: qsTr("Role Name")
            text: root.newRoleName
            onTextEdited: root.newRoleName = text
        }

        shown: root.showNewRoleAlert
        onOpened: nameField.forceActiveFocus()
        onDismissed: root.showNewRoleAlert = false
    }
}
