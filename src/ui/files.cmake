# The shared inline Markdown renderer and its Text item; the language catalogue and installer.
list(APPEND QUORVINA_CXX
  ui/InlineMarkdown.h ui/InlineMarkdown.cpp
  app/Translations.h app/Translations.cpp)
list(APPEND QUORVINA_QML ui/MarkdownText.qml)
# Qt 6.4's type registration includes each QML_ELEMENT header by its bare file name. The target
# does not exist yet, and DEFER would expand the folder late, so EVAL fixes it now.
cmake_language(EVAL CODE "cmake_language(DEFER CALL target_include_directories quorvina_core \
PRIVATE [[${CMAKE_CURRENT_LIST_DIR}]] [[${CMAKE_CURRENT_LIST_DIR}/../app]])")
