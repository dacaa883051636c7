# Determinism: the runtime math gives the same bits on the main thread and on
# a sequencer-like thread, and the Windows build under Wine gives the same
# digests as this build.
if(TARGET detcheck)
  add_test(NAME determinism_threads COMMAND detcheck)
  if(VORNADEL_WINDOWS_DIR)
    add_test(NAME determinism_wine
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/determinism_wine.sh
                     $<TARGET_FILE:detcheck> ${VORNADEL_WINDOWS_DIR}/detcheck.exe)
  endif()
endif()

# Accuracy of the math within one ulp over a million arguments per range.
if(TARGET math_accuracy)
  add_test(NAME math_accuracy COMMAND math_accuracy 1000000 1.0)
endif()
