import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The add-friend screen: a search by the start of a username with an "Add" on each result, a
// request by pasted link or user ID, the camera scanner in a sheet, and one's own invite link to
// the clipboard. Each outcome shows in a toast at the top for two seconds. All but the layout, the
// copy and the scan's hand-over lives in the view model, new with each screen.
AppThemeModifier {
    id: root
    objectName: "searchFriendsView"

    readonly property SearchFriendsViewModel viewModel: friendSearch
    property bool isShowingScanner: false
    // A picture the scanner reads in place of the camera, for tests and screenshots.
    property url scannerFrameSource

    // Nothing checks that someone is signed in: the screen is only reached signed in.
    readonly property string inviteLink: "quorvina://invite?type=friend&id="
        + friendSearch.currentUid

    function shareInviteLink() {
        SystemShare.shareText(root.inviteLink);
        friendSearch.toastMessage = QT_TR_NOOP("Copied");
        friendSearch.showToast = true;
    }

    function scanned(text: string) {
        root.isShowingScanner = false;
        friendSearch.inviteLinkOrUid = text;
        friendSearch.addByLinkOrUid();
    }

    onIsShowingScannerChanged: {
        if (!root.isShowingScanner) {
            scannerSheet.close();
            return;
        }
        scannerSheet.show(scannerPage, {frameSource: root.scannerFrameSource});
    }

    SearchFriendsViewModel {
        id: friendSearch
    }

    // Only a change asks: the screen's first appearance, with an empty field, asks nothing.
    Connections {
        target: friendSearch
        function onSearchTextChanged() {
            friendSearch.searchUsers();
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        NavigationBar {
            objectName: "navigationBar"
            Layout.fillWidth: true
            page: root
            title: qsTr("Add Friend")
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
            placeholderText: qsTr("Search username...")
            placeholderTextColor: Colors.secondaryLabel
            text: friendSearch.searchText
            onTextEdited: friendSearch.searchText = text
            background: Rectangle {
                radius: 10
                color: Colors.systemGray5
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

        Flickable {
            id: list
            objectName: "sectionList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentHeight: sections.implicitHeight + 32
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: sections
                x: 16
                width: list.width - 32
                spacing: 0

                SectionHeader {
                    objectName: "searchHeader"
                    visible: friendSearch.searchText !== ""
                    text: qsTr("Search and Add Friend")
                }

                SectionGroup {
                    objectName: "searchSection"
                    visible: friendSearch.searchText !== ""

                    // The first query's wait, the indicator in the middle of its row.
                    Item {
                        objectName: "searchingRow"
                        visible: friendSearch.isSearching
                        Layout.fillWidth: true
                        implicitHeight: Math.max(44, spinner.implicitHeight + 12)

                        BusyIndicator {
                            id: spinner
                            objectName: "searchSpinner"
                            anchors.centerIn: parent
                            running: parent.visible
                            implicitWidth: 28
                            implicitHeight: 28
                        }
                    }

                    ColumnLayout {
                        objectName: "resultRows"
                        visible: !friendSearch.isSearching
                        Layout.fillWidth: true
                        spacing: 0

                        Repeater {
                            model: friendSearch.searchResults
                            delegate: ResultRow {}
                            // Qt 6.4's linter sees no ids in a delegate: the taps come here.
                            onItemAdded: (index, item) => item.addTapped.connect(
                                friendSearch.sendFriendRequest)
                        }
                    }

                    Text {
                        objectName: "unknownText"
                        visible: !friendSearch.isSearching && friendSearch.searchResults.count === 0
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        Layout.minimumHeight: 44
                        verticalAlignment: Text.AlignVCenter
                        text: qsTr("Unknown")
                        textFormat: Text.PlainText
                        font: Typography.body
                        color: Colors.gray
                    }
                }

                SectionHeader {
                    text: qsTr("Add by Invitation Link / UID")
                }

                SectionGroup {
                    objectName: "inviteSection"

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 8
                        Layout.minimumHeight: 44
                        spacing: 8

                        Symbol {
                            name: "link"
                            size: Typography.body.pixelSize + 4
                            color: Colors.gray
                        }

                        TextField {
                            id: inviteField
                            objectName: "inviteField"
                            Layout.fillWidth: true
                            padding: 0
                            topPadding: 10
                            bottomPadding: 10
                            font: Typography.body
                            color: Colors.label
                            placeholderText: qsTr("Paste link or UID...")
                            placeholderTextColor: Colors.secondaryLabel
                            text: friendSearch.inviteLinkOrUid
                            onTextEdited: friendSearch.inviteLinkOrUid = text
                            background: Item {}
                        }

                        // Gray while disabled, not dimmed further.
                        AbstractButton {
                            id: inviteAdd
                            objectName: "inviteAddButton"
                            padding: 8
                            enabled: friendSearch.canAddByLinkOrUid
                            onClicked: friendSearch.addByLinkOrUid()
                            contentItem: Text {
                                text: qsTr("Add")
                                textFormat: Text.PlainText
                                font.pixelSize: Typography.body.pixelSize
                                font.bold: true
                                color: inviteAdd.enabled ? Colors.blue : Colors.gray
                                opacity: inviteAdd.down ? 0.3 : 1
                            }
                            background: Item {}
                        }
                    }
                }

                // No header: the two actions on a card of their own.
                Item {
                    implicitHeight: 32
                }

                SectionGroup {
                    objectName: "actionsSection"

                    ActionRow {
                        objectName: "scanButton"
                        text: qsTr("Scan QR Code")
                        symbol: "qrcode.viewfinder"
                        onClicked: root.isShowingScanner = true
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16 + Typography.body.pixelSize + 4 + 12
                        implicitHeight: 1
                        color: Colors.separator
                    }

                    ActionRow {
                        objectName: "shareButton"
                        text: qsTr("Share Invite Link")
                        symbol: "square.and.arrow.up"
                        onClicked: root.shareInviteLink()
                    }
                }
            }
        }
    }

    // The result toast, over the list at its top: the bar and the search field stay clear, as
    // an overlay keeps within them. It slides in from the list's top edge. Its text is a key of
    // this screen's table or an error's description, with inline Markdown.
    Item {
        objectName: "toastArea"
        y: list.y
        width: root.width
        height: list.height
        clip: true

        Rectangle {
            id: toast
            objectName: "toast"
            readonly property bool shown: friendSearch.showToast
            readonly property string text: toastText.markdown

            anchors.horizontalCenter: parent.horizontalCenter
            y: shown ? 20 : -height
            width: Math.min(toastText.implicitWidth, root.width - 64) + 32
            height: toastText.implicitHeight + 32
            radius: 10
            color: Qt.rgba(0, 0, 0, 0.8)
            opacity: shown ? 1 : 0
            visible: opacity > 0

            Behavior on y {
                NumberAnimation {
                    duration: 350
                    easing.type: Easing.InOutQuad
                }
            }
            Behavior on opacity {
                NumberAnimation {
                    duration: 350
                    easing.type: Easing.InOutQuad
                }
            }

            MarkdownText {
                id: toastText
                objectName: "toastText"
                x: 16
                y: 16
                width: Math.min(implicitWidth, root.width - 64)
                markdown: qsTr(friendSearch.toastMessage)
                font.pixelSize: Typography.body.pixelSize
                font.bold: true
                color: "white"
                linkColor: "white"
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }

    // The scanner in a sheet, Close at the trailing end; the camera's picture reaches the
    // bottom. Escape or a tap beside the sheet closes it as a downward swipe would.
    NavigationSheet {
        id: scannerSheet
        objectName: "scannerSheet"
        onClosed: root.isShowingScanner = false
    }

    // The sheet's one page is a ScannerPage, made anew for every showing.
    Connections {
        target: scannerSheet.stack.currentItem
        function onScanned(text: string) {
            root.scanned(text);
        }
    }

    Component {
        id: scannerPage
        ScannerPage {}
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

    // Rows on a rounded card, as the platform's inset grouped lists draw a section.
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

    // A found user: avatar, name and pronouns as plain text, and the blue "Add" that alone
    // answers a tap.
    component ResultRow: Item {
        id: resultRow

        required property int index
        required property string userId
        required property string uid
        required property string username
        required property string avatar
        required property string userDecoration
        required property string pronouns

        signal addTapped(string uid)

        objectName: "resultRow"
        Layout.fillWidth: true
        implicitHeight: rowContent.implicitHeight + 2 * (6 + 4)

        Rectangle {
            visible: resultRow.index > 0
            x: 16
            width: parent.width - x
            height: 1
            color: Colors.separator
        }

        RowLayout {
            id: rowContent
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 6 + 4
            anchors.bottomMargin: 6 + 4
            spacing: 8

            ChatAvatarView {
                // As wide as the widest ring, so that the names line up.
                Layout.preferredWidth: 40 + 6
                avatarURL: resultRow.avatar
                decoration: resultRow.userDecoration
                size: 40
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Text {
                    objectName: "resultName"
                    Layout.fillWidth: true
                    text: resultRow.username
                    textFormat: Text.PlainText
                    font: Typography.headline
                    color: Colors.label
                    elide: Text.ElideRight
                }

                Text {
                    objectName: "resultPronouns"
                    Layout.fillWidth: true
                    visible: resultRow.pronouns !== ""
                    text: resultRow.pronouns
                    textFormat: Text.PlainText
                    font: Typography.caption2
                    color: Colors.gray
                    elide: Text.ElideRight
                }
            }

            AbstractButton {
                id: addButton
                objectName: "resultAddButton"
                leftPadding: 16
                rightPadding: 16
                topPadding: 6
                bottomPadding: 6
                onClicked: resultRow.addTapped(resultRow.uid)
                contentItem: Text {
                    text: qsTr("Add")
                    textFormat: Text.PlainText
                    font.pixelSize: Typography.body.pixelSize
                    font.bold: true
                    color: "white"
                }
                background: Rectangle {
                    radius: 15
                    color: Colors.blue
                    opacity: addButton.down ? 0.7 : 1
                }
            }
        }
    }

    // A button row of the last section: its symbol, then its text, in the primary colour.
    component ActionRow: AbstractButton {
        id: action

        property string symbol

        Layout.fillWidth: true
        leftPadding: 16
        rightPadding: 16
        topPadding: 11
        bottomPadding: 11
        implicitHeight: Math.max(44, implicitContentHeight + topPadding + bottomPadding)

        contentItem: RowLayout {
            spacing: 12

            Symbol {
                name: action.symbol
                size: Typography.body.pixelSize + 4
                color: Colors.label
            }

            Text {
                Layout.fillWidth: true
                text: action.text
                textFormat: Text.PlainText
                font: Typography.body
                color: Colors.label
                elide: Text.ElideRight
            }
        }

        background: Rectangle {
            color: action.down ? Colors.systemGray5 : "transparent"
        }
    }

    // The scanner sheet's page: "Close" at the trailing end, then the camera's picture down to
    // the bottom edge. Close asks the sheet, as the bar's own Close does. The page lies in the
    // window's overlay, away from the screen's theme: it names the theme's scheme itself.
    component ScannerPage: Rectangle {
        id: scannerRoot

        property url frameSource

        signal scanned(string text)

        objectName: "scannerPage"
        Colors.scheme: AppTheme.scheme(DeviceSettings.appTheme)
        color: Colors.systemBackground

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            RowLayout {
                Layout.fillWidth: true

                Item {
                    Layout.fillWidth: true
                }

                TextButton {
                    objectName: "scannerClose"
                    Layout.rightMargin: 8
                    text: qsTr("Close")
                    font.pixelSize: Typography.body.pixelSize
                    font.bold: true
                    onClicked: (scannerRoot.StackView.view as NavigationStack).closeRequested()
                }
            }

            CameraQRScannerView {
                objectName: "cameraQRScannerView"
                Layout.fillWidth: true
                Layout.fillHeight: true
                frameSource: scannerRoot.frameSource
                onCompletion: text => scannerRoot.scanned(text)
            }
        }
    }
}
