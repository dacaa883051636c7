# End-to-end tests: the native program on a pseudo terminal and the Windows
# program under Wine, both playing into a private sound server (see
# tests/e2e/run_e2e.py). Screenshots and monitor recordings are kept in
# <build>/e2e/artifacts.
if(NOT DEFINED VORNADEL_WINDOWS_DIR)
  set(VORNADEL_WINDOWS_DIR "" CACHE PATH "Build folder of the Windows cross-build (holds vornadel.exe)")
endif()

find_program(VORNADEL_E2E_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VORNADEL_E2E_PYTHON)
  find_program(VORNADEL_E2E_PYTHON NAMES python3)
endif()
set(e2e_driver ${CMAKE_SOURCE_DIR}/tests/e2e/run_e2e.py)
set(e2e_work ${CMAKE_BINARY_DIR}/e2e)
set(e2e_common --work ${e2e_work} --artifacts ${e2e_work}/artifacts)
set(E2E_SKIPPED 77)

foreach(case enter close signal startsignal esc nosound)
  add_test(NAME e2e.linux.${case}
           COMMAND ${VORNADEL_E2E_PYTHON} ${e2e_driver} linux-${case} ${e2e_common} --exe $<TARGET_FILE:vornadel>)
  set_tests_properties(e2e.linux.${case} PROPERTIES LABELS e2e TIMEOUT 120 SKIP_RETURN_CODE ${E2E_SKIPPED})
endforeach()

# The song, bit for bit: what the program plays into the sink equals the
# offline renderer's PCM of the same song for at least 10 seconds.
set(e2e_render "")
if(TARGET vornadel-render)
  set(e2e_render --render $<TARGET_FILE:vornadel-render>)
  add_test(NAME e2e.linux.song
           COMMAND ${VORNADEL_E2E_PYTHON} ${e2e_driver} linux-song ${e2e_common} --exe $<TARGET_FILE:vornadel>
                   ${e2e_render})
  # Alone: the build's other tests would take the processor from the
  # stream, and a starved stream puts silence into the recording.
  set_tests_properties(e2e.linux.song PROPERTIES LABELS e2e TIMEOUT 200 RUN_SERIAL TRUE
                       SKIP_RETURN_CODE ${E2E_SKIPPED})
else()
  message(STATUS "End-to-end song checks skipped: the offline renderer is not built")
endif()

# The stand-in device against the sound server: a known sequence must come
# out of the null sink's monitor unchanged.
add_executable(vornadel_device_check ${CMAKE_SOURCE_DIR}/tests/e2e/device_check.cpp)
target_link_libraries(vornadel_device_check PRIVATE vornadel_core)
add_test(NAME e2e.linux.device
         COMMAND ${VORNADEL_E2E_PYTHON} ${e2e_driver} linux-device ${e2e_common}
                 --exe $<TARGET_FILE:vornadel_device_check>)
set_tests_properties(e2e.linux.device PROPERTIES LABELS e2e TIMEOUT 120 SKIP_RETURN_CODE ${E2E_SKIPPED})

# The Windows side needs the cross-built program and our small window probe.
find_program(VORNADEL_MINGW_CC NAMES x86_64-w64-mingw32-gcc)
find_program(VORNADEL_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump)
set(wine_skip_reason "")
if(NOT VORNADEL_WINDOWS_DIR)
  set(wine_skip_reason "VORNADEL_WINDOWS_DIR is empty: configure with -DVORNADEL_WINDOWS_DIR=<Windows build folder>")
elseif(NOT VORNADEL_MINGW_CC OR NOT VORNADEL_MINGW_OBJDUMP)
  set(wine_skip_reason "x86_64-w64-mingw32-gcc/objdump not found")
endif()

if(wine_skip_reason)
  message(STATUS "Wine end-to-end tests skipped: ${wine_skip_reason}")
  add_test(NAME e2e.wine COMMAND ${CMAKE_COMMAND} -E echo "Wine end-to-end tests skipped: ${wine_skip_reason}")
  set_tests_properties(e2e.wine PROPERTIES LABELS e2e PASS_REGULAR_EXPRESSION "skipped")
  # Shown as skipped, not passed.
  set_tests_properties(e2e.wine PROPERTIES SKIP_REGULAR_EXPRESSION "skipped")
  return()
endif()

set(probe ${e2e_work}/dialog_probe.exe)
add_custom_command(OUTPUT ${probe}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${e2e_work}
                   COMMAND ${VORNADEL_MINGW_CC} -O1 -Wall -Wextra -Werror -static
                           ${CMAKE_SOURCE_DIR}/tests/e2e/dialog_probe.c -o ${probe}
                   DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/dialog_probe.c
                   COMMENT "Cross-compiling the dialog probe")
add_custom_target(vornadel_dialog_probe ALL DEPENDS ${probe})

set(windows_exe ${VORNADEL_WINDOWS_DIR}/vornadel.exe)
add_test(NAME e2e.windows.imports
         COMMAND ${VORNADEL_E2E_PYTHON} ${e2e_driver} windows-imports ${e2e_common} --exe ${windows_exe}
                 --objdump ${VORNADEL_MINGW_OBJDUMP})
set_tests_properties(e2e.windows.imports PROPERTIES LABELS e2e TIMEOUT 60)

set(wine_args ${e2e_common} --prefix ${e2e_work}/wineprefix --probe ${probe} --exe ${windows_exe})
add_test(NAME e2e.wine.prefix COMMAND ${VORNADEL_E2E_PYTHON} ${e2e_driver} wine-prefix ${wine_args})
set_tests_properties(e2e.wine.prefix PROPERTIES LABELS e2e TIMEOUT 600 FIXTURES_SETUP wine_prefix
                     RESOURCE_LOCK wine SKIP_RETURN_CODE ${E2E_SKIPPED})
set(wine_cases enter close esc nosound)
if(e2e_render)
  list(APPEND wine_cases song)
endif()
foreach(case ${wine_cases})
  add_test(NAME e2e.wine.${case} COMMAND ${VORNADEL_E2E_PYTHON} ${e2e_driver} wine-${case} ${wine_args} ${e2e_render})
  set_tests_properties(e2e.wine.${case} PROPERTIES LABELS e2e TIMEOUT 240 FIXTURES_REQUIRED wine_prefix
                       RESOURCE_LOCK wine SKIP_RETURN_CODE ${E2E_SKIPPED})
endforeach()
if(e2e_render)
  set_tests_properties(e2e.wine.song PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
endif()
