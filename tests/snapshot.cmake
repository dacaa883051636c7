# Snapshots of the Instruments (seek and edits): restoring and rendering on
# gives bit for bit the uninterrupted render, on one and two threads. About
# 30 s of processor time: too long for the ThreadSanitizer run.
if(NOT TARGET vornadel_render_lib)
  return()
endif()

add_executable(vornadel_snapshot_tests ${CMAKE_CURRENT_SOURCE_DIR}/snapshot/snapshot_test.cpp)
target_link_libraries(vornadel_snapshot_tests PRIVATE vornadel_render_lib GTest::gtest GTest::gtest_main)
gtest_discover_tests(vornadel_snapshot_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900 LABELS "snapshot")
