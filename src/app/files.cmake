list(APPEND QUORVINA_QML app/MainContent.qml)
list(APPEND QUORVINA_CXX app/Application.h app/Application.cpp
  app/ApplicationIdentity.h app/ApplicationIdentity.cpp app/Launch.h
  app/Translations.h app/Translations.cpp
  app/AppServices.h app/AppServices.cpp)
# The window's routing and main screen; opened links and the single instance; presence and the
# static pages.
include(app/shell.cmake)
include(app/links.cmake)
include(app/pages.cmake)
