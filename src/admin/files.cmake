# Administration: the developer mode's user-management dashboard.
list(APPEND QUORVINA_QML admin/AdminDashboardView.qml)
