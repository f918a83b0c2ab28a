import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// One user's profile: banner, decorated avatar, name, pronouns, status and bio, the actions
// that fit the relation, and the groups both users are in. It lives in a navigation stack
// (pushed, or a sheet's root), whose bar lies over the banner; "Direct Messages" pushes the
// private chat onto that stack. Every appearance, the return from the chat included, reads
// the profile again. Everything comes from the view model; the screen writes nothing.
AppThemeModifier {
    id: root
    objectName: "userProfileView"

    required property string targetUid

    readonly property UserProfileViewModel viewModel: profile
    readonly property var user: profile.user
    readonly property string status: profile.friendshipStatus
    readonly property bool isFriend: status === "friends"
    readonly property bool isPending: status === "pending"

    function appeared() {
        profile.fetchUserProfile(root.targetUid);
    }

    // Back to the page below, or the sheet closes.
    function dismiss() {
        const stack = root.StackView.view as NavigationStack;
        if (stack)
            stack.dismiss();
    }

    function openChat() {
        const stack = root.StackView.view as NavigationStack;
        if (stack)
            stack.push(chatPage, {friendUser: profile.user});
    }

    StackView.onActivated: root.appeared()

    UserProfileViewModel {
        id: profile
    }

    Component {
        id: chatPage
        PrivateChatView {}
    }

    // Waits for a document that decodes; a missing one keeps it here.
    ColumnLayout {
        objectName: "profileLoading"
        anchors.centerIn: parent
        visible: !profile.hasUser

        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: parent.visible
        }

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Loading Profile...")
            textFormat: Text.PlainText
            font: Typography.body
            color: Colors.secondaryLabel
        }
    }

    Flickable {
        id: scroller
        objectName: "profileScroll"
        anchors.fill: parent
        visible: profile.hasUser
        contentHeight: content.implicitHeight + 20
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }

        ColumnLayout {
            id: content
            width: scroller.width
            spacing: 0

            // The banner with the avatar hanging 50 below its lower edge.
            Item {
                objectName: "profileHeader"
                Layout.fillWidth: true
                implicitHeight: 140 + 50

                ProfileBanner {
                    id: banner
                    anchors {
                        left: parent.left
                        right: parent.right
                        top: parent.top
                    }
                    height: 140
                    picture: root.user.bannerURL ?? ""
                }

                Item {
                    id: avatarGroup
                    objectName: "avatarGroup"
                    readonly property real side: Math.max(90, avatarMetrics.ringDiameter)
                    readonly property var avatarMetrics: Decorations.profileMetrics(
                        root.user.userDecoration ?? "")
                    x: 20
                    y: 140 + 45 - side
                    width: side
                    height: side

                    ProfileAvatar {
                        objectName: "profileAvatar"
                        anchors.centerIn: parent
                        width: 90
                        height: 90
                        picture: root.user.avatar ?? ""
                    }

                    DecorationOverlay {
                        objectName: "profileDecoration"
                        anchors.centerIn: parent
                        metrics: avatarGroup.avatarMetrics
                    }

                    // The 5-wide edge in the background's colour, centred on the stack's
                    // outline.
                    Rectangle {
                        objectName: "avatarEdge"
                        anchors.centerIn: parent
                        width: avatarGroup.side + 5
                        height: width
                        radius: width / 2
                        color: "transparent"
                        border.width: 5
                        border.color: Colors.systemBackground
                    }

                    // Presence is not read: the dot is always green.
                    Rectangle {
                        objectName: "statusDot"
                        // A 20-point dot with its 3-wide edge centred on its outline.
                        x: parent.width - 20 - 4 - 1.5
                        y: parent.height - 20 - 4 - 1.5
                        width: 23
                        height: 23
                        radius: width / 2
                        color: Colors.green
                        border.width: 3
                        border.color: Colors.systemBackground
                    }
                }
            }

            ColumnLayout {
                objectName: "profileDetails"
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                spacing: 15

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4

                    Text {
                        objectName: "profileName"
                        Layout.fillWidth: true
                        text: root.user.username ?? ""
                        textFormat: Text.PlainText
                        font.pixelSize: Typography.title2.pixelSize
                        font.bold: true
                        color: Colors.label
                        wrapMode: Text.Wrap
                    }

                    Label {
                        objectName: "profilePronouns"
                        visible: text !== ""
                        Layout.maximumWidth: parent.width
                        text: root.user.pronouns ?? ""
                        textFormat: Text.PlainText
                        font: Typography.caption
                        color: Colors.label
                        elide: Text.ElideRight
                        leftPadding: 8
                        rightPadding: 8
                        topPadding: 4
                        bottomPadding: 4
                        background: Rectangle {
                            radius: 8
                            color: Colors.systemGray5
                        }
                    }
                }

                RowLayout {
                    objectName: "profileStatus"
                    Layout.fillWidth: true
                    visible: (root.user.customStatus ?? "") !== ""

                    Symbol {
                        name: "bubble.left.fill"
                        size: Typography.subheadline.pixelSize + 2
                        color: Colors.gray
                    }

                    Text {
                        Layout.fillWidth: true
                        text: root.user.customStatus ?? ""
                        textFormat: Text.PlainText
                        font: Typography.subheadline
                        color: Colors.label
                        wrapMode: Text.Wrap
                    }
                }

                ColumnLayout {
                    objectName: "profileBio"
                    Layout.fillWidth: true
                    visible: (root.user.bio ?? "") !== ""
                    spacing: 5

                    Text {
                        text: qsTr("About Me")
                        textFormat: Text.PlainText
                        font.pixelSize: Typography.caption.pixelSize
                        font.bold: true
                        color: Colors.gray
                    }

                    Text {
                        Layout.fillWidth: true
                        text: root.user.bio ?? ""
                        textFormat: Text.PlainText
                        font: Typography.subheadline
                        color: Colors.label
                        wrapMode: Text.Wrap
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.topMargin: 5
                    Layout.bottomMargin: 5
                    implicitHeight: 1
                    color: Colors.separator
                }

                RowLayout {
                    objectName: "profileActions"
                    Layout.fillWidth: true
                    spacing: 12

                    ActionButton {
                        objectName: "editProfileButton"
                        visible: root.status === "isSelf"
                        Layout.fillWidth: true
                        symbol: "pencil"
                        text: qsTr("Edit Profile")
                        fill: Colors.gray
                        fillOpacity: 0.3
                        ink: Colors.label
                        onClicked: root.dismiss()
                    }

                    ActionButton {
                        objectName: "directMessagesButton"
                        visible: root.status !== "isSelf"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        symbol: "message.fill"
                        text: qsTr("Direct Messages")
                        fill: Colors.indigo
                        ink: "white"
                        onClicked: root.openChat()
                    }

                    ActionButton {
                        objectName: "friendshipButton"
                        visible: root.status !== "isSelf"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        enabled: root.status === "none"
                        busy: profile.isSendingRequest
                        symbol: root.isFriend ? "person.fill.checkmark"
                              : root.isPending ? "clock.fill"
                              : "person.badge.plus"
                        text: root.isFriend ? qsTr("Friends")
                            : root.isPending ? qsTr("Pending")
                            : qsTr("Add Friend")
                        fill: root.status === "none" ? Colors.green : Colors.gray
                        fillOpacity: root.status === "none" ? 1 : 0.3
                        ink: root.status === "none" ? "white" : Colors.label
                        onClicked: {
                            if (root.status === "none")
                                profile.sendFriendRequest(root.user.uid ?? "");
                        }
                    }
                }

                ColumnLayout {
                    objectName: "mutualGroups"
                    Layout.fillWidth: true
                    Layout.topMargin: 10
                    spacing: 10

                    Text {
                        objectName: "mutualGroupsHeading"
                        text: qsTr("MUTUAL GROUPS (%1)").arg(profile.mutualGroups.count)
                        textFormat: Text.PlainText
                        font.pixelSize: Typography.caption.pixelSize
                        font.bold: true
                        color: Colors.gray
                    }

                    Text {
                        objectName: "noMutualGroups"
                        visible: profile.mutualGroups.count === 0
                        text: qsTr("No mutual groups.")
                        textFormat: Text.PlainText
                        font: Typography.subheadline
                        color: Colors.gray
                    }

                    Repeater {
                        model: profile.mutualGroups

                        RowLayout {
                            id: groupRow
                            objectName: "mutualGroupRow"

                            required property string name

                            Layout.fillWidth: true
                            Layout.topMargin: 4
                            Layout.bottomMargin: 4
                            spacing: 12

                            GroupIcon {}

                            Text {
                                Layout.fillWidth: true
                                text: groupRow.name
                                textFormat: Text.PlainText
                                font: Typography.headline
                                color: Colors.label
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }
        }
    }

    NavigationBar {
        objectName: "profileBar"
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
        }
        page: root
        transparent: true
    }

    // The banner: a data URL decoded, a web picture loaded, else (and until a web picture has
    // come, or when it fails) indigo at 0.6.
    component ProfileBanner: Item {
        id: bannerItem

        property string picture
        readonly property string form: PictureStrings.form(picture)

        clip: true

        Rectangle {
            objectName: "bannerFill"
            anchors.fill: parent
            visible: bannerItem.form !== "data" && webBanner.status !== PictureItem.Ready
            color: Colors.indigo
            opacity: 0.6
        }

        DataUrlImage {
            objectName: "bannerData"
            anchors.fill: parent
            visible: bannerItem.form === "data"
            source: visible ? bannerItem.picture : ""
        }

        PictureItem {
            id: webBanner
            objectName: "bannerWeb"
            anchors.fill: parent
            visible: status === PictureItem.Ready
            source: bannerItem.form === "web" ? bannerItem.picture : ""
        }
    }

    // The 90-point avatar: a data URL decoded (else "photo"), a web picture with a spinner
    // until it comes, or the gray symbol.
    component ProfileAvatar: Item {
        id: avatarItem

        property string picture
        readonly property string form: PictureStrings.form(picture)

        DataUrlImage {
            anchors.fill: parent
            visible: avatarItem.form === "data"
            source: visible ? avatarItem.picture : ""
            circular: true
        }

        LoadingPhaseContent {
            anchors.fill: parent
            visible: avatarItem.form === "web"
            address: visible ? avatarItem.picture : ""
            circular: true
        }

        FramedSymbol {
            anchors.fill: parent
            visible: avatarItem.form === "none"
            symbol: "person.circle.fill"
            color: Colors.gray
        }
    }

    // The three actions share one shape: symbol and bold text, full width, on a rounded fill.
    component ActionButton: AbstractButton {
        id: action

        property string symbol
        property color fill
        property real fillOpacity: 1
        property color ink
        // A request under way: only a white spinner.
        property bool busy: false

        topPadding: 12
        bottomPadding: 12
        leftPadding: 8
        rightPadding: 8
        implicitHeight: implicitContentHeight + topPadding + bottomPadding

        contentItem: Item {
            implicitWidth: action.labelWidth
            implicitHeight: Typography.body.pixelSize + 6
        }

        readonly property real labelWidth: actionLabel.implicitWidth

        Row {
            id: actionLabel
            x: action.leftPadding + Math.max(0, (action.availableWidth - width) / 2)
            y: action.topPadding + (action.availableHeight - height) / 2
            width: Math.min(implicitWidth, action.availableWidth)
            spacing: 6
            visible: !action.busy

            Symbol {
                id: icon
                anchors.verticalCenter: parent.verticalCenter
                name: action.symbol
                size: Typography.body.pixelSize + 2
                color: action.ink
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, action.availableWidth - icon.width - 6)
                height: Typography.body.pixelSize + 6
                text: action.text
                textFormat: Text.PlainText
                font.pixelSize: Typography.body.pixelSize
                font.bold: true
                // A long label in a narrow window shrinks before it is cut.
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: Typography.footnote.pixelSize
                verticalAlignment: Text.AlignVCenter
                color: action.ink
                elide: Text.ElideRight
            }
        }

        BusyIndicator {
            objectName: "requestSpinner"
            x: action.leftPadding + (action.availableWidth - width) / 2
            y: action.topPadding + (action.availableHeight - height) / 2
            height: action.availableHeight + 4
            width: height
            visible: action.busy
            running: visible
            palette.dark: "white"
        }

        background: Rectangle {
            radius: 10
            color: action.fill
            opacity: action.fillOpacity * (action.down ? 0.7 : 1)
        }
    }

    // A mutual group's icon: people on an indigo-to-purple disc.
    component GroupIcon: Item {
        implicitWidth: 40
        implicitHeight: 40

        Shape {
            anchors.fill: parent
            ShapePath {
                strokeWidth: -1
                fillGradient: LinearGradient {
                    x1: 0
                    y1: 0
                    x2: 40
                    y2: 40
                    GradientStop {
                        position: 0
                        color: Colors.indigo
                    }
                    GradientStop {
                        position: 1
                        color: Colors.purple
                    }
                }
                PathAngleArc {
                    centerX: 20
                    centerY: 20
                    radiusX: 20
                    radiusY: 20
                    startAngle: 0
                    sweepAngle: 360
                }
            }
        }

        Symbol {
            anchors.centerIn: parent
            name: "person.3.fill"
            size: 22
            color: "white"
        }
    }
}
