import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// A menu picker row: its title, then the chosen option's label; choosing stores the option's
// value through `chosen`. A value that is none of the options shows no label.
RowLayout {
    id: root

    property string title
    // [{ text, value }]: the labels are translated, the values stored as they stand.
    property var options: []
    property string value

    signal chosen(string value)

    Layout.fillWidth: true
    spacing: 8

    function indexOf(value) {
        for (let i = 0; i < options.length; ++i) {
            if (options[i].value === value)
                return i;
        }
        return -1;
    }

    Text {
        Layout.fillWidth: true
        text: root.title
        textFormat: Text.PlainText
        font: Typography.body
        color: Colors.label
        elide: Text.ElideRight
    }

    ComboBox {
        id: box
        objectName: "picker"
        Accessible.name: root.title
        Layout.preferredWidth: Math.max(160, implicitWidth)
        model: root.options
        textRole: "text"
        valueRole: "value"
        currentIndex: root.indexOf(root.value)
        displayText: currentIndex >= 0 ? currentText : ""
        // Text rather than the style's picture, drawn in the screen's own colours.
        indicator: Text {
            x: box.width - width - 10
            y: (box.height - height) / 2
            text: "\u25BE"
            textFormat: Text.PlainText
            font: Typography.body
            color: Colors.secondaryLabel
        }
        onActivated: index => root.chosen(root.options[index].value)
    }
}
