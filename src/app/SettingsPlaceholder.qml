import QtQuick
import QtQuick.Controls.Basic
import Quorvina

// Stands in for the Settings tab until it lands: only its log-out.
TabPlaceholder {
    id: root

    signal logout

    title: qsTr("Settings")

    SessionLogOut {
        id: session
    }

    Button {
        objectName: "logOutButton"
        anchors.centerIn: parent
        text: qsTr("Log Out")
        flat: true
        palette.buttonText: Colors.red
        font: Typography.body
        onClicked: {
            DeviceSettings.hasSyncedCloudSettings = false;
            session.signOut();
            root.logout();
        }
    }
}
