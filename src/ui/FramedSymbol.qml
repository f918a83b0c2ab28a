import QtQuick
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// A system symbol stretched to its frame, as the platform's resizable symbols are drawn. The
// icon font puts each glyph on a 24-unit grid inside a 2-unit margin, so the glyph is drawn
// 24/20 as large for its shape to reach the frame's edges.
Item {
    id: root

    property string symbol
    property color color: Colors.label

    readonly property real side: Math.min(width, height)

    Symbol {
        anchors.centerIn: parent
        name: root.symbol
        color: root.color
        size: root.side * 24 / 20
        transform: Scale {
            origin.x: root.side * 12 / 20
            origin.y: root.side * 12 / 20
            xScale: root.side > 0 ? root.width / root.side : 1
            yScale: root.side > 0 ? root.height / root.side : 1
        }
    }
}
