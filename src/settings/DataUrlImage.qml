import QtQuick
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// imageFromDataURL: a data-URL picture string as an image scaled to fill the item's frame (its
// parent clips), decoded by the one data-URL rule. What does not decode, and a string that is
// no data URL, shows the "photo" symbol in the label colour, stretched to the frame.
Item {
    id: root

    property string source
    // Stands in for the caller's circular clip.
    property bool circular: false

    readonly property bool decoded: picture.status === PictureItem.Ready

    PictureItem {
        id: picture
        objectName: "dataPicture"
        anchors.fill: parent
        visible: status === PictureItem.Ready
        circular: root.circular
        source: PictureStrings.form(root.source) === "data" ? root.source : ""
    }

    FramedSymbol {
        objectName: "photoFallback"
        anchors.fill: parent
        visible: picture.status === PictureItem.Error || picture.status === PictureItem.Null
        symbol: "photo"
        color: Colors.label
    }
}
