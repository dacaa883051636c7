# The synthesizer as an LV2 instrument plugin: the bundle lv2/vornadel.lv2 in
# the build tree holds the plugin binary and its description, which a small
# generator writes from the parameter table and the preset format's names.
# The plugin links the core library, so it plays the program's own code.
set(VORNADEL_LV2_DIR ${CMAKE_BINARY_DIR}/lv2/vornadel.lv2)

# The cross build is the Windows one; builds for other processors or
# WebAssembly make no plugin.
if(CMAKE_CROSSCOMPILING AND NOT WIN32)
  return()
endif()

if(CMAKE_CROSSCOMPILING)
  # LV2's headers are plain C without platform code; the cross build takes
  # them from the build machine through a folder of their own, so no other
  # header of the build machine is in reach.
  if(NOT EXISTS /usr/include/lv2/core/lv2.h)
    message(STATUS "LV2 plugin skipped: no LV2 headers in /usr/include/lv2 (package lv2-dev)")
    return()
  endif()
  set(lv2_include ${CMAKE_BINARY_DIR}/lv2-include)
  file(MAKE_DIRECTORY ${lv2_include})
  file(CREATE_LINK /usr/include/lv2 ${lv2_include}/lv2 SYMBOLIC)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LV2 REQUIRED lv2)
  pkg_check_modules(SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
  set(lv2_include ${LV2_INCLUDE_DIRS})
endif()

# GCC 12 with AddressSanitizer sees string copies as overlapping (a false
# -Wrestrict) in the preset format and the plugin's ports, which the
# sanitizer build compiles for the plugin and its tests.
if(VORNADEL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(vornadel_preset_format PRIVATE -Wno-restrict)
  add_compile_options(-Wno-restrict)
endif()

# The core and the preset format go into a shared object.
set_target_properties(vornadel_core vornadel_preset_format PROPERTIES POSITION_INDEPENDENT_CODE ON)

add_library(vornadel_lv2_ports STATIC ${CMAKE_SOURCE_DIR}/plugin/ports.cpp)
target_link_libraries(vornadel_lv2_ports PUBLIC vornadel_preset_format)
set_target_properties(vornadel_lv2_ports PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The host-neutral instrument every format wraps.
add_library(vornadel_plugin_core STATIC ${CMAKE_SOURCE_DIR}/plugin/core.cpp ${CMAKE_SOURCE_DIR}/plugin/pad_thread.cpp
            ${CMAKE_SOURCE_DIR}/plugin/resampler.cpp)
target_link_libraries(vornadel_plugin_core PUBLIC vornadel_lv2_ports vornadel_core)
set_target_properties(vornadel_plugin_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
# The formats' factory presets (VST3 programs, CLAP presets) are named after the preset files.
set(plugin_preset_names)
foreach(f ${VORNADEL_PRESET_FILES})
  get_filename_component(name ${f} NAME_WE)
  list(APPEND plugin_preset_names "\"${name}\"")
endforeach()
list(JOIN plugin_preset_names "," plugin_preset_names)
target_compile_definitions(vornadel_plugin_core PRIVATE VORNADEL_PRESET_NAMES=${plugin_preset_names})
if(NOT WIN32)
  target_compile_definitions(vornadel_plugin_core PUBLIC VORNADEL_RESAMPLE)
  target_link_libraries(vornadel_plugin_core PUBLIC PkgConfig::SAMPLERATE)
endif()

add_library(vornadel_lv2 MODULE ${CMAKE_SOURCE_DIR}/plugin/lv2_plugin.cpp)
target_include_directories(vornadel_lv2 SYSTEM PRIVATE ${lv2_include})
target_link_libraries(vornadel_lv2 PRIVATE vornadel_plugin_core)
set_target_properties(vornadel_lv2 PROPERTIES OUTPUT_NAME vornadel PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${VORNADEL_LV2_DIR}
                      CXX_VISIBILITY_PRESET hidden)
if(WIN32)
  # Only system DLLs: the MinGW runtime goes inside. This build has no
  # resampler and plays at 44100 Hz only.
  target_link_options(vornadel_lv2 PRIVATE -static -static-libgcc -static-libstdc++)
  set(lv2_binary vornadel.dll)
else()
  # Only lv2_descriptor leaves the object: the libraries' names stay inside,
  # so they never meet a host's own.
  target_link_options(vornadel_lv2 PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  set(lv2_binary vornadel.so)
endif()

# The description, generated on the build machine. The cross build compiles
# the generator with the build machine's compiler.
set(lv2_ttl ${VORNADEL_LV2_DIR}/manifest.ttl ${VORNADEL_LV2_DIR}/vornadel.ttl)
if(CMAKE_CROSSCOMPILING)
  find_program(VORNADEL_HOST_CXX NAMES c++ g++ REQUIRED)
  set(lv2_ttl_generator ${CMAKE_BINARY_DIR}/lv2-ttl-host)
  set(lv2_ttl_sources ${CMAKE_SOURCE_DIR}/plugin/ttl_main.cpp ${CMAKE_SOURCE_DIR}/plugin/ports.cpp
      ${VORNADEL_PRESET_FORMAT_SOURCES} ${CMAKE_SOURCE_DIR}/records/params.cpp
      ${CMAKE_SOURCE_DIR}/data/param_table.cpp)
  add_custom_command(OUTPUT ${lv2_ttl_generator}
    COMMAND ${VORNADEL_HOST_CXX} -std=c++20 -O1 -I${CMAKE_SOURCE_DIR} ${lv2_ttl_sources} -o ${lv2_ttl_generator}
    DEPENDS ${lv2_ttl_sources}
    COMMENT "Building the LV2 description generator for the build machine"
    VERBATIM)
else()
  add_executable(vornadel-lv2-ttl ${CMAKE_SOURCE_DIR}/plugin/ttl_main.cpp)
  target_link_libraries(vornadel-lv2-ttl PRIVATE vornadel_lv2_ports)
  set(lv2_ttl_generator vornadel-lv2-ttl)
endif()
add_custom_command(OUTPUT ${lv2_ttl}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VORNADEL_LV2_DIR}
  COMMAND ${lv2_ttl_generator} ${VORNADEL_LV2_DIR} ${lv2_binary}
  DEPENDS ${lv2_ttl_generator}
  COMMENT "Describing the LV2 plugin"
  VERBATIM)
add_custom_target(vornadel_lv2_bundle ALL DEPENDS ${lv2_ttl} vornadel_lv2)

# LV2 presets: vornadel-presetc writes the song's presets as a bundle beside
# the plugin and reads a host's preset back (native only: it reads through lilv).
if(NOT CMAKE_CROSSCOMPILING)
  pkg_check_modules(LILV REQUIRED IMPORTED_TARGET lilv-0)
  add_library(vornadel_presetc_lv2 STATIC ${CMAKE_SOURCE_DIR}/tools/presetc_lv2.cpp)
  target_link_libraries(vornadel_presetc_lv2 PUBLIC vornadel_lv2_ports vornadel_tool_files PkgConfig::LILV)
  target_link_libraries(vornadel-presetc PRIVATE vornadel_presetc_lv2)
  target_compile_definitions(vornadel-presetc PRIVATE VORNADEL_PRESETC_LV2)

  set(VORNADEL_LV2_PRESETS_DIR ${CMAKE_BINARY_DIR}/lv2/vornadel-presets.lv2)
  set(lv2_preset_sources)
  foreach(f ${VORNADEL_PRESET_FILES})
    list(APPEND lv2_preset_sources ${CMAKE_SOURCE_DIR}/${f})
  endforeach()
  add_custom_command(OUTPUT ${VORNADEL_LV2_PRESETS_DIR}/manifest.ttl
    COMMAND vornadel-presetc --lv2-presets ${VORNADEL_LV2_PRESETS_DIR} ${VORNADEL_PRESET_FILES}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    DEPENDS vornadel-presetc ${lv2_preset_sources}
    COMMENT "Writing music/presets as LV2 presets"
    VERBATIM)
  add_custom_target(vornadel_lv2_presets ALL DEPENDS ${VORNADEL_LV2_PRESETS_DIR}/manifest.ttl)
endif()

include(${CMAKE_SOURCE_DIR}/plugin/clap.cmake)
include(${CMAKE_SOURCE_DIR}/plugin/vst3.cmake)
