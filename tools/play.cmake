# vornadel-play, the musician's player: native, through the sound server
# (the stand-in DirectSound device), built from the renderer's parts.
if(CMAKE_CROSSCOMPILING OR WIN32)
  return()
endif()

add_library(vornadel_play_lib STATIC
  ${CMAKE_SOURCE_DIR}/tools/play_cli.cpp
  ${CMAKE_SOURCE_DIR}/tools/play_engine.cpp
  ${CMAKE_SOURCE_DIR}/tools/play_outlet.cpp)
target_link_libraries(vornadel_play_lib PUBLIC vornadel_render_lib)
target_compile_definitions(vornadel_play_lib PRIVATE VORNADEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

add_executable(vornadel-play ${CMAKE_SOURCE_DIR}/tools/play_main.cpp)
target_link_libraries(vornadel-play PRIVATE vornadel_play_lib)
