import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
// Qt 6.4 shows a module's C++ types to its own QML files only through an explicit import.
import Quorvina

// The first-run profile setup: identity, then style, under a progress bar. `completed` is
// emitted once the profile has been saved.
Item {
    id: root

    // Light, as its own background below is, whatever the desktop or the theme.
    Colors.scheme: Colors.Light

    signal completed

    property int currentStep: 0
    readonly property OnboardingViewModel viewModel: model

    onCurrentStepChanged: {
        if (pager.currentIndex !== currentStep)
            pager.setCurrentIndex(currentStep)
    }

    OnboardingViewModel {
        id: model
        onCompleted: root.completed()
    }

    // Its own colour: the main screen's background theme does not reach here.
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0.85, 0.95, 0.95, 1)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        ProgressBar {
            id: progress
            objectName: "progress"
            Layout.fillWidth: true
            Layout.margins: 16
            from: 0
            to: 2
            value: root.currentStep + 1

            background: Rectangle {
                implicitWidth: 200
                implicitHeight: 4
                radius: 2
                color: Colors.systemGray5
            }
            contentItem: Item {
                implicitHeight: 4

                Rectangle {
                    width: progress.visualPosition * parent.width
                    height: parent.height
                    radius: 2
                    color: Colors.purple
                }
            }
        }

        SwipeView {
            id: pager
            objectName: "pager"
            Layout.fillWidth: true
            Layout.fillHeight: true
            interactive: true
            clip: true
            onCurrentIndexChanged: root.currentStep = currentIndex

            OnboardingIdentityPage {
                objectName: "identityPage"
                viewModel: root.viewModel
                onNext: root.currentStep = 1
            }

            OnboardingStylePage {
                objectName: "stylePage"
                viewModel: root.viewModel
                onBack: root.currentStep = 0
            }
        }
    }
}
