# The camera QR scanner through its frame seam, codes made by libqrencode; the invitation QR
# code and its screen.
quorvina_add_test(tst_qrscanner SOURCES tst_qrscanner.cpp LIBS PkgConfig::QRENCODE
  LABELS friends)
quorvina_add_test(tst_qrcodeview SOURCES tst_qrcodeview.cpp LABELS friends)

# The software scene graph draws no video: the preview's screenshots run again on a GPU
# renderer (Mesa's, in software) on a virtual X server.
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_test(NAME tst_qrscanner_preview
    COMMAND ${XVFB_RUN} -a $<TARGET_FILE:tst_qrscanner> screenshots)
  set(preview_env ${QUORVINA_TEST_ENV})
  list(FILTER preview_env EXCLUDE REGEX "^(QT_QPA_PLATFORM|QT_QUICK_BACKEND|ASAN_OPTIONS)=")
  # Mesa's driver leaks from a library it has unloaded by then, which no suppression can name;
  # the offscreen run checks this code's leaks.
  list(APPEND preview_env QT_QPA_PLATFORM=xcb
    "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=1")
  set_tests_properties(tst_qrscanner_preview PROPERTIES ENVIRONMENT "${preview_env}"
    LABELS friends)
endif()
