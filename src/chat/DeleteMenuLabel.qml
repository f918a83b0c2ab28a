import QtQuick
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// A message's "Delete" entry; it asks for no confirmation.
ChatMenuItem {
    text: qsTr("Delete")
    symbol: "trash"
    destructive: true
}
