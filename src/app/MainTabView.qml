import QtQuick
import QtQuick.Layouts
import Quorvina

// The main screen: three tabs over the background theme, opening on "Direct Messages" each
// time it is built.
AppThemeModifier {
    id: root
    objectName: "mainTabView"

    signal logout

    // 0 Direct Messages, 1 Groups, 2 Settings.
    property alias currentIndex: tabBar.currentIndex

    StackLayout {
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
            bottom: tabBar.top
        }
        currentIndex: tabBar.currentIndex

        DirectMessagesView {}

        GroupsListView {}

        SettingsView {
            onLogout: root.logout()
        }
    }

    MainTabBar {
        id: tabBar
        anchors {
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
    }

    // Group invite links opened while this screen exists come here, and ask before joining.
    MainScreenInvites {
        id: invites
    }

    GroupInvitationAlert {
        invites: invites
    }
}
