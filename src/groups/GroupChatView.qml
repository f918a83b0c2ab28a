import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// One group's conversation, pushed by a row of the Groups tab: the messages as bubbles with
// the senders' names, avatars and role badges, an input bar, and the AI summary in an alert.
// The group is the tab's (`source`, `groupId`) and follows the tab's listener, so a changed
// role shows at once. Everything goes through the view model, made once with the screen and
// released with it. An avatar tap opens that user's profile in a sheet.
AppThemeModifier {
    id: root
    objectName: "groupChatView"

    required property GroupsListController source
    required property string groupId

    readonly property GroupChatViewModel viewModel: chat
    property bool showSummaryAlert: false
    // Every change bounces the summary button.
    property int summaryTrigger: 0

    function showProfile(uid: string) {
        // By file: the profile pushes a chat, so the two types may not name each other.
        profileSheet.show(Qt.resolvedUrl("UserProfileView.qml"), {targetUid: uid});
    }

    // A new settings screen, with a view model of its own, at every opening.
    function openSettings() {
        const stack = root.StackView.view as NavigationStack;
        if (stack)
            stack.push(settingsPage, {chat: chat});
    }

    function summarize() {
        root.summaryTrigger += 1;
        chat.summarizeWithStoredKey(DeviceSettings.aiModel);
        root.showSummaryAlert = true;
    }

    GroupChatViewModel {
        id: chat
        source: root.source
        groupId: root.groupId
        onAutoSummaryStarted: {
            root.summaryTrigger += 1;
            root.showSummaryAlert = true;
        }
    }

    Component {
        id: settingsPage
        GroupSettingsView {}
    }

    // The model signals only real changes of the count: a delivery that moves or edits rows
    // does nothing here.
    Connections {
        target: chat.messages
        function onCountChanged() {
            const count = chat.messages.count;
            if (count > 0 && chat.messages.lastMessageId !== "")
                ChatMessageActions.scrollToLastMessage(messageList, count - 1);
            chat.checkAutoSummary(DeviceSettings.summarizeMode, DeviceSettings.aiModel);
        }
    }

    ColumnLayout {
        objectName: "chatContent"
        anchors.fill: parent
        spacing: 0

        // The group's name as stored, the summary button and the settings link.
        NavigationBar {
            Layout.fillWidth: true
            page: root
            title: chat.groupName
            titleObjectName: "chatTitle"

            AbstractButton {
                id: summaryButton
                objectName: "summaryButton"
                width: 44
                height: 44
                contentItem: Symbol {
                    name: "text.line.2.summary"
                    size: Typography.title3.pixelSize + 4
                    color: Colors.blue
                    opacity: summaryButton.down ? 0.3 : 1
                }
                background: Item {}
                onClicked: root.summarize()

                SequentialAnimation {
                    id: bounce
                    NumberAnimation {
                        target: summaryButton.contentItem
                        property: "scale"
                        to: 1.3
                        duration: 120
                        easing.type: Easing.OutQuad
                    }
                    NumberAnimation {
                        target: summaryButton.contentItem
                        property: "scale"
                        to: 1
                        duration: 220
                        easing.type: Easing.OutBack
                    }
                }
            }

            // The link to the group's settings.
            AbstractButton {
                id: settingsLink
                objectName: "settingsLink"
                width: 44
                height: 44
                contentItem: Symbol {
                    name: "ellipsis.circle"
                    size: Typography.title3.pixelSize + 4
                    color: Colors.blue
                    opacity: settingsLink.down ? 0.3 : 1
                }
                background: Item {}
                onClicked: root.openSettings()
            }
        }

        GroupMessageList {
            id: messageList
            objectName: "messageList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            viewModel: chat
            onAvatarTapped: uid => root.showProfile(uid)

            delegate: Item {
                id: row

                required property string messageId
                required property string text
                required property string senderId
                required property date timestamp
                readonly property GroupMessageList list: row.ListView.view as GroupMessageList
                readonly property GroupChatViewModel viewModel: row.list.viewModel

                width: ListView.view.width
                height: bubble.implicitHeight

                GroupMessageBubble {
                    id: bubble
                    objectName: "groupMessageBubble"
                    x: 16
                    width: row.width - 32
                    messageId: row.messageId
                    text: row.text
                    senderId: row.senderId
                    timestamp: row.timestamp
                    isMe: row.viewModel.currentUid !== ""
                        && row.senderId === row.viewModel.currentUid
                    sender: row.viewModel.userCache[row.senderId]
                    canDeleteAnyMessage: row.viewModel.canDeleteAnyMessage
                    onAvatarTapped: uid => row.list.avatarTapped(uid)
                    onDeleteRequested: id => row.viewModel.deleteMessage(id)
                    Component.onCompleted: bubble.role = row.viewModel.storedRoleId(row.senderId)
                }

                // The badge follows the group as the tab's listener delivers it.
                Connections {
                    target: row.viewModel
                    function onGroupChanged() {
                        bubble.role = row.viewModel.storedRoleId(row.senderId);
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: inputRow.implicitHeight + 32
            color: Colors.systemBackground

            RowLayout {
                id: inputRow
                anchors.fill: parent
                anchors.margins: 16
                spacing: 8

                TextField {
                    id: input
                    objectName: "messageInput"
                    Layout.fillWidth: true
                    padding: 12
                    font: Typography.body
                    color: Colors.label
                    placeholderText: qsTr("Enter message...")
                    placeholderTextColor: Colors.secondaryLabel
                    text: chat.messageText
                    onTextEdited: chat.messageText = text
                    background: Rectangle {
                        radius: 20
                        color: Colors.systemGray6
                    }
                }

                AbstractButton {
                    id: sendButton
                    objectName: "sendButton"
                    enabled: chat.canSend
                    padding: 10
                    contentItem: Symbol {
                        name: "paperplane.fill"
                        size: Typography.scaled(20)
                        color: "white"
                        opacity: sendButton.down ? 0.6 : 1
                    }
                    background: Rectangle {
                        radius: width / 2
                        color: sendButton.enabled ? Colors.green : Colors.gray
                    }
                    onClicked: chat.sendMessage()
                }
            }
        }
    }

    AppAlert {
        objectName: "errorAlert"
        title: qsTr("Alert")
        message: chat.errorMessage
        actions: [
            AlertAction {
                objectName: "errorDone"
                text: qsTr("Done")
            }
        ]
        shown: chat.showError
        onDismissed: chat.showError = false
    }

    AppAlert {
        objectName: "summaryAlert"
        title: qsTr("AI Group Summary")
        actions: [
            DoneCancelButton {
                objectName: "summaryDone"
            }
        ]

        MarkdownText {
            objectName: "summaryMessage"
            Layout.fillWidth: true
            // The answer is a localisation key: a fixed text shows its translation.
            markdown: qsTr(chat.summaryResult)
            font: Typography.footnote
            color: Colors.label
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            onLinkClicked: url => Qt.openUrlExternally(url)
        }

        shown: root.showSummaryAlert
        onDismissed: root.showSummaryAlert = false
    }

    NavigationSheet {
        id: profileSheet
        objectName: "profileSheet"
    }

    onSummaryTriggerChanged: bounce.restart()
}
