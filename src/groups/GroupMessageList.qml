import QtQuick
import QtQuick.Controls
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The messages of a group conversation, oldest first, in rows built as they come near the
// visible area. Its rows read the conversation through `ListView.view`: the linter of Qt 6.4
// does not see the ids of the file around a delegate.
ListView {
    required property GroupChatViewModel viewModel

    signal avatarTapped(string uid)

    clip: true
    spacing: 12
    topMargin: 16
    bottomMargin: 16
    cacheBuffer: 600
    boundsBehavior: Flickable.StopAtBounds
    model: viewModel.messages
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AsNeeded
    }
}
