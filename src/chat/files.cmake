# The private chat: chat ids and the summary rules (shared with the group chat), the message
# list model and the view model of one conversation.
list(APPEND QUORVINA_CXX
  chat/ChatRules.h chat/ChatRules.cpp
  chat/MessageListModel.h chat/MessageListModel.cpp
  chat/PrivateChatViewModel.h chat/PrivateChatViewModel.cpp)
include(chat/screen.cmake)
