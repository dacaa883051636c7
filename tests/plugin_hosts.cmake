# The CLAP and VST3 plugins, each in our own host: the song bit for bit
# against the renderer. `format` names the plugin's target (vornadel_<format>),
# the host's folder, its include directories and the tests' label.
function(add_plugin_host_test format include_dirs)
  set(plugin vornadel_${format})
  set(host vornadel_${format}_host_test)
  if(NOT TARGET ${plugin} OR NOT TARGET vornadel-render)
    return()
  endif()
  string(TOUPPER ${format} upper)
  add_executable(${host} ${CMAKE_CURRENT_SOURCE_DIR}/${format}/host_test.cpp)
  target_include_directories(${host} SYSTEM PRIVATE ${include_dirs})
  target_link_libraries(${host} PRIVATE vornadel_lv2_ports vornadel_core ${CMAKE_DL_LIBS} GTest::gtest
                        GTest::gtest_main)
  target_compile_definitions(${host} PRIVATE
    VORNADEL_${upper}_PLUGIN="$<TARGET_FILE:${plugin}>" VORNADEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VORNADEL_PLUGIN_WORK="${CMAKE_CURRENT_BINARY_DIR}/lv2" VORNADEL_RENDER="$<TARGET_FILE:vornadel-render>")
  add_dependencies(${host} ${plugin} vornadel-render)
  gtest_discover_tests(${host} TEST_PREFIX ${format}. DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900
                       LABELS ${format})
endfunction()

add_plugin_host_test(clap "${clap_include}")
add_plugin_host_test(vst3 "${vst3_include}")
