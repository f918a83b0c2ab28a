# Opened links: the app state, the invite-link router and both handlers, the single instance.
list(APPEND QUORVINA_CXX app/AppState.h app/AppState.cpp
  app/InviteLinks.h app/InviteLinks.cpp
  app/MainScreenInvites.h app/MainScreenInvites.cpp
  app/SingleInstance.h app/SingleInstance.cpp)
list(APPEND QUORVINA_QML app/NotificationAlert.qml app/GroupInvitationAlert.qml)
