# The library's own sources, beside the core's; the web page's engine
# (web/web.cmake) and the renderer of the other processors
# (tools/render_lean.cmake) are built from them too.
set(VORNADEL_LIBRARY_OWN_SOURCES
    ${CMAKE_SOURCE_DIR}/lib/api.cpp
    ${CMAKE_SOURCE_DIR}/lib/engine.cpp
    ${CMAKE_SOURCE_DIR}/plugin/ports.cpp
    ${CMAKE_SOURCE_DIR}/plugin/resampler.cpp
    ${CMAKE_SOURCE_DIR}/tools/songc_build.cpp
    ${CMAKE_SOURCE_DIR}/tools/songc_midi.cpp
    ${CMAKE_SOURCE_DIR}/tools/songc_text.cpp
    ${CMAKE_SOURCE_DIR}/tools/songc_dump.cpp
    ${CMAKE_SOURCE_DIR}/tools/song_schedule.cpp
    ${CMAKE_SOURCE_DIR}/tools/parallel_render.cpp
    ${CMAKE_SOURCE_DIR}/tools/snapshots.cpp
    ${CMAKE_SOURCE_DIR}/tools/song_sources.cpp
    ${CMAKE_SOURCE_DIR}/tools/render_inputs.cpp
    ${CMAKE_SOURCE_DIR}/tools/tool_inputs.cpp)
