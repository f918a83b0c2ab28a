# The private chat screen and its bubble.
quorvina_add_test(tst_privatemessagebubble SOURCES tst_privatemessagebubble.cpp LABELS chat)
quorvina_add_test(tst_privatechatview SOURCES tst_privatechatview.cpp
  LIBS quorvina_app_test_support quorvina_loopback_http LABELS chat)
# No session bus: the secure store keeps the AI key in memory.
set_tests_properties(tst_privatechatview PROPERTIES ENVIRONMENT
  "${QUORVINA_TEST_ENV};DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quorvina-test-bus")
