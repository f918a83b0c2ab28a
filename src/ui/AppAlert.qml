import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// An alert as the platform draws one: a rounded panel in the middle of the window over a dimmed
// screen, a centred bold title and message, and its actions as text buttons under a hairline,
// side by side when there are two. The cancel action (or a lone one) is bold; a destructive one
// red. The alert belongs to the window, so it takes the window's (the desktop's) light or dark,
// whatever lies behind it. `message` is plain text; a screen that needs another kind of text
// puts its own item inside instead.
//
// Bind `shown` to the flag that asks for the alert and clear the flag on `dismissed`: the alert
// follows the flag both ways, which a binding on `visible` would not after the first open().
Popup {
    id: root

    property string title
    property string message
    property list<AlertAction> actions
    default property alias body: bodyColumn.data
    property bool shown: false

    // Closed by an action, Escape, or `shown` turning false.
    signal dismissed

    onShownChanged: shown ? open() : close()
    onClosed: dismissed()
    Component.onCompleted: if (shown) open()

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(270, (parent ? parent.width : 270) - 40)
    modal: true
    closePolicy: Popup.CloseOnEscape
    padding: 0

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.2)
    }

    enter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: 150
        }
        NumberAnimation {
            property: "scale"
            from: 1.15
            to: 1
            duration: 150
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "opacity"
            to: 0
            duration: 150
        }
    }

    background: Rectangle {
        radius: 14
        color: Colors.dark ? Colors.systemGray5 : Colors.secondarySystemBackground
    }

    // A child rather than the contentItem, which is deferred and so cannot hold ids.
    ColumnLayout {
        width: root.availableWidth
        spacing: 0

        ColumnLayout {
            id: bodyColumn
            Layout.fillWidth: true
            Layout.topMargin: 19
            Layout.bottomMargin: 19
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 4

            Text {
                objectName: "alertTitle"
                Layout.fillWidth: true
                visible: root.title !== ""
                text: root.title
                textFormat: Text.PlainText
                font: Typography.headline
                color: Colors.label
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            Text {
                objectName: "alertMessage"
                Layout.fillWidth: true
                visible: root.message !== ""
                text: root.message
                textFormat: Text.PlainText
                font: Typography.footnote
                color: Colors.label
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Colors.separator
        }

        GridLayout {
            Layout.fillWidth: true
            columns: root.actions.length === 2 ? 3 : 1
            rowSpacing: 0
            columnSpacing: 0

            Repeater {
                model: root.actions

                // The linter of Qt 6.4 does not see this file's ids inside the delegate: what it
                // needs of the alert comes in through onItemAdded.
                delegate: TextButton {
                    id: button
                    required property AlertAction modelData
                    required property int index
                    property bool sideBySide: false
                    property bool lone: false

                    signal chosen(AlertAction action)

                    objectName: button.modelData.objectName
                    // Side by side, the hairline between them sits left of the second.
                    Layout.column: button.sideBySide ? button.index * 2 : 0
                    Layout.row: button.sideBySide ? 0 : button.index
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: button.modelData.text
                    tint: button.modelData.role === AlertAction.Destructive ? Colors.red : Colors.blue
                    font: Qt.font({
                        pixelSize: Typography.body.pixelSize,
                        weight: button.modelData.role === AlertAction.Cancel || button.lone
                            ? Font.DemiBold : Font.Normal
                    })
                    onClicked: button.chosen(button.modelData)

                    // The hairline above each further row.
                    Rectangle {
                        visible: !button.sideBySide && button.index > 0
                        anchors {
                            left: parent.left
                            right: parent.right
                            top: parent.top
                        }
                        height: 1
                        color: Colors.separator
                    }
                }

                onItemAdded: (index, item) => {
                    const button = item as TextButton;
                    button.sideBySide = root.actions.length === 2;
                    button.lone = root.actions.length === 1;
                    button.chosen.connect(action => {
                        root.close();
                        action.triggered();
                    });
                }
            }

            Rectangle {
                visible: root.actions.length === 2
                Layout.column: 1
                Layout.row: 0
                Layout.fillHeight: true
                implicitWidth: 1
                color: Colors.separator
            }
        }
    }
}
