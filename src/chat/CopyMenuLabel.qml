import QtQuick
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// A message's "Copy" entry; what it copies is the owner's (ChatMessageActions.copyMessageText).
ChatMenuItem {
    text: qsTr("Copy")
    symbol: "doc.on.doc"
}
