# A third-party host: Ardour, headless, renders instruments of the song
# through the LV2 and VST3 plugins, compared with the renderer bit for bit.
if(NOT TARGET vornadel_lv2 OR NOT TARGET vornadel-render)
  return()
endif()
set(ardour_work ${CMAKE_CURRENT_BINARY_DIR}/ardour)
add_executable(vornadel_song_notes ${CMAKE_CURRENT_SOURCE_DIR}/ardour/song_notes.cpp)
target_link_libraries(vornadel_song_notes PRIVATE vornadel_lv2_ports vornadel_core GTest::gtest)
target_compile_definitions(vornadel_song_notes PRIVATE VORNADEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  VORNADEL_PLUGIN_WORK="${ardour_work}" VORNADEL_RENDER="$<TARGET_FILE:vornadel-render>")

# Ardour keeps the song's three kinds of sound exact: the pad (its tables
# built by the worker), the lead (one gliding voice) and the kick, a minute
# each, in a session of its own per instrument.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(format LV2 VST3)
  string(TOLOWER ${format} lower)
  if(NOT TARGET vornadel_${lower})
    continue()
  endif()
  set(plugins ${CMAKE_BINARY_DIR}/${lower})
  add_test(NAME ardour.${lower}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/ardour/run_ardour.py ${format} --work ${ardour_work}/${lower}
            --plugins ${plugins} --notes $<TARGET_FILE:vornadel_song_notes> --render $<TARGET_FILE:vornadel-render>)
  set_tests_properties(ardour.${lower} PROPERTIES LABELS "ardour;${lower}" TIMEOUT 1200 SKIP_RETURN_CODE 77)
endforeach()
