# Symbols, typography, system colours and fonts: the primitives every screen uses.
list(APPEND QUORVINA_CXX
  platform/SymbolCatalog.h platform/SymbolCatalog.cpp
  platform/ColorScheme.h platform/ColorScheme.cpp
  platform/Fonts.h platform/Fonts.cpp)
list(APPEND QUORVINA_QML platform/Symbol.qml)
list(APPEND QUORVINA_QML_SINGLETONS platform/Typography.qml platform/Colors.qml)
list(APPEND QUORVINA_RESOURCES ${PROJECT_SOURCE_DIR}/resources/fonts/MaterialIcons-Regular.ttf)
# Qt 6.4's type registration includes each QML_ELEMENT header by its bare file name. The core
# target does not exist yet; EVAL fixes this folder's path now, as DEFER would expand it late.
cmake_language(EVAL CODE
  "cmake_language(DEFER CALL target_include_directories quorvina_core PRIVATE [[${CMAKE_CURRENT_LIST_DIR}]])")
