# vornadel-render for other processors (64-bit ARM, WebAssembly): the native
# renderer's render and flags from tools/render_lean.cpp, without the WAV and
# loudness libraries, which those builds do not have. The Windows build has
# no renderer; a native build has the whole one (render.cmake).
if(NOT CMAKE_CROSSCOMPILING OR WIN32)
  return()
endif()

add_executable(vornadel-render
  ${CMAKE_SOURCE_DIR}/tools/render_lean.cpp
  ${CMAKE_SOURCE_DIR}/tools/render_core.cpp
  ${CMAKE_SOURCE_DIR}/tools/render_inputs.cpp
  ${CMAKE_SOURCE_DIR}/tools/song_schedule.cpp
  ${CMAKE_SOURCE_DIR}/tools/parallel_render.cpp
  ${CMAKE_SOURCE_DIR}/tools/tool_files.cpp ${CMAKE_SOURCE_DIR}/tools/tool_inputs.cpp)
target_link_libraries(vornadel-render PRIVATE vornadel_core)
if(EMSCRIPTEN)
  # Node.js runs it from the command line: files through Node's own, the
  # module compiled before main, a pool for the sequencer and render threads.
  target_link_options(vornadel-render PRIVATE -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0 -sEXIT_RUNTIME=1
                      -sPTHREAD_POOL_SIZE=8 -sINITIAL_MEMORY=268435456 -sALLOW_MEMORY_GROWTH=1)
endif()
