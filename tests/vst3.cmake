# The VST3 plugin in our own host: the song bit for bit against the renderer.
if(NOT TARGET vornadel_vst3 OR NOT TARGET vornadel-render)
  return()
endif()
add_executable(vornadel_vst3_host_test ${CMAKE_CURRENT_SOURCE_DIR}/vst3/host_test.cpp)
target_include_directories(vornadel_vst3_host_test SYSTEM PRIVATE ${vst3_include})
target_link_libraries(vornadel_vst3_host_test PRIVATE vornadel_lv2_ports vornadel_core ${CMAKE_DL_LIBS}
                      GTest::gtest GTest::gtest_main)
target_compile_definitions(vornadel_vst3_host_test PRIVATE
  VORNADEL_VST3_PLUGIN="$<TARGET_FILE:vornadel_vst3>" VORNADEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  VORNADEL_PLUGIN_WORK="${CMAKE_CURRENT_BINARY_DIR}/lv2" VORNADEL_RENDER="$<TARGET_FILE:vornadel-render>")
add_dependencies(vornadel_vst3_host_test vornadel_vst3 vornadel-render)
gtest_discover_tests(vornadel_vst3_host_test TEST_PREFIX vst3. DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900 LABELS vst3)
