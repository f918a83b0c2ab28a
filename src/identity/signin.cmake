list(APPEND QUORVINA_QML identity/LoginView.qml)
