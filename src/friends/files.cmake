# Friends and profiles: the Direct Messages tab's lists and writes, and the profile model.
list(APPEND QUORVINA_CXX
  friends/RowDiff.h
  friends/UserListModel.h friends/UserListModel.cpp
  friends/GroupListModel.h friends/GroupListModel.cpp
  friends/FriendshipStatus.h friends/FriendshipStatus.cpp
  friends/DirectMessagesController.h friends/DirectMessagesController.cpp
  friends/UserProfileViewModel.h friends/UserProfileViewModel.cpp)
# The Direct Messages tab and the profile screen.
list(APPEND QUORVINA_QML
  friends/AvatarThumbnail.qml friends/FriendRowList.qml friends/DirectMessagesView.qml friends/UserProfileView.qml)
# The add-friend screen's search and requests.
list(APPEND QUORVINA_CXX friends/SearchFriendsViewModel.h friends/SearchFriendsViewModel.cpp)
list(APPEND QUORVINA_QML friends/SearchFriendsView.qml)
