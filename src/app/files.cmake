list(APPEND QUORVINA_QML app/Main.qml app/PlaceholderRoot.qml)
list(APPEND QUORVINA_CXX app/Application.h app/Application.cpp
  app/Translations.h app/Translations.cpp
  app/AppServices.h app/AppServices.cpp)
