import QtQuick
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// A data-URL picture string, scaled to fill whatever box its parent gives it (aspect ratio
// kept), decoded by the one data-URL rule. A string that does not decode, or is no data URL,
// shows the fallback symbol (by default the gray "person.circle.fill") stretched to the box.
// `circular` stands in for the caller's circular clip.
Item {
    id: root

    required property string base64String
    property bool circular: false
    property string fallbackSymbol: "person.circle.fill"
    property color fallbackColor: Colors.gray

    readonly property bool decoded: picture.status === PictureItem.Ready

    PictureItem {
        id: picture
        objectName: "picture"
        anchors.fill: parent
        visible: status === PictureItem.Ready
        circular: root.circular
        source: PictureStrings.form(root.base64String) === "data" ? root.base64String : ""
    }

    FramedSymbol {
        objectName: "placeholder"
        anchors.fill: parent
        visible: picture.status === PictureItem.Error || picture.status === PictureItem.Null
        symbol: root.fallbackSymbol
        color: root.fallbackColor
    }
}
