# Presence against the real server (embedded, and over loopback where the connection has to drop
# and come back), and the licence and contact pages.
quorvina_add_test(tst_presencemanager SOURCES tst_presencemanager.cpp
  LIBS quorvina_app_test_support LABELS app)
set_tests_properties(tst_presencemanager PROPERTIES ENVIRONMENT
  "${QUORVINA_TEST_ENV};DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quorvina-test-bus")

quorvina_add_test(tst_copyright SOURCES tst_copyright.cpp LABELS app)
