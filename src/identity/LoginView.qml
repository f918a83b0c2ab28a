import QtQuick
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

    Column {
        id: stack
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 30

        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 100
            height: 100
            name: "message.fill"
            size: 100
            color: Colors.blue
        }

        Text {
            x: 16
            width: stack.width - 32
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
            x: 40
            width: stack.width - 80
            height: 50
            onClicked: model.signInWithGoogle()
        }

        // The default padding around the text.
        Item {
            visible: model.errorMessage !== ""
            width: stack.width
            height: message.implicitHeight + 32

            // The message is a localisation key: shown as it is unless a translation holds it.
            MarkdownText {
                id: message
                objectName: "signInError"
                x: 16
                y: 16
                width: parent.width - 32
                markdown: qsTr(model.errorMessage)
                color: Colors.red
                font.pixelSize: Typography.caption.pixelSize
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
