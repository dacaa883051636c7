# The LV2 plugin: a host on lilv (ports, the song bit for bit against the
# renderer, 48000 Hz, the pad worker), and lv2info's view of the bundle.
if(NOT TARGET vornadel_lv2 OR NOT TARGET vornadel-render)
  return()
endif()

set(lv2_work ${CMAKE_CURRENT_BINARY_DIR}/lv2)
file(MAKE_DIRECTORY ${lv2_work})
add_executable(vornadel_lv2_host_test ${CMAKE_CURRENT_SOURCE_DIR}/lv2/host_test.cpp)
target_link_libraries(vornadel_lv2_host_test PRIVATE vornadel_lv2_ports vornadel_core PkgConfig::LILV
                      GTest::gtest GTest::gtest_main)
target_compile_definitions(vornadel_lv2_host_test PRIVATE
  VORNADEL_LV2_BUNDLE="${VORNADEL_LV2_DIR}" VORNADEL_LV2_PRESETS="${VORNADEL_LV2_PRESETS_DIR}"
  VORNADEL_PLUGIN_WORK="${lv2_work}" VORNADEL_RENDER="$<TARGET_FILE:vornadel-render>"
  VORNADEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(vornadel_lv2_host_test vornadel_lv2_bundle vornadel_lv2_presets vornadel-render)
gtest_discover_tests(vornadel_lv2_host_test TEST_PREFIX lv2. DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900 LABELS lv2)

add_executable(vornadel_lv2_presets_test ${CMAKE_CURRENT_SOURCE_DIR}/lv2/presets_test.cpp)
target_link_libraries(vornadel_lv2_presets_test PRIVATE vornadel_presetc_lv2 GTest::gtest GTest::gtest_main)
target_compile_definitions(vornadel_lv2_presets_test PRIVATE
  VORNADEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VORNADEL_LV2_PRESETS="${VORNADEL_LV2_PRESETS_DIR}"
  VORNADEL_LV2_WORK="${lv2_work}")
add_dependencies(vornadel_lv2_presets_test vornadel_lv2_presets)
gtest_discover_tests(vornadel_lv2_presets_test TEST_PREFIX lv2. DISCOVERY_TIMEOUT 60 PROPERTIES LABELS lv2)

find_program(VORNADEL_LV2INFO lv2info)
if(VORNADEL_LV2INFO)
  add_test(NAME lv2.lv2info
    COMMAND ${CMAKE_COMMAND} -DLV2INFO=${VORNADEL_LV2INFO} -DLV2_PATH=${CMAKE_BINARY_DIR}/lv2
            -DURI=urn:vornadel:instrument -P ${CMAKE_CURRENT_SOURCE_DIR}/lv2/lv2info.cmake)
  set_tests_properties(lv2.lv2info PROPERTIES LABELS lv2 TIMEOUT 60)
endif()

# A real host, headless: jalv on a JACK server with the dummy backend.
add_test(NAME lv2.jalv_jack
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/lv2/jalv_smoke.sh ${CMAKE_BINARY_DIR}/lv2 ${lv2_work}/jalv)
set_tests_properties(lv2.jalv_jack PROPERTIES LABELS lv2 TIMEOUT 120 SKIP_RETURN_CODE 77 RESOURCE_LOCK jack)

# The Windows bundle, when the Windows tree is given.
find_program(VORNADEL_LV2_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump)
if(VORNADEL_WINDOWS_DIR AND VORNADEL_LV2_MINGW_OBJDUMP)
  add_test(NAME lv2.windows.imports
    COMMAND ${CMAKE_COMMAND} -DWINDOWS_DIR=${VORNADEL_WINDOWS_DIR} -DOBJDUMP=${VORNADEL_LV2_MINGW_OBJDUMP}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/lv2/windows_bundle.cmake)
  set_tests_properties(lv2.windows.imports PROPERTIES LABELS lv2 TIMEOUT 60)
endif()

# The plugin's life with real threads, loaded without lilv: its two cases
# mean most in the sanitizer builds (leaks at exit, races), so the test
# carries their labels too and joins the ThreadSanitizer build's target.
add_executable(vornadel_lv2_instance_test ${CMAKE_CURRENT_SOURCE_DIR}/lv2/instance_test.cpp)
target_include_directories(vornadel_lv2_instance_test SYSTEM PRIVATE ${lv2_include})
target_link_libraries(vornadel_lv2_instance_test PRIVATE vornadel_lv2_ports vornadel_core ${CMAKE_DL_LIBS}
                      GTest::gtest GTest::gtest_main)
target_compile_definitions(vornadel_lv2_instance_test PRIVATE VORNADEL_LV2_BUNDLE="${VORNADEL_LV2_DIR}")
add_dependencies(vornadel_lv2_instance_test vornadel_lv2_bundle)
add_dependencies(vornadel_threads vornadel_lv2_instance_test)
add_test(NAME lv2.instance COMMAND vornadel_lv2_instance_test)
set_tests_properties(lv2.instance PROPERTIES LABELS "lv2;unit;threads" TIMEOUT 600)
