import QtQuick
import QtQuick.Controls
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// One role of a member's role menu, its name as plain text; a choice leaves through chosen().
MenuItem {
    id: entry

    required property var modelData

    signal chosen(string roleId)

    objectName: "roleMenuEntry"
    text: entry.modelData ? entry.modelData.name : ""
    font: Typography.body
    onTriggered: entry.chosen(entry.modelData ? entry.modelData.id : "")
    contentItem: Text {
        text: entry.text
        textFormat: Text.PlainText
        font: entry.font
        color: Colors.label
        elide: Text.ElideRight
    }
}
