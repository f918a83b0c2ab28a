# Groups: role resolution, the Groups tab's list and joins, and the group chat's view model.
list(APPEND QUORVINA_CXX
  groups/GroupRoles.h groups/GroupRoles.cpp
  groups/GroupsListController.h groups/GroupsListController.cpp
  groups/GroupChatViewModel.h groups/GroupChatViewModel.cpp
  groups/GroupSettingsViewModel.h groups/GroupSettingsViewModel.cpp)
# The Groups tab with its code scanner, and the group chat screen.
list(APPEND QUORVINA_QML
  groups/GroupRowList.qml groups/QRScannerView.qml groups/GroupsListView.qml
  groups/GroupMessageList.qml groups/GroupMessageBubble.qml groups/GroupChatView.qml)
# The group settings screen, its icon, and the role list and editor.
list(APPEND QUORVINA_QML
  groups/GroupFormSection.qml groups/GroupFormRow.qml groups/GroupIconBase64View.qml
  groups/GroupMemberList.qml groups/GroupRoleMenuEntry.qml groups/RoleListRow.qml
  groups/GroupSettingsView.qml groups/RoleListView.qml groups/RoleEditView.qml)
