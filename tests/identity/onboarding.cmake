# The onboarding view model against the embedded server, and screenshots of both pages.
quorvina_add_test(tst_onboarding SOURCES tst_onboarding.cpp
  LIBS quorvina_app_test_support LABELS identity)
qt_add_qml_module(tst_onboarding URI OnboardingTest VERSION 1.0 RESOURCE_PREFIX /qt/qml
  QML_FILES OnboardingShot.qml)
# The secure store runs in memory: a session bus that leads nowhere.
set_tests_properties(tst_onboarding PROPERTIES ENVIRONMENT
  "${QUORVINA_TEST_ENV};DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quorvina-test-bus")
