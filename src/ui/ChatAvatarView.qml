import QtQuick
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// One user's avatar as a circle `size` points wide, with the ring of the user's decoration
// around it. `avatarURL` and `decoration` are the user's `avatar` and `userDecoration`; either
// may be absent (undefined) while the user's document has not been read. The view is as large
// as its largest layer; the crown badge and the glows reach beyond that.
Item {
    id: root

    property var avatarURL
    property var decoration
    property real size: 36

    readonly property string picture: typeof avatarURL === "string" ? avatarURL : ""
    readonly property string pictureForm: PictureStrings.form(picture)
    readonly property var metrics: Decorations.chatAvatarMetrics(
        typeof decoration === "string" ? decoration : "", size)

    implicitWidth: Math.max(size, metrics.ringDiameter)
    implicitHeight: implicitWidth

    Base64ImageView {
        objectName: "dataAvatar"
        anchors.centerIn: parent
        width: root.size
        height: root.size
        visible: root.pictureForm === "data"
        base64String: visible ? root.picture : ""
        circular: true
    }

    PlaceholderPhaseContent {
        objectName: "webAvatar"
        anchors.centerIn: parent
        width: root.size
        height: root.size
        visible: root.pictureForm === "web"
        address: visible ? root.picture : ""
        circular: true
    }

    FramedSymbol {
        objectName: "noAvatar"
        anchors.centerIn: parent
        width: root.size
        height: root.size
        visible: root.pictureForm === "none"
        symbol: "person.circle.fill"
        color: Colors.gray
    }

    DecorationOverlay {
        objectName: "decorationOverlay"
        anchors.centerIn: parent
        metrics: root.metrics
    }
}
