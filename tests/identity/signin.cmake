quorvina_add_test(tst_signin SOURCES tst_signin.cpp LIBS quorvina_app_test_support LABELS identity)
# The secure store runs in memory: a session bus that leads nowhere.
set_tests_properties(tst_signin PROPERTIES ENVIRONMENT
  "${QUORVINA_TEST_ENV};DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quorvina-test-bus")
