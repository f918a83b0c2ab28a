import QtQuick
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The dashboard's list: its rows and header reach the controller through it, as the linter of
// Qt 6.4 does not see the screen's ids inside a delegate.
ListView {
    property AdminDashboardController controller

    boundsBehavior: Flickable.StopAtBounds
}
