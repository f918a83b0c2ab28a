list(APPEND QUORVINA_QML identity/OnboardingView.qml)
list(APPEND QUORVINA_CXX identity/OnboardingViewModel.h identity/OnboardingViewModel.cpp)
list(APPEND QUORVINA_QML identity/OnboardingIdentityPage.qml identity/OnboardingStylePage.qml
  identity/OnboardingAvatar.qml identity/OnboardingButton.qml)
