# vornadel-presetc: readable presets (music/presets/*.preset) to the carried
# preset table (data/preset_data.cpp) and back. The parsing and encoding live in
# a small library (text pieces, sections and names, values, reading, writing)
# so the tests and the LV2 plugin can call them directly; it is plain C++ and
# builds everywhere. The command line reads and writes files the POSIX way: a
# native tool, never cross-built, like the other tools.
# The library's sources, also compiled by the fuzz targets and by the LV2
# description generator of the cross build.
set(VORNADEL_PRESET_FORMAT_SOURCES)
foreach(unit lex sections values compile write)
  list(APPEND VORNADEL_PRESET_FORMAT_SOURCES ${CMAKE_SOURCE_DIR}/tools/presetc_${unit}.cpp)
endforeach()
add_library(vornadel_preset_format STATIC ${VORNADEL_PRESET_FORMAT_SOURCES})
target_link_libraries(vornadel_preset_format PUBLIC vornadel_core)

# The preset files, in instrument order (the plugins name their programs after them).
file(GLOB VORNADEL_PRESET_FILES CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
     ${CMAKE_SOURCE_DIR}/music/presets/*.preset)
list(SORT VORNADEL_PRESET_FILES)

if(CMAKE_CROSSCOMPILING)
  return()
endif()

add_library(vornadel_presetc_lib STATIC ${CMAKE_SOURCE_DIR}/tools/presetc_cli.cpp)
target_link_libraries(vornadel_presetc_lib PUBLIC vornadel_preset_format vornadel_tool_files)

add_executable(vornadel-presetc ${CMAKE_SOURCE_DIR}/tools/presetc_main.cpp)
target_link_libraries(vornadel-presetc PRIVATE vornadel_presetc_lib)

# `cmake --build build --target presets` rewrites data/preset_data.cpp from the presets.
add_custom_target(presets
  COMMAND vornadel-presetc --source data/preset_data.cpp --table ${CMAKE_BINARY_DIR}/presets.bin
          ${VORNADEL_PRESET_FILES}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Compiling music/presets into data/preset_data.cpp"
  VERBATIM)
