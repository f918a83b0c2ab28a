# Opened links through both handlers against the embedded server, and the single instance with a
# second process. The secure store runs in memory (a session bus that leads nowhere).
set(QUORVINA_LINKS_TEST_ENV
  "${QUORVINA_TEST_ENV};DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quorvina-test-bus")

quorvina_add_test(tst_invitelinks SOURCES tst_invitelinks.cpp LIBS quorvina_app_test_support
  LABELS app)
set_tests_properties(tst_invitelinks PROPERTIES ENVIRONMENT "${QUORVINA_LINKS_TEST_ENV}")

# The second launch: forwards its arguments to the running instance, exit 0 when taken.
qt_add_executable(singleinstance_helper singleinstance_helper.cpp)
target_link_libraries(singleinstance_helper PRIVATE quorvina_core quorvina_warnings)
quorvina_add_test(tst_singleinstance SOURCES tst_singleinstance.cpp
  LIBS quorvina_app_test_support LABELS app)
set_tests_properties(tst_singleinstance PROPERTIES ENVIRONMENT "${QUORVINA_LINKS_TEST_ENV}")
target_compile_definitions(tst_singleinstance PRIVATE
  QUORVINA_SINGLEINSTANCE_HELPER="$<TARGET_FILE:singleinstance_helper>")
add_dependencies(tst_singleinstance singleinstance_helper)
