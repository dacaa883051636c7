# vornadel-render for other processors (64-bit ARM, WebAssembly): the native
# renderer's render on the library and flags from tools/render_lean.cpp,
# without the WAV and loudness libraries, which those builds do not have. The Windows build has
# no renderer; a native build has the whole one (render.cmake).
if(NOT CMAKE_CROSSCOMPILING OR WIN32)
  return()
endif()

# The library is compiled in from its own list of sources, as the web
# page's engine is.
include(${CMAKE_SOURCE_DIR}/lib/sources.cmake)
add_executable(vornadel-render
  ${CMAKE_SOURCE_DIR}/tools/render_lean.cpp
  ${CMAKE_SOURCE_DIR}/tools/render_core.cpp
  ${CMAKE_SOURCE_DIR}/tools/tool_files.cpp ${VORNADEL_LIBRARY_OWN_SOURCES})
target_link_libraries(vornadel-render PRIVATE vornadel_preset_format vornadel_core)
# The carried song's bars are not looked up: these builds take blobs only.
target_compile_definitions(vornadel-render PRIVATE VORNADEL_SOURCE_DIR="/nonexistent")
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # The precision scope keeps the x87 and SSE control words only on x86.
  target_compile_options(vornadel-render PRIVATE -Wno-unused-private-field)
endif()
if(EMSCRIPTEN)
  # Node.js runs it from the command line: files through Node's own, the
  # module compiled before main, a pool for the sequencer and render threads.
  target_link_options(vornadel-render PRIVATE -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0 -sEXIT_RUNTIME=1
                      -sPTHREAD_POOL_SIZE=8 -sINITIAL_MEMORY=268435456 -sALLOW_MEMORY_GROWTH=1)
endif()
