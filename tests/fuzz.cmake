# Fuzzing the two readers of outside data, the blob validator and the MIDI
# reader: each target is built with clang's libFuzzer and run for a short,
# bounded time (label "fuzz"; `ctest -LE fuzz` leaves them out).
find_program(VORNADEL_CLANGXX NAMES clang++ clang++-14)
if(NOT VORNADEL_CLANGXX)
  message(STATUS "clang++ not found: the fuzz tests are not registered")
  return()
endif()

set(VORNADEL_FUZZ_SECONDS 15 CACHE STRING "Seconds each fuzz target runs under ctest")
set(fuzz_work ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
set(fuzz_core_sources
  ${CMAKE_SOURCE_DIR}/app/song_decode.cpp
  ${CMAKE_SOURCE_DIR}/app/song_validate.cpp
  ${CMAKE_SOURCE_DIR}/support/runtime.cpp
  ${CMAKE_SOURCE_DIR}/support/detmath.cpp
  ${CMAKE_SOURCE_DIR}/platform/heap.cpp)

add_test(NAME fuzz_song_blob
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run_fuzz.sh ${VORNADEL_CLANGXX} song_blob
    ${CMAKE_SOURCE_DIR} ${fuzz_work} ${VORNADEL_FUZZ_SECONDS}
    ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/song_blob_fuzz.cpp ${fuzz_core_sources})
add_test(NAME fuzz_midi
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run_fuzz.sh ${VORNADEL_CLANGXX} midi
    ${CMAKE_SOURCE_DIR} ${fuzz_work} ${VORNADEL_FUZZ_SECONDS}
    ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/midi_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tools/songc_midi.cpp ${CMAKE_SOURCE_DIR}/tools/songc_build.cpp
    ${fuzz_core_sources})
set_tests_properties(fuzz_song_blob fuzz_midi PROPERTIES LABELS fuzz TIMEOUT 600)
