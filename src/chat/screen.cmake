# The private chat screen and its bubble, and the message helpers both chat screens share.
list(APPEND QUORVINA_CXX chat/ChatMessageActions.h chat/ChatMessageActions.cpp)
list(APPEND QUORVINA_QML
  chat/ChatMenuItem.qml chat/CopyMenuLabel.qml chat/DeleteMenuLabel.qml chat/DoneCancelButton.qml
  chat/PrivateMessageBubble.qml chat/PrivateMessageList.qml chat/PrivateChatView.qml)
