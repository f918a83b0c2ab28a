import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// A segmented picker as the platform draws one: equal segments on a gray track, the chosen one
// on a raised pill. `options` are the segments' texts; `currentIndex` the chosen one, which the
// owner sets when a segment is `activated`.
Control {
    id: root

    property list<string> options
    property int currentIndex: 0

    signal activated(int index)

    implicitWidth: 200
    implicitHeight: 32
    padding: 2

    background: Rectangle {
        radius: 8
        color: Colors.systemGray5
    }

    // A child rather than the contentItem, which is deferred and so cannot hold ids.
    contentItem: Item {}

    Rectangle {
        objectName: "segmentPill"
        x: root.leftPadding + (root.options.length > 0
            ? root.currentIndex * root.availableWidth / root.options.length : 0)
        y: root.topPadding
        width: root.options.length > 0 ? root.availableWidth / root.options.length : 0
        height: root.availableHeight
        radius: 7
        color: Colors.dark ? Colors.gray : Colors.systemBackground
        Behavior on x {
            NumberAnimation {
                duration: 150
            }
        }
    }

    RowLayout {
        x: root.leftPadding
        y: root.topPadding
        width: root.availableWidth
        height: root.availableHeight
        spacing: 0

        Repeater {
            model: root.options

            // The linter of Qt 6.4 does not see this file's ids inside the delegate: what it
            // needs of the picker comes in through onItemAdded.
            delegate: Segment {}

            onItemAdded: (index, item) => {
                const segment = item as AbstractButton;
                segment.clicked.connect(() => root.activated(index));
                segment.checked = Qt.binding(() => root.currentIndex === index);
            }
        }
    }

    component Segment: AbstractButton {
        id: segment

        required property int index
        required property string modelData

        objectName: "segment" + segment.index
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredWidth: 1
        contentItem: Text {
            text: segment.modelData
            textFormat: Text.PlainText
            font.pixelSize: Typography.footnote.pixelSize
            font.weight: segment.checked ? Font.DemiBold : Font.Normal
            color: Colors.label
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Item {}
    }
}
