# Golden sounds: one tiny render per synthesizer feature (golden/features.txt),
# each compared with its recorded digest; a mismatch leaves the actual and the
# expected WAV in the build folder. `golden/run_golden.py --update` records
# deliberate changes.
if(NOT TARGET vornadel-render OR NOT TARGET vornadel-presetc OR NOT TARGET vornadel-songc)
  return()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(golden_work ${CMAKE_CURRENT_BINARY_DIR}/golden)
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/golden/features.txt golden_lines REGEX "^[a-z0-9_]+:")
foreach(line ${golden_lines})
  string(REGEX MATCH "^[a-z0-9_]+" feature "${line}")
  if(feature STREQUAL "base")
    continue()
  endif()
  add_test(NAME golden.${feature}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/golden/run_golden.py
      --tools $<TARGET_FILE_DIR:vornadel-render> --work ${golden_work}/${feature} ${feature})
  set_tests_properties(golden.${feature} PROPERTIES LABELS golden)
endforeach()
