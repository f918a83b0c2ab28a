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

                        delegate: RoleListRow {}

                        // The linter of Qt 6.4 does not see this file's ids inside the delegate.
                        onItemAdded: (index, item) => {
                            const row = item as RoleListRow;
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
