list(APPEND QUORVINA_CXX identity/AuthViewModel.h identity/AuthViewModel.cpp)
list(APPEND QUORVINA_QML identity/LoginView.qml identity/GoogleSignInButton.qml)
