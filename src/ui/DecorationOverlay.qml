import QtQuick
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The overlay of an avatar decoration, to centre on the avatar: the ring in the decoration's
// colour, dashed or solid, over its glow, and for "crown" the badge beneath the ring. The
// sizes come from `metrics` (Decorations.chatAvatarMetrics, or a view's own map of the same
// keys); colours and layer order are the same for every view. The item is framed at the
// ring's diameter; the glow and the badge reach beyond it.
Item {
    id: root

    property var metrics: ({})

    readonly property string decoration: metrics.decoration ?? "none"
    readonly property bool drawn: decoration !== "none" && (metrics.ringDiameter ?? 0) > 0

    readonly property color ringColor: {
        switch (decoration) {
        case "cyberpunk": return Colors.pink
        case "neon": return Colors.cyan
        case "crown": return Colors.yellow
        case "matrix": return Colors.green
        default: return Colors.red
        }
    }
    readonly property color glowColor: {
        switch (decoration) {
        case "neon": return Colors.cyan
        case "matrix": return Colors.green
        default: return Colors.orange
        }
    }

    visible: drawn
    implicitWidth: drawn ? metrics.ringDiameter : 0
    implicitHeight: implicitWidth
    width: implicitWidth
    height: implicitHeight

    Symbol {
        objectName: "crownBadge"
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -(root.metrics.badgeOffset ?? 0)
        visible: root.decoration === "crown"
        name: "crown.fill"
        color: Colors.yellow
        size: root.metrics.badgeFontSize ?? 0
    }

    DecorationRing {
        objectName: "decorationRing"
        anchors.centerIn: parent
        width: implicitWidth
        height: implicitHeight
        diameter: root.drawn ? root.metrics.ringDiameter : 0
        lineWidth: root.metrics.lineWidth ?? 0
        dashPattern: root.metrics.dashPattern ?? []
        color: root.ringColor
        glowRadius: root.metrics.glowRadius ?? 0
        glowColor: root.glowColor
    }
}
