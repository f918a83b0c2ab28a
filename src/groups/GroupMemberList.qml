import QtQuick
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The settings screen's member rows, as tall as its rows (the form scrolls, not the list). Its
// rows read the group through `ListView.view`: the linter of Qt 6.4 does not see the ids of the
// file around a delegate.
ListView {
    required property GroupSettingsViewModel viewModel
    // The signed-in user may change roles.
    property bool canManageRoles: false
    // Counts the group's deliveries, for the rows' labels.
    property int groupRevision: 0

    signal profileRequested(string uid)

    interactive: false
    implicitHeight: contentHeight
    model: viewModel.members
}
