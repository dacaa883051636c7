# Build for WebAssembly with Debian's emscripten: the engine (vornadel_core)
# for any page or program that links it, and vornadel-render.js for Node.js.
# Threads are Web Workers (-pthread); the lane paths' SSE2 intrinsics map onto
# WebAssembly SIMD (-msimd128) through SIMDe.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
set(CMAKE_C_FLAGS_INIT "-pthread -msimd128")
set(CMAKE_CXX_FLAGS_INIT "-pthread -msimd128")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-pthread")
# The linker's optimiser needs Debian's acorn module for Node.js.
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
# None of the build machine's libraries (.pc files) belong to this target.
set(ENV{PKG_CONFIG_LIBDIR} ${CMAKE_CURRENT_LIST_DIR}/no-pkgconfig)
