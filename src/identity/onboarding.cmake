list(APPEND QUORVINA_QML identity/OnboardingView.qml)
