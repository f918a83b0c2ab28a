import QtQuick
import QtQuick.Controls
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// A modal sheet over the window: it rises from the bottom to most of the window's height,
// rounded at the top, over a dimmed window, and holds a navigation stack of its own whose root
// page shows "Close". Escape or a tap on the dimmed part closes it, standing in for the
// downward drag. show() opens it on a root page (a Component or a file's URL) with its
// properties; the pages go when the sheet has closed, so their view models release what they
// hold.
Popup {
    id: root

    readonly property NavigationStack stack: sheetStack

    function show(page: var, properties: var) {
        sheetStack.clear(StackView.Immediate);
        sheetStack.push(page, properties ?? {}, StackView.Immediate);
        root.open();
    }

    // The background theme's own fill, so the strip above the pages matches them.
    readonly property string themeFill: AppTheme.background(DeviceSettings.appTheme)

    parent: Overlay.overlay
    width: parent ? parent.width : 0
    height: parent ? Math.round(parent.height * 0.94) : 0
    y: parent ? parent.height - height : 0
    modal: true
    dim: true
    // Escape reaches a popup only with the focus, which the button that opened it holds.
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 0
    topPadding: 14

    Colors.scheme: AppTheme.scheme(DeviceSettings.appTheme)

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.3)
    }

    enter: Transition {
        NumberAnimation {
            property: "y"
            from: root.parent ? root.parent.height : 0
            to: root.parent ? root.parent.height - root.height : 0
            duration: 250
            easing.type: Easing.OutCubic
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "y"
            to: root.parent ? root.parent.height : 0
            duration: 200
            easing.type: Easing.InCubic
        }
    }

    background: Rectangle {
        radius: 12
        color: root.themeFill === "dark" ? "black"
             : root.themeFill === "light" ? "white"
             : Colors.systemBackground

        // Rounded at the top only: the sheet stands on the window's lower edge.
        Rectangle {
            anchors {
                left: parent.left
                right: parent.right
                bottom: parent.bottom
            }
            height: 12
            color: parent.color
        }

        // The grabber the platform draws on a sheet.
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 5
            width: 36
            height: 5
            radius: 2.5
            color: Colors.gray
            opacity: 0.5
        }
    }

    // A child rather than the contentItem, which is deferred and so cannot hold ids.
    NavigationStack {
        id: sheetStack
        objectName: "sheetStack"
        anchors.fill: parent
        inSheet: true
        clip: true
        onCloseRequested: root.close()
    }

    onClosed: sheetStack.clear(StackView.Immediate)
}
