# Groups: role resolution, the Groups tab's list and joins, and the group chat's view model.
list(APPEND QUORVINA_CXX
  groups/GroupRoles.h groups/GroupRoles.cpp
  groups/GroupsListController.h groups/GroupsListController.cpp
  groups/GroupChatViewModel.h groups/GroupChatViewModel.cpp)
