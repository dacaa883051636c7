# Fuzzing every reader of outside data: each target is built with clang's
# libFuzzer and run for a short, bounded time from its committed seeds
# (label "fuzz"; `ctest -LE fuzz` leaves them out). Targets that need the
# Player or the synthesizer link one sanitized build of the core library,
# compiled once by the fuzz_core test before them.
find_program(VORNADEL_CLANGXX NAMES clang++ clang++-14)
if(NOT VORNADEL_CLANGXX)
  message(STATUS "clang++ not found: the fuzz tests are not registered")
  return()
endif()

set(VORNADEL_FUZZ_SECONDS 15 CACHE STRING "Seconds each fuzz target runs under ctest")
set(fuzz_work ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
set(fuzz_dir ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
set(fuzz_core_sources
  ${CMAKE_SOURCE_DIR}/app/song_decode.cpp
  ${CMAKE_SOURCE_DIR}/app/song_validate.cpp
  ${CMAKE_SOURCE_DIR}/support/runtime.cpp
  ${CMAKE_SOURCE_DIR}/support/detmath.cpp
  ${CMAKE_SOURCE_DIR}/support/extended.cpp
  ${CMAKE_SOURCE_DIR}/platform/heap.cpp)
set(fuzz_songc_sources ${CMAKE_SOURCE_DIR}/tools/songc_text.cpp ${CMAKE_SOURCE_DIR}/tools/songc_build.cpp)
set(fuzz_whole_core ${fuzz_work}/libfuzzcore.a -lpulse-simple -lpulse -lpthread)

# add_fuzz_test(NAME SOURCES...): the target NAME from tests/fuzz/NAME_fuzz.cpp.
function(add_fuzz_test name)
  add_test(NAME fuzz_${name}
    COMMAND sh ${fuzz_dir}/run_fuzz.sh ${VORNADEL_CLANGXX} ${name} ${CMAKE_SOURCE_DIR} ${fuzz_work}
      ${VORNADEL_FUZZ_SECONDS} ${fuzz_dir}/${name}_fuzz.cpp ${ARGN})
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

add_test(NAME fuzz_core
  COMMAND sh ${fuzz_dir}/build_core.sh ${VORNADEL_CLANGXX} ${CMAKE_SOURCE_DIR} ${fuzz_work} ${CORE_SOURCES})
set_tests_properties(fuzz_core PROPERTIES LABELS fuzz TIMEOUT 1200 FIXTURES_SETUP fuzz_core)

add_fuzz_test(song_blob ${fuzz_core_sources})
add_fuzz_test(midi ${CMAKE_SOURCE_DIR}/tools/songc_midi.cpp ${CMAKE_SOURCE_DIR}/tools/songc_build.cpp
  ${fuzz_core_sources})
add_fuzz_test(song_text ${fuzz_songc_sources} ${fuzz_core_sources})
add_fuzz_test(preset_text ${VORNADEL_PRESET_FORMAT_SOURCES} ${CMAKE_SOURCE_DIR}/records/params.cpp
  ${CMAKE_SOURCE_DIR}/data/param_table.cpp
  ${CMAKE_SOURCE_DIR}/data/preset_data.cpp ${fuzz_core_sources})
add_fuzz_test(song_dump ${CMAKE_SOURCE_DIR}/tools/songc_dump.cpp ${fuzz_songc_sources} ${fuzz_whole_core})
add_fuzz_test(song_play ${CMAKE_SOURCE_DIR}/tools/songc_dump.cpp ${fuzz_songc_sources} ${fuzz_whole_core})
add_fuzz_test(preset_synth ${fuzz_whole_core})
set_tests_properties(fuzz_song_dump fuzz_song_play fuzz_preset_synth PROPERTIES FIXTURES_REQUIRED fuzz_core)
# Seeds: the carried song and the README's example are read where they are
# (music/), as are the carried presets; the blobs compiled from them and from
# the MIDI seeds are shared by the two blob readers. A song text that repeats
# a great deal must fail in well under a second and a gigabyte.
set_tests_properties(fuzz_song_text PROPERTIES ENVIRONMENT
  "FUZZ_OPTIONS=-rss_limit_mb=1024 -timeout=3;FUZZ_SEEDS=${CMAKE_SOURCE_DIR}/music")
set_tests_properties(fuzz_preset_text PROPERTIES ENVIRONMENT "FUZZ_SEEDS=${CMAKE_SOURCE_DIR}/music/presets")
set_tests_properties(fuzz_song_dump PROPERTIES ENVIRONMENT "FUZZ_SEEDS=${fuzz_dir}/song_play")

# The LV2 preset reader, where the plugin and lilv are built: its seeds are
# the song's presets as the preset compiler writes them for the plugin.
if(TARGET vornadel_presetc_lv2)
  add_fuzz_test(lv2_preset ${CMAKE_SOURCE_DIR}/tools/presetc_lv2.cpp ${CMAKE_SOURCE_DIR}/plugin/ports.cpp
    ${VORNADEL_PRESET_FORMAT_SOURCES} ${CMAKE_SOURCE_DIR}/tools/tool_files.cpp ${CMAKE_SOURCE_DIR}/tools/tool_inputs.cpp
    ${CMAKE_SOURCE_DIR}/records/params.cpp ${CMAKE_SOURCE_DIR}/data/param_table.cpp
    ${CMAKE_SOURCE_DIR}/data/preset_data.cpp ${fuzz_core_sources} ${LILV_CFLAGS} ${LILV_LDFLAGS})
  set_tests_properties(fuzz_lv2_preset PROPERTIES ENVIRONMENT "FUZZ_SEEDS=${CMAKE_BINARY_DIR}/lv2/vornadel-presets.lv2")
endif()

# The library's C interface: song and preset bytes through open, a short
# render and a seek. It links the whole library (its own list of sources),
# built like the core.
include(${CMAKE_SOURCE_DIR}/lib/sources.cmake)
add_fuzz_test(library_open ${VORNADEL_LIBRARY_OWN_SOURCES} ${VORNADEL_PRESET_FORMAT_SOURCES}
  ${CMAKE_SOURCE_DIR}/tools/tool_files.cpp -I${CMAKE_SOURCE_DIR}/include
  -DVORNADEL_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\" ${fuzz_whole_core})
set_tests_properties(fuzz_library_open PROPERTIES FIXTURES_REQUIRED fuzz_core
  ENVIRONMENT "FUZZ_OPTIONS=-rss_limit_mb=2048 -timeout=30;FUZZ_SEEDS=${CMAKE_SOURCE_DIR}/music/presets")
