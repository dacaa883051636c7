# The web page's engine: the library (include/vornadel.h) and the page's own
# helpers (web/web_api.cpp) compiled to WebAssembly as one module a Worker
# loads. WebAssembly builds only; scripts/web.sh puts it beside the page.
if(NOT EMSCRIPTEN)
  return()
endif()

add_executable(vornadel-engine ${CMAKE_SOURCE_DIR}/web/web_api.cpp ${VORNADEL_LIBRARY_OWN_SOURCES})
target_link_libraries(vornadel-engine PRIVATE vornadel_preset_format vornadel_core)
# The carried song's bars are not looked up on a disk: the page loads its text.
target_compile_definitions(vornadel-engine PRIVATE VORNADEL_SOURCE_DIR="/nonexistent")
# The precision scope keeps the x87 and SSE control words only on x86.
target_compile_options(vornadel-engine PRIVATE -Wno-unused-private-field)
# The compilers report bad input by throwing and the library catches it: the
# build's default lets a throw through to JavaScript uncaught.
target_compile_options(vornadel-engine PRIVATE -fexceptions)
target_link_options(vornadel-engine PRIVATE -fexceptions)
set(web_exports
    malloc free vornadel_version vornadel_status_text vornadel_song_create vornadel_song_destroy
    vornadel_song_error vornadel_song_load vornadel_song_load_presets vornadel_player_create
    vornadel_player_destroy vornadel_player_error vornadel_player_render_float vornadel_player_seek_frame
    vornadel_player_seek_bar vornadel_player_prepare_seeks vornadel_player_pass_frames vornadel_player_bar_count vornadel_player_bar_frame
    vornadel_player_position vornadel_player_set_solo vornadel_player_set_mute vornadel_player_levels
    vornadel_player_set_param_index vornadel_player_set_preset vornadel_player_replace_song
    vornadel_instrument_create vornadel_instrument_destroy vornadel_instrument_error
    vornadel_instrument_load_preset vornadel_instrument_get_positions vornadel_web_ports vornadel_web_value
    vornadel_web_value_text vornadel_web_preset_text vornadel_web_preset_bytes)
list(TRANSFORM web_exports PREPEND "_")
string(JOIN "," web_exports_list ${web_exports})
# Loaded by a Worker from a page served with cross-origin isolation (the
# module's memory is shared, as every object of this build is compiled for
# threads). Players render on the Worker's own thread; the pad tables are
# built on helpers, and a seek from the start renders on two threads: their
# Workers are ready when the module loads, since a thread asked for later
# would wait for the very Worker that is blocked waiting for it. The page
# makes them (web/app.js), as many as web/shared.js says.
file(STRINGS ${CMAKE_SOURCE_DIR}/web/shared.js pool_line REGEX "POOL_WORKERS: [0-9]+")
string(REGEX MATCH "[0-9]+" web_pool_workers "${pool_line}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/shared.js)
target_link_options(vornadel-engine PRIVATE -O3 -sMODULARIZE=1 -sEXPORT_NAME=createVornadelEngine
                    -sENVIRONMENT=worker -sPTHREAD_POOL_SIZE=${web_pool_workers} -sINITIAL_MEMORY=134217728
                    -sALLOW_MEMORY_GROWTH=1 -sEXPORTED_FUNCTIONS=${web_exports_list}
                    "-sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8")
set_target_properties(vornadel-engine PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/web)
