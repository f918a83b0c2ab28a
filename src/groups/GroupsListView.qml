import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The Groups tab: its own navigation stack, whose root page lists the groups the signed-in user
// belongs to (each row opening that group's chat), with a menu to create a group, join one by a
// pasted link or id, or scan a code. The list and the joins belong to the one controller this
// tab makes; every appearance asks it to listen, which it does once.
NavigationStack {
    id: root
    objectName: "groupsListView"

    readonly property GroupsListController controller: groupsController
    property bool showCreateGroup: false
    property bool showJoinLinkAlert: false
    property bool showQRScanner: false
    property string newGroupName
    property string joinLinkText
    // What the scanner read; handed to the join once its sheet has closed.
    property string scannedCode

    function appeared() {
        groupsController.fetchGroups();
    }

    function openChat(groupId: string) {
        root.push(chatPage, {source: groupsController, groupId: groupId});
    }

    function createGroup() {
        // A name of blanks writes nothing and stays for the next opening.
        if (groupsController.createGroup(root.newGroupName))
            root.newGroupName = "";
    }

    function joinGroup() {
        groupsController.joinGroup(root.joinLinkText);
        root.joinLinkText = "";
    }

    function scannerClosed() {
        root.showQRScanner = false;
        if (root.scannedCode === "")
            return;
        groupsController.joinGroup(root.scannedCode);
        root.scannedCode = "";
    }

    onVisibleChanged: if (visible) root.appeared()
    onShowQRScannerChanged: {
        if (root.showQRScanner)
            scannerSheet.show(scannerPage, {});
    }

    GroupsListController {
        id: groupsController
    }

    Component {
        id: chatPage
        GroupChatView {}
    }

    Component {
        id: scannerPage
        QRScannerView {
            onScanned: text => root.scannedCode = text
        }
    }

    initialItem: AppThemeModifier {
        id: home
        objectName: "groupsHome"

        StackView.onActivated: root.appeared()

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            NavigationBar {
                Layout.fillWidth: true
                page: home
                title: qsTr("Groups")
                largeTitle: true

                AbstractButton {
                    id: addButton
                    objectName: "groupsMenuButton"
                    width: 44
                    height: 44
                    contentItem: Symbol {
                        name: "plus.circle.fill"
                        size: Typography.title2.pixelSize + 4
                        color: Colors.blue
                        opacity: addButton.down ? 0.3 : 1
                    }
                    background: Item {}
                    onClicked: addMenu.popup(addButton, addButton.width - addMenu.width,
                        addButton.height)

                    Menu {
                        id: addMenu
                        objectName: "groupsMenu"
                        padding: 6

                        background: Rectangle {
                            implicitWidth: 240
                            radius: 12
                            color: Colors.dark ? Colors.systemGray5 : Colors.systemGray6
                            border.width: 1
                            border.color: Colors.separator
                        }

                        ChatMenuItem {
                            objectName: "createGroupItem"
                            text: qsTr("Create New Group")
                            symbol: "plus.circle"
                            onTriggered: root.showCreateGroup = true
                        }

                        ChatMenuItem {
                            objectName: "joinLinkItem"
                            text: qsTr("Join via Link")
                            symbol: "link"
                            onTriggered: root.showJoinLinkAlert = true
                        }

                        ChatMenuItem {
                            objectName: "scanCodeItem"
                            text: qsTr("Scan QR Code")
                            symbol: "qrcode.viewfinder"
                            onTriggered: root.showQRScanner = true
                        }
                    }
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                ColumnLayout {
                    objectName: "groupsEmpty"
                    anchors.centerIn: parent
                    width: parent.width - 80
                    visible: groupsController.groups.count === 0
                    spacing: 16

                    Symbol {
                        Layout.alignment: Qt.AlignHCenter
                        name: "person.3.fill"
                        size: Typography.scaled(60)
                        color: Colors.gray
                        opacity: 0.5
                    }

                    Text {
                        objectName: "groupsEmptyText"
                        Layout.fillWidth: true
                        text: qsTr("You have no groups yet.\nTap the + icon to create or scan a QR code to join!")
                        textFormat: Text.PlainText
                        font: Typography.body
                        color: Colors.gray
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                }

                GroupRowList {
                    objectName: "groupsList"
                    anchors.fill: parent
                    visible: groupsController.groups.count > 0
                    clip: true
                    model: groupsController.groups
                    onRowClicked: groupId => root.openChat(groupId)

                    delegate: AbstractButton {
                        id: row

                        required property string groupId
                        required property string name
                        required property int memberCount

                        objectName: "groupRow"
                        width: ListView.view.width
                        leftPadding: 16
                        rightPadding: 16
                        topPadding: 6 + 6
                        bottomPadding: 6 + 6
                        onClicked: (row.ListView.view as GroupRowList).rowClicked(row.groupId)

                        contentItem: RowLayout {
                            spacing: 15

                            GroupBadge {}

                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 4

                                Text {
                                    objectName: "groupName"
                                    Layout.fillWidth: true
                                    text: row.name
                                    textFormat: Text.PlainText
                                    font: Typography.headline
                                    color: Colors.label
                                    elide: Text.ElideRight
                                }

                                Text {
                                    objectName: "groupMemberCount"
                                    Layout.fillWidth: true
                                    text: qsTr("%1 Members").arg(row.memberCount)
                                    textFormat: Text.PlainText
                                    font: Typography.caption
                                    color: Colors.gray
                                }
                            }
                        }

                        background: Rectangle {
                            color: row.down ? Colors.systemGray5 : "transparent"
                        }
                    }
                }
            }
        }
    }

    // The row's badge: the group symbol in white on a blue-to-purple circle.
    component GroupBadge: Item {
        implicitWidth: 55
        implicitHeight: 55

        Shape {
            anchors.fill: parent
            ShapePath {
                strokeWidth: -1
                fillGradient: LinearGradient {
                    x1: 0
                    y1: 0
                    x2: 55
                    y2: 55
                    GradientStop {
                        position: 0
                        color: Colors.blue
                    }
                    GradientStop {
                        position: 1
                        color: Colors.purple
                    }
                }
                startX: 0
                startY: 27.5
                PathArc {
                    x: 55
                    y: 27.5
                    radiusX: 27.5
                    radiusY: 27.5
                }
                PathArc {
                    x: 0
                    y: 27.5
                    radiusX: 27.5
                    radiusY: 27.5
                }
            }
        }

        Symbol {
            anchors.centerIn: parent
            name: "person.3.fill"
            size: Typography.title2.pixelSize
            color: "white"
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
        id: createAlert
        objectName: "createGroupAlert"
        title: qsTr("Create New Group")
        actions: [
            AlertAction {
                objectName: "createCancel"
                text: qsTr("Cancel")
                role: AlertAction.Cancel
                onTriggered: root.newGroupName = ""
            },
            AlertAction {
                objectName: "createConfirm"
                text: qsTr("Create")
                onTriggered: root.createGroup()
            }
        ]

        AlertField {
            id: nameField
            objectName: "groupNameField"
            placeholderText: qsTr("Group Name")
            text: root.newGroupName
            onTextEdited: root.newGroupName = text
        }

        shown: root.showCreateGroup
        onOpened: nameField.forceActiveFocus()
        onDismissed: root.showCreateGroup = false
    }

    AppAlert {
        id: joinAlert
        objectName: "joinGroupAlert"
        title: qsTr("Join Group")
        actions: [
            AlertAction {
                objectName: "joinCancel"
                text: qsTr("Cancel")
                role: AlertAction.Cancel
                onTriggered: root.joinLinkText = ""
            },
            AlertAction {
                objectName: "joinConfirm"
                text: qsTr("Join")
                onTriggered: root.joinGroup()
            }
        ]

        AlertField {
            id: linkField
            objectName: "joinLinkField"
            placeholderText: qsTr("Paste Invite Link or ID")
            text: root.joinLinkText
            onTextEdited: root.joinLinkText = text
        }

        shown: root.showJoinLinkAlert
        onOpened: linkField.forceActiveFocus()
        onDismissed: root.showJoinLinkAlert = false
    }

    // Open exactly while a join result waits to be read.
    AppAlert {
        objectName: "joinResultAlert"
        title: qsTr("Notification")
        actions: [
            AlertAction {
                objectName: "joinResultOk"
                text: qsTr("OK")
            }
        ]

        MarkdownText {
            objectName: "joinResultMessage"
            Layout.fillWidth: true
            // The result is a localisation key: its translation shows, else the text.
            markdown: qsTr(groupsController.statusMessage)
            font: Typography.footnote
            color: Colors.label
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        shown: groupsController.statusMessage !== ""
        onDismissed: groupsController.statusMessage = ""
    }

    NavigationSheet {
        id: scannerSheet
        objectName: "scannerSheet"
        onClosed: root.scannerClosed()
    }
}
