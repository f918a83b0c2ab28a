# Presence against the real server (embedded, and over loopback where the connection has to drop
# and come back), and the licence and contact pages.
quorvina_add_test(tst_presencemanager SOURCES tst_presencemanager.cpp
  LIBS quorvina_app_test_support LABELS app)
set_tests_properties(tst_presencemanager PROPERTIES ENVIRONMENT
  "${QUORVINA_TEST_ENV};DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quorvina-test-bus")

quorvina_add_test(tst_copyright SOURCES tst_copyright.cpp LABELS app)

# The second application process of the presence tests, killed by them.
qt_add_executable(presence_manager_helper presence_manager_helper.cpp)
target_link_libraries(presence_manager_helper PRIVATE quorvina_app_test_support
  quorvina_coreplugin quorvina_test_support Qt6::Test quorvina_warnings)
target_compile_definitions(tst_presencemanager PRIVATE
  QUORVINA_PRESENCE_MANAGER_HELPER="$<TARGET_FILE:presence_manager_helper>")
add_dependencies(tst_presencemanager presence_manager_helper)
