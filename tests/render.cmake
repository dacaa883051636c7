# The offline renderer: its tests, and the regression digest of the first
# 20 seconds of the carried song (tests/render_digest.txt).
if(NOT TARGET vornadel-render)
  return()
endif()

set(render_work ${CMAKE_CURRENT_BINARY_DIR}/render)
file(MAKE_DIRECTORY ${render_work})
add_executable(vornadel_render_tests ${CMAKE_CURRENT_SOURCE_DIR}/render/render_test.cpp)
target_link_libraries(vornadel_render_tests PRIVATE vornadel_render_program GTest::gtest GTest::gtest_main)
target_compile_definitions(vornadel_render_tests PRIVATE
  VORNADEL_RENDER="$<TARGET_FILE:vornadel-render>" VORNADEL_RENDER_WORK="${render_work}")
add_dependencies(vornadel_render_tests vornadel-render)
# The renderer runs the Player's thread beside its own: its tests join the
# ThreadSanitizer run (label "threads").
gtest_discover_tests(vornadel_render_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS threads)
add_dependencies(vornadel_threads vornadel_render_tests)

add_test(NAME render_digest
  COMMAND ${CMAKE_COMMAND}
    -DRENDER=$<TARGET_FILE:vornadel-render>
    -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/render_digest.txt
    -P ${CMAKE_CURRENT_SOURCE_DIR}/render/digest.cmake)

# The same song from the clang build of the renderer (scripts/test.sh builds
# it in build/clang): one whole pass, bit for bit.
if(VORNADEL_CLANG_DIR)
  add_test(NAME render_digest_clang
    COMMAND ${CMAKE_COMMAND}
      -DRENDER=$<TARGET_FILE:vornadel-render>
      -DOTHER=${VORNADEL_CLANG_DIR}/vornadel-render
      -P ${CMAKE_CURRENT_SOURCE_DIR}/render/compare_builds.cmake)
  set_tests_properties(render_digest_clang PROPERTIES TIMEOUT 600)
endif()

# The mix report (tools/mix_report.py) on a short render, and its passes and
# figures against the renderer's. It renders through the library's Python
# binding and needs Debian's python3 with numpy, scipy and matplotlib
# (scripts/setup.sh installs them).
find_program(VORNADEL_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(VORNADEL_SYSTEM_PYTHON AND TARGET vornadel_shared)
  add_test(NAME mix_report
    COMMAND ${CMAKE_COMMAND}
      -DPYTHON=${VORNADEL_SYSTEM_PYTHON}
      -DSCRIPT=${PROJECT_SOURCE_DIR}/tools/mix_report.py
      -DTOOLS=$<TARGET_FILE_DIR:vornadel-render>
      -DLIBRARY=$<TARGET_FILE:vornadel_shared>
      -DOUT=${render_work}/mix_report
      -P ${CMAKE_CURRENT_SOURCE_DIR}/render/mix_report.cmake)
  add_test(NAME mix_report_passes
    COMMAND ${VORNADEL_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/render/mix_report_test.py ${PROJECT_SOURCE_DIR}
      $<TARGET_FILE:vornadel_shared> $<TARGET_FILE_DIR:vornadel-render>)
  set_tests_properties(mix_report mix_report_passes PROPERTIES TIMEOUT 600)
endif()
