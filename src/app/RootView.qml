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

    Loader {
        id: screenLoader
        anchors.fill: parent
        sourceComponent: {
            switch (vm.screen) {
            case RootViewModel.SignIn:
                return signInScreen;
            case RootViewModel.Onboarding:
                return onboardingScreen;
            case RootViewModel.Main:
                return mainScreen;
            default:
                return loadingScreen;
            }
        }
        // Wired here: qmllint does not follow `vm` into handlers inside the components.
        onLoaded: {
            switch (vm.screen) {
            case RootViewModel.SignIn:
                (item as LoginView).signedIn.connect(vm.signedIn);
                break;
            case RootViewModel.Onboarding:
                (item as OnboardingView).completed.connect(vm.completeOnboarding);
                break;
            case RootViewModel.Main:
                (item as MainTabView).logout.connect(vm.logout);
                break;
            }
            if (root.shownScreen === RootViewModel.Onboarding && vm.screen === RootViewModel.Main)
                fadeIn.restart();
            root.shownScreen = vm.screen;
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

    Component {
        id: loadingScreen
        LoadingView {}
    }

    Component {
        id: signInScreen
        LoginView {}
    }

    Component {
        id: onboardingScreen
        OnboardingView {}
    }

    Component {
        id: mainScreen
        MainTabView {}
    }
}
