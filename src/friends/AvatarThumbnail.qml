import QtQuick
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The 45-point round avatar of the Direct Messages rows, by the picture string's form: a data
// URL decoded (the "photo" symbol in the label colour when it does not decode), a web address
// loaded with the gray placeholder, anything else the gray "person.circle.fill".
Item {
    id: root

    property string url

    readonly property string form: PictureStrings.form(url)

    implicitWidth: 45
    implicitHeight: 45

    DataUrlImage {
        objectName: "thumbnailData"
        anchors.fill: parent
        visible: root.form === "data"
        source: visible ? root.url : ""
        circular: true
    }

    PlaceholderPhaseContent {
        objectName: "thumbnailWeb"
        anchors.fill: parent
        visible: root.form === "web"
        address: visible ? root.url : ""
        circular: true
    }

    FramedSymbol {
        objectName: "thumbnailNone"
        anchors.fill: parent
        visible: root.form === "none"
        symbol: "person.circle.fill"
        color: Colors.gray
    }
}
