import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// A row of the role list: the role's name and, for the built-in ids, "Default". A tap asks for
// the editor; a drag towards the leading edge uncovers "Delete" (the platform's swipe to delete,
// drawn here as SwipeDelegate's swiped-in items are never freed in Qt 6.4), and a right click
// or the Delete key while the row has the focus delete as well. Both leave through signals.
Item {
    id: row

    required property var modelData
    required property int index
    readonly property string roleId: row.modelData ? row.modelData.id : ""
    readonly property string name: row.modelData ? row.modelData.name : ""
    readonly property bool builtIn: row.roleId === "Moderator" || row.roleId === "Member"
    // 0 closed, down to -deleteAction.width when "Delete" shows.
    property real offset: 0
    readonly property bool swipeOpen: offset <= -deleteAction.width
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
            color: face.down || face.activeFocus ? Colors.systemGray5 : "transparent"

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
