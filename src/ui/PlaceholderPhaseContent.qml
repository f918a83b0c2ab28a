import QtQuick
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// placeholderPhaseContent: what an asynchronous load of a web picture shows. The picture,
// scaled to fill, once it has arrived; until then, and for good when the address is unusable
// or the load fails, gray at opacity 0.3 filling the box.
Item {
    id: root

    property string address
    property bool circular: false

    PictureItem {
        id: picture
        objectName: "picture"
        anchors.fill: parent
        visible: status === PictureItem.Ready
        circular: root.circular
        source: PictureStrings.form(root.address) === "web" ? root.address : ""
    }

    Rectangle {
        objectName: "placeholder"
        anchors.fill: parent
        visible: picture.status !== PictureItem.Ready
        radius: root.circular ? Math.min(width, height) / 2 : 0
        color: Colors.gray
        opacity: 0.3
    }
}
