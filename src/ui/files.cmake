# The shared inline Markdown renderer and its Text item.
list(APPEND QUORVINA_CXX ui/InlineMarkdown.h ui/InlineMarkdown.cpp)
list(APPEND QUORVINA_QML ui/MarkdownText.qml)
# The platform-like buttons and alert every screen shares.
list(APPEND QUORVINA_QML ui/TextButton.qml ui/AlertAction.qml ui/AppAlert.qml)
# The navigation stack, its bar, the sheet that holds a stack of its own, the segmented picker.
list(APPEND QUORVINA_QML ui/NavigationStack.qml ui/NavigationBar.qml ui/NavigationSheet.qml
  ui/SegmentedPicker.qml)
# Stored documents' shared views: background theme, colour strings, picture strings and their
# provider, the avatar with its decorations.
list(APPEND QUORVINA_CXX
  ui/ColorHex.h ui/ColorHex.cpp
  ui/AppTheme.h ui/AppTheme.cpp
  ui/PictureString.h ui/PictureString.cpp
  ui/PictureImageProvider.h ui/PictureImageProvider.cpp
  ui/PictureItem.h ui/PictureItem.cpp
  ui/DecorationMetrics.h ui/DecorationMetrics.cpp
  ui/DecorationRing.h ui/DecorationRing.cpp)
list(APPEND QUORVINA_QML
  ui/AppThemeModifier.qml
  ui/FramedSymbol.qml
  ui/Base64ImageView.qml
  ui/PlaceholderPhaseContent.qml
  ui/LoadingPhaseContent.qml
  ui/DecorationOverlay.qml
  ui/ChatAvatarView.qml)
