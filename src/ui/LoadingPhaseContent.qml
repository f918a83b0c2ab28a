import QtQuick
import QtQuick.Controls
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// loadingPhaseContent: what an asynchronous load of a web picture shows. The picture, scaled
// to fill, once it has arrived; until then, and for good when the address is unusable or the
// load fails, a spinner.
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

    BusyIndicator {
        objectName: "spinner"
        anchors.centerIn: parent
        width: Math.min(28, root.width)
        height: width
        visible: picture.status !== PictureItem.Ready
        running: visible
    }
}
