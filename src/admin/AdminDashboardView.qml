import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The developer mode's user-management dashboard, pushed by the settings screen: every
// registered user with their ban state, a search by username or uid, and per user the ban,
// unban and profile-reset buttons, which act at once. The screen checks no right of its own:
// the server lets only administrators list users and write their bans. All it shows and does
// belongs to the controller made with it; every appearance reads the users again.
Item {
    id: root
    objectName: "adminDashboard"

    readonly property AdminDashboardController controller: dashboard

    function appeared() {
        dashboard.fetchUsers();
    }

    StackView.onActivated: root.appeared()
    // Back on screen with its tab, the page is active without a new activation.
    onVisibleChanged: if (visible && StackView.status === StackView.Active) root.appeared()

    AdminDashboardController {
        id: dashboard
    }

    Rectangle {
        anchors.fill: parent
        color: Colors.dark ? "black" : Colors.systemGray6
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        NavigationBar {
            Layout.fillWidth: true
            page: root
            title: qsTr("Developer Dashboard")
        }

        // The search field where the platform puts a pushed list's own: under the bar.
        TextField {
            id: searchField
            objectName: "searchField"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 4
            leftPadding: 8 + searchSymbol.width + 6
            rightPadding: 8
            topPadding: 8
            bottomPadding: 8
            font: Typography.body
            color: Colors.label
            placeholderText: qsTr("Search username or UID")
            placeholderTextColor: Colors.secondaryLabel
            text: dashboard.searchText
            onTextEdited: dashboard.searchText = text
            background: Rectangle {
                radius: 10
                color: Colors.dark ? Colors.systemGray5 : Qt.rgba(0.46, 0.46, 0.5, 0.12)
            }

            Symbol {
                id: searchSymbol
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                name: "magnifyingglass"
                size: Typography.body.pixelSize + 2
                color: Colors.secondaryLabel
            }
        }

        AdminUserList {
            id: list
            objectName: "userList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            controller: dashboard
            model: dashboard.filteredUsers
            ScrollBar.vertical: ScrollBar {}

            header: Text {
                readonly property AdminUserList list: ListView.view as AdminUserList
                objectName: "sectionHeader"
                x: 32
                width: list ? list.width - 64 : 0
                topPadding: 16
                bottomPadding: 6
                text: qsTr("Registered Users (%1)").arg(list ? list.controller.filteredUsers.count : 0)
                textFormat: Text.PlainText
                font.pixelSize: Typography.footnote.pixelSize
                font.capitalization: Font.AllUppercase
                color: Colors.secondaryLabel
                elide: Text.ElideRight
            }

            footer: Item {
                height: 32
            }

            delegate: UserRow {}
        }
    }

    // One user on the inset list's card: name and badge, uid, and the strip of actions.
    component UserRow: Item {
        id: row

        required property string userId
        required property string username
        required property bool banned
        required property string statusText
        required property int index
        readonly property AdminDashboardController controller:
            (ListView.view as AdminUserList).controller

        objectName: "userRow"
        width: ListView.view ? ListView.view.width : 0
        implicitHeight: content.implicitHeight + 2 * 8 + 2 * 11

        // The card: rounded at the top of the first row and the bottom of the last.
        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            color: Colors.dark ? Colors.systemGray6 : Colors.systemBackground
            radius: 10
            // Square off the corners between rows.
            Rectangle {
                visible: row.index > 0
                width: parent.width
                height: 10
                color: parent.color
            }
            Rectangle {
                visible: row.ListView.view && row.index < row.ListView.view.count - 1
                y: parent.height - 10
                width: parent.width
                height: 10
                color: parent.color
            }
            Rectangle {
                visible: row.index > 0
                x: 16
                width: parent.width - 16
                height: 1
                color: Colors.separator
            }
        }

        ColumnLayout {
            id: content
            anchors {
                left: parent.left
                right: parent.right
                verticalCenter: parent.verticalCenter
                leftMargin: 32
                rightMargin: 32
            }
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Text {
                    objectName: "username"
                    Layout.fillWidth: true
                    text: row.username
                    textFormat: Text.PlainText
                    font: Typography.headline
                    color: Colors.label
                    elide: Text.ElideRight
                }

                Rectangle {
                    id: badge
                    objectName: "statusBadge"
                    readonly property color tint: row.banned ? Colors.red : Colors.green
                    implicitWidth: badgeText.implicitWidth + 8
                    implicitHeight: badgeText.implicitHeight + 8
                    radius: 5
                    color: Qt.rgba(tint.r, tint.g, tint.b, 0.2)

                    Text {
                        id: badgeText
                        objectName: "statusText"
                        anchors.centerIn: parent
                        text: row.statusText
                        textFormat: Text.PlainText
                        font: Typography.caption
                        color: badge.tint
                    }
                }
            }

            Text {
                objectName: "uidText"
                Layout.fillWidth: true
                text: qsTr("UID: %1").arg(row.userId)
                textFormat: Text.PlainText
                font: Typography.caption2
                color: Colors.gray
                elide: Text.ElideMiddle
            }

            Flickable {
                objectName: "actionStrip"
                Layout.fillWidth: true
                Layout.topMargin: 4
                implicitHeight: actions.implicitHeight
                contentWidth: actions.implicitWidth
                contentHeight: actions.implicitHeight
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                Row {
                    id: actions
                    spacing: 12

                    TintedButton {
                        objectName: "ban1DButton"
                        text: qsTr("Ban 1D")
                        tint: Colors.orange
                        onClicked: row.controller.banUser(row.userId, 1)
                    }
                    TintedButton {
                        objectName: "ban7DButton"
                        text: qsTr("Ban 7D")
                        tint: Colors.red
                        onClicked: row.controller.banUser(row.userId, 7)
                    }
                    TintedButton {
                        objectName: "customBanButton"
                        text: qsTr("Custom Ban")
                        tint: Colors.purple
                        onClicked: row.controller.openCustomBan(row.userId)
                    }
                    TintedButton {
                        objectName: "unbanButton"
                        visible: row.banned
                        text: qsTr("Unban")
                        tint: Colors.green
                        onClicked: row.controller.unbanUser(row.userId)
                    }
                    TintedButton {
                        objectName: "resetProfileButton"
                        text: qsTr("Reset Profile")
                        tint: Colors.gray
                        onClicked: row.controller.resetProfile(row.userId)
                    }
                }
            }
        }
    }

    // The platform's bordered button: its label in the tint on a faint fill of the tint.
    component TintedButton: AbstractButton {
        id: button

        property color tint: Colors.blue

        font: Typography.subheadline
        leftPadding: 12
        rightPadding: 12
        topPadding: 7
        bottomPadding: 7
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding

        contentItem: Text {
            text: button.text
            textFormat: Text.PlainText
            font: button.font
            color: button.tint
            opacity: button.down ? 0.5 : 1
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        background: Rectangle {
            radius: 8
            color: Qt.rgba(button.tint.r, button.tint.g, button.tint.b, button.down ? 0.3 : 0.15)
        }
    }

    AppAlert {
        objectName: "customBanAlert"
        title: qsTr("Custom Ban Duration")
        message: qsTr("Enter the number of days to ban this user.")
        actions: [
            AlertAction {
                objectName: "customBanCancel"
                text: qsTr("Cancel")
                role: AlertAction.Cancel
                onTriggered: dashboard.cancelCustomBan()
            },
            AlertAction {
                objectName: "customBanConfirm"
                text: qsTr("Confirm Ban")
                onTriggered: dashboard.confirmCustomBan()
            }
        ]

        TextField {
            id: daysField
            objectName: "customBanDaysField"
            Layout.fillWidth: true
            Layout.topMargin: 12
            padding: 8
            font: Typography.body
            color: Colors.label
            placeholderText: qsTr("Enter days (e.g. 30)")
            placeholderTextColor: Colors.secondaryLabel
            inputMethodHints: Qt.ImhDigitsOnly
            text: dashboard.customBanDays
            onTextEdited: dashboard.customBanDays = text
            background: Rectangle {
                radius: 6
                color: Colors.systemBackground
                border.width: 1
                border.color: Colors.separator
            }
        }

        shown: dashboard.showCustomBanAlert
        onOpened: daysField.forceActiveFocus()
        onDismissed: dashboard.showCustomBanAlert = false
    }

    AppAlert {
        objectName: "banMessageAlert"
        title: qsTr("Ban Not Recorded")
        message: dashboard.message
        actions: [
            AlertAction {
                objectName: "banMessageOk"
                text: qsTr("OK")
            }
        ]
        shown: dashboard.message !== ""
        onDismissed: dashboard.message = ""
    }
}
