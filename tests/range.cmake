# Ranges of the song (vornadel-render --from/--to) and renders on several
# threads; the threaded case carries the label `threads` (the others `range`).
if(NOT TARGET vornadel_render_program)
  return()
endif()

set(range_work ${CMAKE_CURRENT_BINARY_DIR}/range)
file(MAKE_DIRECTORY ${range_work})
add_executable(vornadel_range_tests ${CMAKE_CURRENT_SOURCE_DIR}/range/range_test.cpp)
target_link_libraries(vornadel_range_tests PRIVATE vornadel_render_program GTest::gtest GTest::gtest_main)
target_compile_definitions(vornadel_range_tests PRIVATE VORNADEL_RANGE_WORK="${range_work}"
  VORNADEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
gtest_discover_tests(vornadel_range_tests TEST_FILTER "RangeTest.*" DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 600 LABELS range)
gtest_discover_tests(vornadel_range_tests TEST_FILTER "RangeThreadsTest.*" DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 900 LABELS threads)
# The render on worker threads joins the ThreadSanitizer run.
add_dependencies(vornadel_threads vornadel_range_tests)
