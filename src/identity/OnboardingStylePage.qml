import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The second onboarding page: the avatar decoration on a wheel, previewed on the user's own
// avatar, and the button that saves the whole profile.
Item {
    id: root

    required property OnboardingViewModel viewModel

    signal back

    readonly property var options: [
        { text: qsTr("None"), value: "none" },
        { text: qsTr("Cyberpunk"), value: "cyberpunk" },
        { text: qsTr("Neon Cyan"), value: "neon" },
        { text: qsTr("Crown"), value: "crown" },
        { text: qsTr("Matrix"), value: "matrix" },
        { text: qsTr("Fire"), value: "fire" }
    ]

    // The rings around the 120-point preview; larger than the chat avatars' own.
    function previewMetrics(decoration) {
        switch (decoration) {
        case "cyberpunk":
            return { decoration: decoration, ringDiameter: 140, lineWidth: 3, dashPattern: [10, 5], glowRadius: 0 }
        case "neon":
            return { decoration: decoration, ringDiameter: 135, lineWidth: 3, dashPattern: [], glowRadius: 5 }
        case "crown":
            return { decoration: decoration, ringDiameter: 130, lineWidth: 2, dashPattern: [], glowRadius: 0,
                badgeFontSize: 35, badgeOffset: 75 }
        case "matrix":
            return { decoration: decoration, ringDiameter: 135, lineWidth: 2, dashPattern: [4, 4], glowRadius: 4 }
        case "fire":
            return { decoration: decoration, ringDiameter: 140, lineWidth: 3, dashPattern: [], glowRadius: 6 }
        default:
            return { decoration: "none", ringDiameter: 0 }
        }
    }

    function optionIndex(value) {
        for (let i = 0; i < options.length; ++i) {
            if (options[i].value === value)
                return i
        }
        return 0
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.bottomMargin: 16
        spacing: 20

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Choose Your Style")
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
            text: qsTr("Stand out in group chats.")
            textFormat: Text.PlainText
            font: Typography.body
            color: Colors.gray
        }

        Item {
            Layout.fillWidth: true
            Layout.topMargin: 30
            Layout.bottomMargin: 30
            implicitHeight: 120

            Item {
                objectName: "preview"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 120
                height: 120

                OnboardingAvatar {
                    objectName: "previewAvatar"
                    anchors.fill: parent
                    viewModel: root.viewModel
                    side: 120
                    preview: true
                }

                DecorationOverlay {
                    objectName: "previewDecoration"
                    anchors.centerIn: parent
                    metrics: root.previewMetrics(root.viewModel.decoration)
                }
            }
        }

        Tumbler {
            id: wheel
            objectName: "decorationWheel"
            // A wheel shows no title; it is still the picker's name.
            Accessible.name: qsTr("Decoration")
            Layout.fillWidth: true
            Layout.preferredHeight: 120
            visibleItemCount: 5
            // Starts at "None" with nothing above it; Tumbler wraps a model this long by default.
            wrap: false
            model: root.options
            currentIndex: root.optionIndex(root.viewModel.decoration)
            background: Rectangle {
                // The band the chosen row stops in, as a wheel picker draws it.
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 240)
                height: wheel.availableHeight / wheel.visibleItemCount
                radius: 8
                color: Colors.systemGray5
                opacity: 0.6
            }
            onCurrentIndexChanged: {
                if (currentIndex >= 0 && currentIndex < root.options.length)
                    root.viewModel.decoration = root.options[currentIndex].value
            }

            delegate: Text {
                required property var modelData
                required property int index

                text: modelData.text
                textFormat: Text.PlainText
                font: Typography.title3
                color: Colors.label
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                opacity: 1.0 - Math.abs(Tumbler.displacement) / 2.5
            }
        }

        Item {
            Layout.fillHeight: true
        }

        Text {
            objectName: "errorCaption"
            Layout.fillWidth: true
            Layout.leftMargin: 30
            Layout.rightMargin: 30
            visible: root.viewModel.errorMessage !== ""
            text: root.viewModel.errorMessage
            textFormat: Text.PlainText
            font: Typography.caption
            color: Colors.red
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 30
            Layout.rightMargin: 30
            spacing: 8

            OnboardingButton {
                objectName: "backButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: qsTr("Back")
                fill: Qt.rgba(Colors.gray.r, Colors.gray.g, Colors.gray.b, 0.3)
                textColor: "black"
                onClicked: root.back()
            }

            OnboardingButton {
                objectName: "finishButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: qsTr("Start Chatting!")
                fill: Colors.green
                textColor: "white"
                busy: root.viewModel.isSaving
                enabled: !root.viewModel.isSaving
                onClicked: root.viewModel.saveProfile()
            }
        }
    }
}
