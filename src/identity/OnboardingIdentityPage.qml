import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The first onboarding page: avatar photo, username, pronouns and a short bio.
Item {
    id: root

    required property OnboardingViewModel viewModel

    signal next

    component Field: TextField {
        Layout.fillWidth: true
        padding: 16
        font: Typography.body
        color: "black"
        placeholderTextColor: Colors.secondaryLabel
        background: Rectangle {
            radius: 10
            color: "white"
        }
    }

    FileDialog {
        id: photoDialog
        objectName: "photoDialog"
        title: qsTr("Choose a Photo")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)")]
        onAccepted: root.viewModel.loadAvatar(selectedFile)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.bottomMargin: 16
        spacing: 20

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Welcome to Quorvina!")
            textFormat: Text.PlainText
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            font: Qt.font({ pixelSize: Typography.largeTitle.pixelSize, bold: true })
            color: Colors.purple
            wrapMode: Text.WordWrap
        }

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("First, let's set up your identity.")
            textFormat: Text.PlainText
            font: Typography.body
            color: Colors.gray
        }

        Item {
            Layout.fillWidth: true
            implicitHeight: 100

            Item {
                objectName: "avatarPicker"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 100
                height: 100

                OnboardingAvatar {
                    objectName: "identityAvatar"
                    anchors.fill: parent
                    viewModel: root.viewModel
                    side: 100
                }

                AbstractButton {
                    objectName: "pickPhotoButton"
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    width: Typography.title.pixelSize + 6
                    height: width
                    onClicked: {
                        // Asked at each tap: a pictures folder made meanwhile is found.
                        photoDialog.currentFolder = root.viewModel.photoFolder();
                        photoDialog.open();
                    }

                    contentItem: Item { }
                    background: Rectangle {
                        radius: width / 2
                        color: Colors.blue

                        Symbol {
                            anchors.centerIn: parent
                            name: "pencil.circle.fill"
                            color: "white"
                            size: Typography.title.pixelSize * 0.7
                        }
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 30
            Layout.rightMargin: 30
            spacing: 15

            Field {
                objectName: "usernameField"
                placeholderText: qsTr("Unique Username")
                text: root.viewModel.username
                onTextEdited: root.viewModel.username = text
            }

            Field {
                objectName: "pronounsField"
                placeholderText: qsTr("Pronouns")
                text: root.viewModel.pronouns
                onTextEdited: root.viewModel.pronouns = text
            }

            Field {
                objectName: "bioField"
                placeholderText: qsTr("Short Bio")
                text: root.viewModel.bio
                onTextEdited: root.viewModel.bio = text
            }
        }

        Item {
            Layout.fillHeight: true
        }

        OnboardingButton {
            objectName: "nextButton"
            Layout.fillWidth: true
            Layout.leftMargin: 30
            Layout.rightMargin: 30
            text: qsTr("Next")
            enabled: root.viewModel.username !== ""
            fill: enabled ? Colors.purple : Colors.gray
            onClicked: root.next()
        }
    }
}
