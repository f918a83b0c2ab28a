import QtQuick
import Quorvina

// Every decoration around each kind of avatar, at one size, on the system background.
Rectangle {
    id: root

    property real avatarSize: 36
    property string dataAvatar
    property string webAvatar
    readonly property var decorations: ["none", "cyberpunk", "neon", "crown", "matrix", "fire", "Crown"]
    readonly property var avatars: [undefined, dataAvatar, "data:image/jpeg;base64,bm90IGFuIGltYWdl", webAvatar]

    color: Colors.systemBackground
    width: grid.width + 32
    height: grid.height + 32

    Grid {
        id: grid
        x: 16
        y: 16
        columns: root.avatars.length
        spacing: 8

        Repeater {
            model: root.decorations.length * root.avatars.length

            Item {
                id: cell
                required property int index
                width: root.avatarSize + 32
                height: root.avatarSize + 40

                ChatAvatarView {
                    anchors.centerIn: parent
                    anchors.verticalCenterOffset: 4
                    size: root.avatarSize
                    decoration: root.decorations[Math.floor(cell.index / root.avatars.length)]
                    avatarURL: root.avatars[cell.index % root.avatars.length]
                }
            }
        }
    }
}
