# vornadel-render: the song to a WAV file through the library's public
# interface (libvornadel, linked statically). Native only: the files and the
# loudness meter need libraries the cross builds do not have.
if(CMAKE_CROSSCOMPILING OR WIN32)
  return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)

# What vornadel-play, its tests and the benchmarks take from the renderer's
# neighbours: song and preset sources, the song's plan, the parallel path,
# the snapshots.
add_library(vornadel_render_lib STATIC
  ${CMAKE_SOURCE_DIR}/tools/render_inputs.cpp
  ${CMAKE_SOURCE_DIR}/tools/song_schedule.cpp
  ${CMAKE_SOURCE_DIR}/tools/parallel_render.cpp
  ${CMAKE_SOURCE_DIR}/tools/snapshots.cpp
  ${CMAKE_SOURCE_DIR}/tools/song_sources.cpp)
target_link_libraries(vornadel_render_lib PUBLIC vornadel_core vornadel_songc vornadel_presetc_lib vornadel_tool_files
                      PkgConfig::SNDFILE PkgConfig::EBUR128)
# The carried song's bars are read from its text in the source tree.
target_compile_definitions(vornadel_render_lib PRIVATE VORNADEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# The renderer itself: its render and its command line, on the library
# (which holds the engine and the compilers, so nothing else is linked).
add_library(vornadel_render_program STATIC
  ${CMAKE_SOURCE_DIR}/tools/render_core.cpp
  ${CMAKE_SOURCE_DIR}/tools/render_cli.cpp
  ${CMAKE_SOURCE_DIR}/tools/tool_files.cpp)
target_include_directories(vornadel_render_program PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(vornadel_render_program PUBLIC vornadel_static PkgConfig::SNDFILE PkgConfig::EBUR128)

add_executable(vornadel-render ${CMAKE_SOURCE_DIR}/tools/render_main.cpp)
target_link_libraries(vornadel-render PRIVATE vornadel_render_program)
