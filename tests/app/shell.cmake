# Routing, the window's language switch and the main tab shell, against the embedded server.
set(QUORVINA_SHELL_TEST_ENV
  "${QUORVINA_TEST_ENV};DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quorvina-test-bus")
foreach(test tst_rootview tst_mainshell)
  quorvina_add_test(${test} SOURCES ${test}.cpp LIBS quorvina_app_test_support LABELS app)
  set_tests_properties(${test} PROPERTIES ENVIRONMENT "${QUORVINA_SHELL_TEST_ENV}")
endforeach()
