import QtQuick
import QtQuick.Controls
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The bar a page of a NavigationStack places at its own top: a 44 px row with the leading
// control, an inline title in the middle and the trailing items (the bar's children, or
// `trailing`), and with `largeTitle` the title left-aligned and large below that row. The
// leading control comes from the page's place in its stack: a back button on a pushed page,
// "Close" on a sheet's root page, nothing on the root of a tab. The bar draws no fill of its
// own: its texts take the colours of the page's background, and `transparent` (for a page whose
// picture runs under the bar) also drops the hairline and sets the leading control on a
// backdrop of the page's background, so it stays readable over any picture.
Item {
    id: root

    // The page this bar heads: the item pushed onto the stack.
    property Item page
    property string title
    property bool largeTitle: false
    property bool transparent: false
    property string titleObjectName: "navigationTitle"
    property Component trailing
    default property alias trailingItems: trailingRow.data

    readonly property NavigationStack stack: page ? page.StackView.view as NavigationStack : null
    readonly property bool isRoot: !stack || page.StackView.index <= 0
    readonly property bool showsBack: !isRoot
    readonly property bool showsClose: isRoot && !!stack && stack.inSheet

    implicitHeight: 44 + (largeTitle ? largeTitleText.implicitHeight + 8 : 0)

    Item {
        id: barRow
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
        }
        height: 44

        AbstractButton {
            id: backButton
            objectName: "navigationBack"
            visible: root.showsBack
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            onClicked: root.stack.pop()
            background: Rectangle {
                anchors.centerIn: parent
                width: 32
                height: 32
                radius: 16
                visible: root.transparent
                color: Colors.systemBackground
                opacity: 0.8
            }
            contentItem: Symbol {
                name: "chevron.left"
                size: 28
                color: Colors.blue
                opacity: backButton.down ? 0.3 : 1
            }
        }

        TextButton {
            id: closeButton
            objectName: "navigationClose"
            visible: root.showsClose
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Close")
            onClicked: root.stack.closeRequested()
            background: Rectangle {
                anchors.centerIn: parent
                width: parent.width
                height: 32
                radius: 16
                visible: root.transparent
                color: Colors.systemBackground
                opacity: 0.8
            }
        }

        Text {
            objectName: root.largeTitle ? "" : root.titleObjectName
            anchors.centerIn: parent
            visible: !root.largeTitle
            width: Math.min(implicitWidth,
                parent.width - 2 * Math.max(leadingWidth.width, trailingRow.width + 8) - 16)
            text: root.largeTitle ? "" : root.title
            textFormat: Text.PlainText
            font: Typography.headline
            color: Colors.label
            elide: Text.ElideRight
        }

        // The wider of the two leading controls, to keep the centred title clear of both ends.
        Item {
            id: leadingWidth
            width: root.showsBack ? backButton.width + 4
                 : root.showsClose ? closeButton.width + 8
                 : 0
        }

        Row {
            id: trailingRow
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Loader {
                active: root.trailing !== null
                sourceComponent: root.trailing
            }
        }
    }

    Text {
        id: largeTitleText
        objectName: root.largeTitle ? root.titleObjectName : ""
        visible: root.largeTitle
        anchors {
            left: parent.left
            right: parent.right
            top: barRow.bottom
            leftMargin: 16
            rightMargin: 16
        }
        text: root.largeTitle ? root.title : ""
        textFormat: Text.PlainText
        font.pixelSize: Typography.largeTitle.pixelSize
        font.bold: true
        color: Colors.label
        elide: Text.ElideRight
    }

    Rectangle {
        objectName: "navigationHairline"
        visible: !root.transparent && !root.largeTitle
        anchors {
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        height: 1
        color: Colors.separator
    }
}
