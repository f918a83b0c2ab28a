# The shared inline Markdown renderer and its Text item.
list(APPEND QUORVINA_CXX ui/InlineMarkdown.h ui/InlineMarkdown.cpp)
list(APPEND QUORVINA_QML ui/MarkdownText.qml)
