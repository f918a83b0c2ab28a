# Groups: role resolution, the Groups tab's list and joins, and the group chat's view model.
list(APPEND QUORVINA_CXX
  groups/GroupRoles.h groups/GroupRoles.cpp
  groups/GroupsListController.h groups/GroupsListController.cpp
  groups/GroupChatViewModel.h groups/GroupChatViewModel.cpp
  groups/GroupSettingsViewModel.h groups/GroupSettingsViewModel.cpp)
# The Groups tab and the group chat screen.
list(APPEND QUORVINA_QML
  groups/GroupRowList.qml groups/GroupScannerPage.qml groups/GroupsListView.qml
  groups/GroupMessageList.qml groups/GroupMessageBubble.qml groups/GroupChatView.qml)
