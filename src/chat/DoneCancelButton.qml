import QtQuick
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The "Done" button of a chat's summary alert: the cancel role, nothing of its own to do.
AlertAction {
    text: qsTr("Done")
    role: AlertAction.Cancel
}
