import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// A profile field of the settings screen: its title above the input, which shows its
// placeholder while empty. `lines` above 1 makes a field that grows from 3 to 6 lines.
ColumnLayout {
    id: root

    property string title
    property string placeholder
    property string text
    property int lines: 1

    signal edited(string text)

    Layout.fillWidth: true
    spacing: 5

    Text {
        text: root.title
        textFormat: Text.PlainText
        font: Qt.font({ pixelSize: Typography.caption.pixelSize, bold: true })
        color: Colors.gray
    }

    TextArea {
        id: input
        objectName: "input"
        Accessible.name: root.title
        Layout.fillWidth: true
        Layout.minimumHeight: root.lines > 1 ? 3 * font.pixelSize * 1.3 + topPadding + bottomPadding : 0
        Layout.maximumHeight: root.lines > 1 ? 6 * font.pixelSize * 1.3 + topPadding + bottomPadding : implicitHeight
        text: root.text
        placeholderText: root.placeholder
        placeholderTextColor: Colors.secondaryLabel
        color: Colors.label
        font: Typography.body
        textFormat: TextEdit.PlainText
        wrapMode: root.lines > 1 ? TextEdit.Wrap : TextEdit.NoWrap
        padding: 12
        background: Rectangle {
            radius: 12
            color: Colors.systemGray6
        }
        // One line: Return adds no line break.
        Keys.onReturnPressed: event => event.accepted = root.lines === 1
        Keys.onEnterPressed: event => event.accepted = root.lines === 1
        onTextChanged: if (text !== root.text) root.edited(text)
    }
}
