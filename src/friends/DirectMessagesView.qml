import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The Direct Messages tab: its own navigation stack, whose root page switches between the
// chats (one row per friend, opening the private chat) and the friends (the requests with
// "Accept", then the friends, opening their profiles). Both lists come from the one controller
// this tab makes; every appearance asks it to listen, which it does once.
NavigationStack {
    id: root
    objectName: "directMessagesView"

    readonly property DirectMessagesController controller: directMessages
    // 0 "Chats", 1 "Friends".
    property int selectedTab: 0

    function appeared() {
        directMessages.listenToCurrentUser();
    }

    function openChat(row: int) {
        root.push(chatPage, {friendUser: directMessages.friends.userAt(row)});
    }

    function openProfile(uid: string) {
        root.push(profilePage, {targetUid: uid});
    }

    // A new screen, with a new model, each time.
    function openAddFriend() {
        root.push(addFriendPage);
    }

    onVisibleChanged: if (visible) root.appeared()

    DirectMessagesController {
        id: directMessages
    }

    Component {
        id: chatPage
        PrivateChatView {}
    }

    Component {
        id: profilePage
        UserProfileView {}
    }

    Component {
        id: addFriendPage
        SearchFriendsView {}
    }

    initialItem: AppThemeModifier {
        id: home
        objectName: "directMessagesHome"

        StackView.onActivated: root.appeared()

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            NavigationBar {
                Layout.fillWidth: true
                page: home
                title: qsTr("Direct Messages")
                largeTitle: true

                AbstractButton {
                    id: addFriendButton
                    objectName: "addFriendButton"
                    width: 44
                    height: 44
                    onClicked: root.openAddFriend()
                    contentItem: Symbol {
                        name: "person.badge.plus"
                        size: Typography.title3.pixelSize + 4
                        color: Colors.blue
                        opacity: !addFriendButton.enabled ? 0.4 : addFriendButton.down ? 0.3 : 1
                    }
                    background: Item {}
                }
            }

            SegmentedPicker {
                objectName: "tabPicker"
                Layout.fillWidth: true
                Layout.margins: 16
                options: [qsTr("Chats"), qsTr("Friends")]
                currentIndex: root.selectedTab
                onActivated: index => root.selectedTab = index
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                // No friends: the chats' empty state, in the middle of the space left.
                ColumnLayout {
                    objectName: "chatsEmpty"
                    anchors.centerIn: parent
                    width: parent.width - 32
                    visible: root.selectedTab === 0 && directMessages.friends.count === 0
                    spacing: 15

                    Symbol {
                        Layout.alignment: Qt.AlignHCenter
                        name: "bubble.left.and.bubble.right.fill"
                        size: Typography.scaled(60)
                        color: Colors.gray
                        opacity: 0.5
                    }

                    Text {
                        Layout.fillWidth: true
                        text: qsTr("No recent messages.\nStart a chat with your friends!")
                        textFormat: Text.PlainText
                        font: Typography.body
                        color: Colors.gray
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                }

                FriendRowList {
                    id: chatsList
                    objectName: "chatsList"
                    anchors.fill: parent
                    visible: root.selectedTab === 0 && directMessages.friends.count > 0
                    clip: true
                    model: directMessages.friends

                    delegate: UserRow {
                        objectName: "chatRow"
                        showsStatus: true
                    }
                    onRowClicked: row => root.openChat(row)
                    onRowDeleted: row => directMessages.deleteChatHistory([row])
                }

                Flickable {
                    id: friendsList
                    objectName: "friendsList"
                    anchors.fill: parent
                    visible: root.selectedTab === 1
                    clip: true
                    contentHeight: friendsColumn.implicitHeight + 32
                    boundsBehavior: Flickable.StopAtBounds

                    ColumnLayout {
                        id: friendsColumn
                        x: 16
                        width: friendsList.width - 32
                        spacing: 0

                        SectionHeader {
                            objectName: "requestsHeader"
                            visible: directMessages.friendRequests.count > 0
                            text: qsTr("Friend Requests")
                        }

                        SectionGroup {
                            visible: directMessages.friendRequests.count > 0

                            FriendRowList {
                                objectName: "requestsList"
                                Layout.fillWidth: true
                                implicitHeight: contentHeight
                                interactive: false
                                model: directMessages.friendRequests
                                delegate: RequestRow {}
                                onAccepted: uid => directMessages.acceptFriendRequest(uid)
                            }
                        }

                        SectionHeader {
                            text: qsTr("My Friends")
                        }

                        SectionGroup {
                            Text {
                                objectName: "friendsEmpty"
                                visible: directMessages.friends.count === 0
                                Layout.fillWidth: true
                                Layout.margins: 16
                                text: qsTr(
                                    "You have no friends yet.\nTap the + icon to add someone!")
                                textFormat: Text.PlainText
                                font: Typography.subheadline
                                color: Colors.gray
                                wrapMode: Text.Wrap
                            }

                            FriendRowList {
                                objectName: "myFriendsList"
                                visible: directMessages.friends.count > 0
                                Layout.fillWidth: true
                                implicitHeight: contentHeight
                                interactive: false
                                model: directMessages.friends
                                delegate: UserRow {
                                    objectName: "friendRow"
                                }
                                onRowClicked: row => root.openProfile(
                                    directMessages.friends.userAt(row).uid ?? "")
                                onRowDeleted: row => directMessages.removeFriend([row])
                            }
                        }
                    }
                }
            }
        }
    }

    // A header over a group of rows.
    component SectionHeader: Text {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.topMargin: 16
        Layout.bottomMargin: 6
        textFormat: Text.PlainText
        font: Typography.footnote
        color: Colors.gray
    }

    // Rows on a rounded card, as the platform's grouped lists draw a section.
    component SectionGroup: Rectangle {
        default property alias rows: groupColumn.data

        Layout.fillWidth: true
        implicitHeight: groupColumn.implicitHeight
        radius: 10
        color: Colors.secondarySystemBackground
        clip: true

        ColumnLayout {
            id: groupColumn
            width: parent.width
            spacing: 0
        }
    }

    // A request: avatar, name and the green "Accept".
    component RequestRow: RowLayout {
        id: requestRow

        required property int index
        required property string uid
        required property string username
        required property string avatar

        objectName: "requestRow"
        width: ListView.view.width
        height: implicitHeight + 2 * (5 + 6)

        AvatarThumbnail {
            Layout.leftMargin: 16
            url: requestRow.avatar
        }

        Text {
            Layout.fillWidth: true
            text: requestRow.username
            textFormat: Text.PlainText
            font: Typography.headline
            color: Colors.label
            elide: Text.ElideRight
        }

        AbstractButton {
            id: acceptButton
            objectName: "acceptButton"
            Layout.rightMargin: 16
            leftPadding: 12
            rightPadding: 12
            topPadding: 6
            bottomPadding: 6
            onClicked: (requestRow.ListView.view as FriendRowList).accepted(requestRow.uid)
            contentItem: Text {
                text: qsTr("Accept")
                textFormat: Text.PlainText
                font.pixelSize: Typography.caption.pixelSize
                font.bold: true
                color: "white"
            }
            background: Rectangle {
                radius: 15
                color: Colors.green
                opacity: acceptButton.down ? 0.7 : 1
            }
        }
    }

    // A friend's row: avatar, name and, in the chats, the status line; tapping it navigates,
    // dragging it towards the leading edge uncovers "Delete" (the platform's swipe to delete).
    // Drawn here rather than with SwipeDelegate, whose swiped-in items Qt 6.4 never frees.
    component UserRow: Item {
        id: row

        required property int index
        required property string uid
        required property string username
        required property string avatar
        required property string customStatus
        property bool showsStatus: false
        // 0 closed, down to -deleteAction.width when "Delete" shows.
        property real offset: 0
        readonly property bool swipeOpen: offset <= -deleteAction.width
        property real dragStart: 0

        function deleteTapped() {
            row.offset = 0;
            (row.ListView.view as FriendRowList).rowDeleted(row.index);
        }

        width: ListView.view.width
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
            x: row.offset
            width: row.width
            height: row.height
            leftPadding: 16
            rightPadding: 16
            topPadding: 5 + 6
            bottomPadding: 5 + 6
            onClicked: {
                if (row.offset < 0)
                    row.offset = 0;
                else
                    (row.ListView.view as FriendRowList).rowClicked(row.index);
            }

            contentItem: RowLayout {
                spacing: 15

                AvatarThumbnail {
                    url: row.avatar
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4

                    Text {
                        objectName: "rowName"
                        Layout.fillWidth: true
                        text: row.username
                        textFormat: Text.PlainText
                        font.pixelSize: Typography.headline.pixelSize
                        font.bold: true
                        color: Colors.label
                        elide: Text.ElideRight
                    }

                    Text {
                        objectName: "rowStatus"
                        Layout.fillWidth: true
                        visible: row.showsStatus
                        text: row.customStatus !== "" ? row.customStatus : qsTr("Tap to chat")
                        textFormat: Text.PlainText
                        font: Typography.caption
                        color: Colors.gray
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                }
            }

            background: Rectangle {
                color: face.down ? Colors.systemGray5 : "transparent"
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
        }

        Rectangle {
            id: deleteAction
            objectName: "deleteAction"
            readonly property string text: deleteText.text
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
}
