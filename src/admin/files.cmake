# Administration: the developer mode's user-management dashboard.
list(APPEND QUORVINA_CXX admin/AdminUser.h admin/AdminUser.cpp admin/AdminUserListModel.h
  admin/AdminUserListModel.cpp admin/AdminDashboardController.h
  admin/AdminDashboardController.cpp)
list(APPEND QUORVINA_QML admin/AdminUserList.qml admin/AdminDashboardView.qml)
