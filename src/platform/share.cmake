# Sharing a text. Linux has no share sheet: the stand-in puts the text on the clipboard.
list(APPEND QUORVINA_CXX platform/share/SystemShare.h platform/share/SystemShare.cpp)
