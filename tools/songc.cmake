# vornadel-songc, the song compiler: a native tool, never cross-built.
if(CMAKE_CROSSCOMPILING)
  return()
endif()

add_library(vornadel_songc STATIC
  ${CMAKE_SOURCE_DIR}/tools/songc_build.cpp
  ${CMAKE_SOURCE_DIR}/tools/songc_cli.cpp
  ${CMAKE_SOURCE_DIR}/tools/songc_dump.cpp
  ${CMAKE_SOURCE_DIR}/tools/songc_midi.cpp
  ${CMAKE_SOURCE_DIR}/tools/songc_text.cpp)
target_link_libraries(vornadel_songc PUBLIC vornadel_core vornadel_tool_files)

add_executable(vornadel-songc ${CMAKE_SOURCE_DIR}/tools/songc_main.cpp)
target_link_libraries(vornadel-songc PRIVATE vornadel_songc)

# `cmake --build build --target song_data` regenerates data/song_data.cpp.
add_custom_target(song_data
  COMMAND vornadel-songc music/song.txt --cpp data/song_data.cpp
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Regenerating data/song_data.cpp from music/song.txt")
