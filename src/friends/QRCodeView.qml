import QtQuick
import QtQuick.Controls
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// A group's invite link as a QR code for another member's camera, and the same link to share.
// The link is composed exactly as invite links are written, with nothing escaped; the code is
// made again whenever the link changes. Linux has no share sheet: sharing copies the link to the
// clipboard and says so for a moment.
Item {
    id: root
    objectName: "qrCodeView"

    // The id the link carries: the group's document id, or empty when the group has none.
    property string uid
    // The link type; the group settings screen passes "group".
    property string type

    readonly property string link: "quorvina://invite?type=" + root.type + "&id=" + root.uid
    // The confirmation that the link was copied is showing.
    readonly property bool linkCopied: copiedTimer.running

    function shareLink() {
        SystemShare.shareText(root.link);
        copiedTimer.restart();
    }

    // The page's own background, as a pushed page has, whatever lies beneath.
    Colors.scheme: Colors.Desktop

    Timer {
        id: copiedTimer
        interval: 2000
    }

    Rectangle {
        anchors.fill: parent
        color: Colors.systemBackground
    }

    // The navigation bar, its title inline; a back button where it was pushed.
    NavigationBar {
        id: navigationBar
        objectName: "navigationBar"
        width: parent.width
        page: root
        title: qsTr("邀請碼")
    }

    Flickable {
        id: page
        anchors.top: navigationBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: Math.max(height, stack.implicitHeight + 32)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        // Centred in the page while it fits; the default padding all round.
        Column {
            id: stack
            x: 16
            y: Math.max(16, (page.height - implicitHeight) / 2)
            width: page.width - 32
            spacing: 20

            Text {
                objectName: "qrTitle"
                width: stack.width
                text: qsTr("群組邀請碼")
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Colors.label
                font.pixelSize: Typography.title2.pixelSize
                font.bold: true
            }

            // The code in a 250-point frame, padded on white, rounded, over a soft shadow.
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 250 + 2 * 16
                height: width

                // Black at about a third where the card meets it, fading over 5 points.
                Repeater {
                    model: 5
                    Rectangle {
                        required property int index
                        anchors.fill: parent
                        anchors.margins: -(index + 1)
                        radius: 15 + index + 1
                        color: Qt.rgba(0, 0, 0, 0.035)
                    }
                }

                Rectangle {
                    objectName: "qrCard"
                    anchors.fill: parent
                    radius: 15
                    color: "white"

                    QRCodeImage {
                        objectName: "qrCode"
                        anchors.fill: parent
                        anchors.margins: 16
                        text: root.link
                    }
                }
            }

            Text {
                objectName: "qrCaption"
                width: stack.width
                text: qsTr("掃描 QR Code 或分享以下連結")
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Colors.gray
                font: Typography.body
            }

            AbstractButton {
                id: shareButton
                objectName: "shareButton"
                x: 40
                width: stack.width - 80
                padding: 16
                font.pixelSize: Typography.body.pixelSize
                font.bold: true
                text: qsTr("分享邀請連結")
                onClicked: root.shareLink()

                implicitHeight: shareRow.implicitHeight + topPadding + bottomPadding

                // The label and its symbol, centred; the label elided when the button is narrow.
                Row {
                    id: shareRow
                    anchors.centerIn: parent
                    spacing: 8

                    Symbol {
                        id: shareIcon
                        anchors.verticalCenter: parent.verticalCenter
                        name: "square.and.arrow.up"
                        size: Math.round(shareButton.font.pixelSize * 1.2)
                        color: "white"
                    }

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth,
                            shareButton.availableWidth - shareIcon.width - shareRow.spacing)
                        text: shareButton.text
                        textFormat: Text.PlainText
                        font: shareButton.font
                        color: "white"
                        elide: Text.ElideRight
                    }
                }

                background: Rectangle {
                    radius: 12
                    color: Colors.blue
                    opacity: shareButton.down ? 0.7 : 1
                }
            }
        }
    }

    // The share stand-in's confirmation, over the page for a moment.
    Rectangle {
        objectName: "linkCopiedNotice"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 32
        width: Math.min(copiedText.implicitWidth + 40, parent.width - 32)
        height: copiedText.implicitHeight + 20
        radius: height / 2
        color: Qt.rgba(0.23, 0.23, 0.24, 0.95)
        // Its own dark background: its text takes the dark scheme's colours.
        Colors.scheme: Colors.Dark
        opacity: root.linkCopied ? 1 : 0
        visible: opacity > 0

        Behavior on opacity {
            NumberAnimation {
                duration: 200
            }
        }

        Text {
            id: copiedText
            objectName: "linkCopiedText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 40)
            text: qsTr("已複製連結")
            textFormat: Text.PlainText
            font: Typography.subheadline
            color: Colors.label
            elide: Text.ElideRight
        }
    }
}
