# The song compiler's tests, and the proof that data/song_data.cpp is what
# music/song.txt compiles to.
if(NOT TARGET vornadel-songc)
  return()
endif()

file(GLOB songc_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/songc/*.cpp)
add_executable(vornadel_songc_tests ${songc_test_sources})
target_link_libraries(vornadel_songc_tests PRIVATE vornadel_songc GTest::gtest GTest::gtest_main)
gtest_discover_tests(vornadel_songc_tests DISCOVERY_TIMEOUT 60)

add_test(NAME song_data_regenerates
  COMMAND ${CMAKE_COMMAND}
    -DSONGC=$<TARGET_FILE:vornadel-songc>
    -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
    -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/song_data_regenerated.cpp
    -P ${CMAKE_CURRENT_SOURCE_DIR}/songc/regenerate.cmake)
