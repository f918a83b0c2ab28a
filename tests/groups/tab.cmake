# The Groups tab's controller against a real server on loopback with three signed-in users.
quorvina_add_test(tst_groupslist SOURCES tst_groupslist.cpp LIBS quorvina_app_test_support
  LABELS groups)
set_tests_properties(tst_groupslist PROPERTIES ENVIRONMENT
  "${QUORVINA_TEST_ENV};DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quorvina-test-bus")

# The Groups tab's screen in one user's application on a real server that others use too.
quorvina_add_test(tst_groupsscreens SOURCES tst_groupsscreens.cpp LIBS quorvina_app_test_support
  LABELS groups)
set_tests_properties(tst_groupsscreens PROPERTIES ENVIRONMENT
  "${QUORVINA_TEST_ENV};DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quorvina-test-bus")

# The group chat screen, as each of three real members of one group sees it.
quorvina_add_test(tst_groupchatview SOURCES tst_groupchatview.cpp LIBS quorvina_app_test_support
  LABELS groups)
set_tests_properties(tst_groupchatview PROPERTIES ENVIRONMENT
  "${QUORVINA_TEST_ENV};DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quorvina-test-bus")
