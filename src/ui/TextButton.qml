import QtQuick
import QtQuick.Controls
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// A borderless button whose label is drawn in its tint, as the platform draws text buttons
// (red for a destructive one); it dims while pressed. Basic's flat Button would paint the label
// in the palette's window text instead.
AbstractButton {
    id: control

    property color tint: Colors.blue

    font: Typography.body
    padding: 8
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(44, implicitContentHeight + topPadding + bottomPadding)

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.tint
        opacity: !control.enabled ? 0.4 : control.down ? 0.3 : 1
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Item {}
}
