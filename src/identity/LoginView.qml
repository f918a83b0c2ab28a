import QtQuick
import QtQuick.Layouts
import Quorvina

// The sign-in screen: shown while nobody is signed in. signedIn tells the root view that
// the session and the user's document are in place.
Item {
    id: root

    signal signedIn

    readonly property alias viewModel: model

    AuthViewModel {
        id: model
        onFinished: success => {
            if (success)
                root.signedIn();
        }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 30

        Symbol {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 100
            Layout.preferredHeight: 100
            name: "message.fill"
            size: 100
            color: Colors.blue
        }

        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            text: qsTr("Welcome to Quorvina")
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Colors.label
            font.pixelSize: Typography.largeTitle.pixelSize
            font.bold: true
        }

        GoogleSignInButton {
            objectName: "googleSignInButton"
            Layout.fillWidth: true
            Layout.preferredHeight: 50
            Layout.leftMargin: 40
            Layout.rightMargin: 40
            onClicked: model.signInWithGoogle()
        }

        // The message is a localisation key: shown as it is unless a translation holds it.
        MarkdownText {
            objectName: "signInError"
            visible: model.errorMessage !== ""
            Layout.fillWidth: true
            Layout.margins: 16
            markdown: qsTr(model.errorMessage)
            color: Colors.red
            font.pixelSize: Typography.caption.pixelSize
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
