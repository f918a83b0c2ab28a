# Symbols, typography, system colours and fonts: the primitives every screen uses.
list(APPEND QUORVINA_CXX
  platform/SymbolCatalog.h platform/SymbolCatalog.cpp
  platform/Colors.h platform/Colors.cpp
  platform/Fonts.h platform/Fonts.cpp)
list(APPEND QUORVINA_QML platform/Symbol.qml)
list(APPEND QUORVINA_QML_SINGLETONS platform/Typography.qml)
list(APPEND QUORVINA_RESOURCES ${PROJECT_SOURCE_DIR}/resources/fonts/MaterialIcons-Regular.ttf
  ${PROJECT_SOURCE_DIR}/resources/fonts/materialdesignicons-webfont.ttf)
