# The Windows CLAP and VST3 plugins under Wine, in our own hosts built with
# MinGW (a console program: no display or sound server), against the
# renderer. Needs the Windows tree and the Wine prefix of the end-to-end tests.
if(wine_skip_reason OR NOT TARGET vornadel_clap_host_test OR NOT TARGET vornadel_vst3_host_test)
  return()
endif()
find_program(VORNADEL_MINGW_CXX NAMES x86_64-w64-mingw32-g++)
if(NOT VORNADEL_MINGW_CXX)
  return()
endif()

set(wine_host ${CMAKE_CURRENT_BINARY_DIR}/plugin_host/wine_host.exe)
set(wine_host_sources ${CMAKE_CURRENT_SOURCE_DIR}/plugin_host/wine_host.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/plugin_host/library.h ${CMAKE_CURRENT_SOURCE_DIR}/clap/clap_host.h
    ${CMAKE_CURRENT_SOURCE_DIR}/vst3/vst3_host.h ${CMAKE_SOURCE_DIR}/plugin/clap_preset_abi.h)
add_custom_command(OUTPUT ${wine_host}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/plugin_host
                   COMMAND ${VORNADEL_MINGW_CXX} -std=c++20 -O1 -Wall -Wextra -Werror -static -I${CMAKE_SOURCE_DIR}
                           -isystem ${clap_include} -isystem ${vst3_include}
                           ${CMAKE_CURRENT_SOURCE_DIR}/plugin_host/wine_host.cpp -o ${wine_host}
                   DEPENDS ${wine_host_sources}
                   COMMENT "Cross-compiling the plugin hosts for Wine")
add_custom_target(vornadel_wine_plugin_host ALL DEPENDS ${wine_host})

add_executable(vornadel_plugin_wine_test ${CMAKE_CURRENT_SOURCE_DIR}/plugin_host/wine_test.cpp)
target_link_libraries(vornadel_plugin_wine_test PRIVATE vornadel_core GTest::gtest GTest::gtest_main)
target_compile_definitions(vornadel_plugin_wine_test PRIVATE
  VORNADEL_WINDOWS_CLAP="${VORNADEL_WINDOWS_DIR}/clap/vornadel.clap"
  VORNADEL_WINDOWS_VST3="${VORNADEL_WINDOWS_DIR}/vst3/vornadel.vst3/Contents/x86_64-win/vornadel.vst3"
  VORNADEL_WINE_HOST="${wine_host}" VORNADEL_WINE_PREFIX="${e2e_work}/wineprefix"
  VORNADEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VORNADEL_PLUGIN_WORK="${CMAKE_CURRENT_BINARY_DIR}/lv2"
  VORNADEL_RENDER="$<TARGET_FILE:vornadel-render>")
add_dependencies(vornadel_plugin_wine_test vornadel_wine_plugin_host vornadel-render)
gtest_discover_tests(vornadel_plugin_wine_test TEST_PREFIX e2e.wine.plugin. DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS e2e TIMEOUT 600 FIXTURES_REQUIRED wine_prefix RESOURCE_LOCK wine)
