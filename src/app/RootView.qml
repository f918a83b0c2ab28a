import QtQuick
import Quorvina

// The window's content: one of the loading, sign-in, onboarding and main screens, each built
// afresh whenever it is shown.
Item {
    id: root
    objectName: "rootView"

    readonly property RootViewModel viewModel: vm

    property int shownScreen: RootViewModel.Loading

    RootViewModel {
        id: vm
    }

    // The screens load by address, each when first shown: the first frame waits for the
    // loading screen alone, not for every screen the window could show.
    Loader {
        id: screenLoader
        anchors.fill: parent
        source: {
            switch (vm.screen) {
            case RootViewModel.SignIn:
                return "LoginView.qml";
            case RootViewModel.Onboarding:
                return "OnboardingView.qml";
            case RootViewModel.Main:
                return "MainTabView.qml";
            default:
                return "LoadingView.qml";
            }
        }
        onLoaded: {
            if (root.shownScreen === RootViewModel.Onboarding && vm.screen === RootViewModel.Main)
                fadeIn.restart();
            root.shownScreen = vm.screen;
        }
    }

    // Each screen's own signal; the others have none of them.
    Connections {
        target: screenLoader.item
        ignoreUnknownSignals: true

        function onSignedIn() {
            vm.signedIn();
        }
        function onCompleted() {
            vm.completeOnboarding();
        }
        function onLogout() {
            vm.logout();
        }
    }

    // The main screen takes over from a finished onboarding with a short fade.
    NumberAnimation {
        id: fadeIn
        target: screenLoader.item
        property: "opacity"
        from: 0
        to: 1
        duration: 350
    }
}
