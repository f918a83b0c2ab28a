import QtQuick
import Quorvina

// Stands in for the Settings tab until it lands: only its log-out.
TabPlaceholder {
    id: root

    signal logout

    title: qsTr("Settings")

    SessionLogOut {
        id: session
        onLoggedOut: root.logout()
    }

    // Destructive, so red.
    TextButton {
        objectName: "logOutButton"
        anchors.centerIn: parent
        text: qsTr("Log Out")
        tint: Colors.red
        onClicked: session.logOut()
    }
}
