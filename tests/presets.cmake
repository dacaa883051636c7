# The preset compiler's tests, and the check that the carried preset table is
# what music/presets/ compiles to.
if(TARGET vornadel-presetc)
  file(GLOB presetc_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/presetc/*.cpp)
  add_executable(vornadel_presetc_tests ${presetc_test_sources})
  target_link_libraries(vornadel_presetc_tests PRIVATE vornadel_presetc_lib GTest::gtest GTest::gtest_main)
  target_compile_definitions(vornadel_presetc_tests PRIVATE
    VORNADEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VORNADEL_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  gtest_discover_tests(vornadel_presetc_tests DISCOVERY_TIMEOUT 60)

  # Regenerate into the build tree with the same relative paths, then compare.
  add_test(NAME presets_regenerate
    COMMAND vornadel-presetc --source ${CMAKE_CURRENT_BINARY_DIR}/preset_data.cpp ${VORNADEL_PRESET_FILES}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  add_test(NAME presets_carried_table_is_current
    COMMAND ${CMAKE_COMMAND} -E compare_files ${CMAKE_SOURCE_DIR}/data/preset_data.cpp
            ${CMAKE_CURRENT_BINARY_DIR}/preset_data.cpp)
  set_tests_properties(presets_regenerate PROPERTIES FIXTURES_SETUP preset_source)
  set_tests_properties(presets_carried_table_is_current PROPERTIES FIXTURES_REQUIRED preset_source)
endif()
