# The CLAP plugin in our own host: the song bit for bit against the renderer.
if(NOT TARGET vornadel_clap OR NOT TARGET vornadel-render)
  return()
endif()
add_executable(vornadel_clap_host_test ${CMAKE_CURRENT_SOURCE_DIR}/clap/host_test.cpp)
target_include_directories(vornadel_clap_host_test SYSTEM PRIVATE ${clap_include})
target_link_libraries(vornadel_clap_host_test PRIVATE vornadel_lv2_ports vornadel_core ${CMAKE_DL_LIBS}
                      GTest::gtest GTest::gtest_main)
target_compile_definitions(vornadel_clap_host_test PRIVATE
  VORNADEL_CLAP_PLUGIN="$<TARGET_FILE:vornadel_clap>" VORNADEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  VORNADEL_PLUGIN_WORK="${CMAKE_CURRENT_BINARY_DIR}/lv2" VORNADEL_RENDER="$<TARGET_FILE:vornadel-render>")
add_dependencies(vornadel_clap_host_test vornadel_clap vornadel-render)
gtest_discover_tests(vornadel_clap_host_test TEST_PREFIX clap. DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900 LABELS clap)
