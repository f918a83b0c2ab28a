import QtQuick
import Quorvina

// The onboarding with entries made, for screenshots.
OnboardingView {
    property string chosenDecoration: "none"
    property string typedUsername
    property url photo

    Component.onCompleted: {
        viewModel.decoration = chosenDecoration
        viewModel.username = typedUsername
        if (photo.toString() !== "")
            viewModel.loadAvatar(photo)
    }
}
