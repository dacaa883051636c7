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
