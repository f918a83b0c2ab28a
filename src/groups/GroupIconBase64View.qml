import QtQuick
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// A group icon from its picture string: both data-URL prefixes removed wherever they stand, the
// rest decoded as strict base64 (any character outside the alphabet fails), scaled to fill the
// caller's frame. Anything that does not decode shows "person.3.fill" stretched to the frame.
// The caller gives the frame and the circular clip.
Item {
    id: root
    objectName: "groupIconBase64View"

    required property string base64String
    property bool circular: false
    readonly property bool decoded: picture.status === PictureItem.Ready

    PictureItem {
        id: picture
        objectName: "groupIconPicture"
        anchors.fill: parent
        visible: root.decoded
        circular: root.circular
        source: PictureStrings.form(root.base64String) === "data" ? root.base64String : ""
    }

    FramedSymbol {
        objectName: "groupIconFallback"
        anchors.fill: parent
        visible: picture.status === PictureItem.Error || picture.status === PictureItem.Null
        symbol: "person.3.fill"
    }
}
