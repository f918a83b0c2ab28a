# The window's routing, loading screen and main tab shell.
list(APPEND QUORVINA_CXX app/RootViewModel.h app/RootViewModel.cpp)
list(APPEND QUORVINA_QML app/RootView.qml app/LoadingView.qml app/MainTabView.qml
  app/MainTabBar.qml app/MainTabButton.qml)
