import QtQuick
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// A system symbol by name, drawn as its glyph of the bundled icon font. Unknown names draw a
// boxed question mark so that a typo shows on screen (and is logged once); an empty name draws
// nothing. Where names may appear in QML: see SymbolCatalog.h.
Item {
    id: root

    property string name
    property real size: 24
    property color color: Colors.label

    readonly property string glyph: SymbolCatalog.glyph(name)
    readonly property bool fallback: glyph === "" && name !== ""

    implicitWidth: size
    implicitHeight: size

    Text {
        anchors.centerIn: parent
        text: root.fallback ? "?" : root.glyph
        textFormat: Text.PlainText
        color: root.color
        font.family: root.fallback ? "" : SymbolCatalog.fontFamilyOf(root.name)
        font.bold: root.fallback
        font.pixelSize: Math.max(1, Math.round(root.size * (root.fallback ? 0.6 : 1)))
    }

    // The box of the fallback glyph; costs nothing while invisible.
    Rectangle {
        anchors.centerIn: parent
        visible: root.fallback
        width: Math.round(root.size * 0.8)
        height: width
        radius: root.size / 8
        color: "transparent"
        border.color: root.color
        border.width: Math.max(1, Math.round(root.size / 12))
    }
}
