import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// A one-to-one conversation with `friendUser` (the friend's stored user document): the messages
// as bubbles, newest at the bottom, an input bar, and an AI summary in an alert. Everything it
// shows and does goes through its view model, made once with the screen and released with it.
// A tap on the friend's avatar opens that user's profile in a sheet (and is handed on as
// avatarTapped(uid)).
AppThemeModifier {
    id: root
    objectName: "privateChatView"

    required property var friendUser

    readonly property PrivateChatViewModel viewModel: chat
    property bool showSummaryAlert: false
    // Every change bounces the summary button.
    property int summaryTrigger: 0

    signal avatarTapped(string uid)

    function showProfile(uid: string) {
        // By file: the profile pushes this screen, so neither type may name the other.
        profileSheet.show(Qt.resolvedUrl("UserProfileView.qml"), {targetUid: uid});
    }

    onAvatarTapped: uid => root.showProfile(uid)

    function summarize() {
        root.summaryTrigger += 1;
        chat.summarizeWithStoredKey(DeviceSettings.aiModel);
        root.showSummaryAlert = true;
    }

    PrivateChatViewModel {
        id: chat
        // A screen made without a document has no conversation to show.
        friendUser: root.friendUser ?? {}
        onAutoSummaryStarted: {
            root.summaryTrigger += 1;
            root.showSummaryAlert = true;
        }
    }

    // The model signals only real changes of the count: a delivery that moves or edits rows
    // does nothing here.
    Connections {
        target: chat.messages
        function onCountChanged() {
            const count = chat.messages.count;
            if (count > 0 && chat.messages.lastMessageId !== "")
                ChatMessageActions.scrollToLastMessage(messageList, count - 1);
            chat.autoSummarizeIfNeeded(DeviceSettings.summarizeMode, DeviceSettings.aiModel);
        }
    }

    ColumnLayout {
        objectName: "chatContent"
        anchors.fill: parent
        spacing: 0

        // The friend's name as stored, and the summary button.
        NavigationBar {
            Layout.fillWidth: true
            page: root
            title: chat.friendUsername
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
        }

        PrivateMessageList {
            id: messageList
            objectName: "messageList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            viewModel: chat

            delegate: Item {
                id: row

                required property string messageId
                required property string text
                required property string senderId
                required property date timestamp
                readonly property PrivateChatViewModel viewModel:
                    (row.ListView.view as PrivateMessageList).viewModel

                width: ListView.view.width
                height: bubble.implicitHeight

                PrivateMessageBubble {
                    id: bubble
                    objectName: "privateMessageBubble"
                    x: 16
                    width: row.width - 32
                    messageId: row.messageId
                    text: row.text
                    senderId: row.senderId
                    timestamp: row.timestamp
                    isMe: row.senderId === row.viewModel.currentUid
                    friendAvatar: row.viewModel.friendAvatar
                    friendDecoration: row.viewModel.friendDecoration
                    onAvatarTapped: uid => root.avatarTapped(uid)
                    onDeleteRequested: id => row.viewModel.deleteMessage(id)
                }
            }
        }

        Text {
            objectName: "sendError"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 4
            visible: chat.sendError !== ""
            text: chat.sendError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Typography.footnote
            color: Colors.red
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
        id: summaryAlert
        objectName: "summaryAlert"
        title: qsTr("AI Smart Summary")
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
