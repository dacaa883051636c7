# libvornadel: the engine behind one C header (include/vornadel.h), as a
# shared library (libvornadel.so.0, only the header's functions exported) and
# a static one, with `cmake --install` giving the header, both libraries, a
# pkg-config file and a CMake package. The Windows cross build makes
# vornadel.dll with its import library instead. Not for the other cross
# builds: they build the renderer alone, from the library's sources.

include(${CMAKE_SOURCE_DIR}/lib/sources.cmake)

if(CMAKE_CROSSCOMPILING AND NOT WIN32)
  return()
endif()

set(VORNADEL_LIBRARY_VERSION 0.1.0)
set(VORNADEL_LIBRARY_SOVERSION 0)

# Compiled with the core's own flags, so the objects are the ones the
# programs run (and the compiler cache's).
set(library_sources ${VORNADEL_LIBRARY_OWN_SOURCES} ${CORE_SOURCES} ${VORNADEL_PRESET_FORMAT_SOURCES})
add_library(vornadel_library_objects OBJECT ${library_sources})
target_include_directories(vornadel_library_objects PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(vornadel_library_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_definitions(vornadel_library_objects PRIVATE VORNADEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

if(WIN32)
  # vornadel.dll and libvornadel.dll.a: the header marks its functions for
  # export, and a DLL with marked functions exports those alone. The MinGW
  # runtime goes inside, as with the programs.
  target_compile_definitions(vornadel_library_objects PRIVATE VORNADEL_BUILDING_DLL)
  add_library(vornadel_shared SHARED $<TARGET_OBJECTS:vornadel_library_objects>)
  target_link_libraries(vornadel_shared PRIVATE dsound dxguid user32 kernel32)
  target_link_options(vornadel_shared PRIVATE -static -static-libgcc -static-libstdc++)
  set_target_properties(vornadel_shared PROPERTIES OUTPUT_NAME vornadel PREFIX "" IMPORT_PREFIX lib
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_include_directories(vornadel_shared INTERFACE ${CMAKE_SOURCE_DIR}/include)
  # The example, run under Wine by the native tests beside the DLL.
  add_executable(vornadel_example_render_wav ${CMAKE_SOURCE_DIR}/examples/render_wav.c)
  target_link_libraries(vornadel_example_render_wav PRIVATE vornadel_shared)
  set_target_properties(vornadel_example_render_wav PROPERTIES OUTPUT_NAME render_wav C_STANDARD 99 C_EXTENSIONS OFF
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  return()
endif()
# Other output rates through the plugin's resampler (the Windows build has
# none: its players play 44100 Hz only).
target_compile_definitions(vornadel_library_objects PRIVATE VORNADEL_RESAMPLE)
target_link_libraries(vornadel_library_objects PRIVATE PkgConfig::PULSE_SIMPLE PkgConfig::SAMPLERATE Threads::Threads)

add_library(vornadel_shared SHARED $<TARGET_OBJECTS:vornadel_library_objects>)
target_link_libraries(vornadel_shared PRIVATE PkgConfig::PULSE_SIMPLE PkgConfig::SAMPLERATE Threads::Threads)
target_link_options(vornadel_shared PRIVATE -Wl,--version-script=${CMAKE_SOURCE_DIR}/lib/vornadel.map -Wl,--no-undefined)
set_target_properties(vornadel_shared PROPERTIES OUTPUT_NAME vornadel EXPORT_NAME vornadel
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib VERSION ${VORNADEL_LIBRARY_VERSION} SOVERSION ${VORNADEL_LIBRARY_SOVERSION}
                      LINK_DEPENDS ${CMAKE_SOURCE_DIR}/lib/vornadel.map)
target_include_directories(vornadel_shared INTERFACE $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
                           $<INSTALL_INTERFACE:include>)

add_library(vornadel_static STATIC $<TARGET_OBJECTS:vornadel_library_objects>)
set_target_properties(vornadel_static PROPERTIES OUTPUT_NAME vornadel ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
target_include_directories(vornadel_static INTERFACE $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
                           $<INSTALL_INTERFACE:include>)
target_link_libraries(vornadel_static INTERFACE stdc++ pulse-simple pulse samplerate m Threads::Threads)
target_compile_definitions(vornadel_static INTERFACE VORNADEL_STATIC)

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
install(TARGETS vornadel_shared vornadel_static EXPORT vornadelTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/vornadel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT vornadelTargets NAMESPACE vornadel:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vornadel)
configure_package_config_file(${CMAKE_SOURCE_DIR}/lib/cmake/vornadelConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/lib/vornadelConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vornadel)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/lib/vornadelConfigVersion.cmake
                                 VERSION ${VORNADEL_LIBRARY_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/lib/vornadelConfig.cmake ${CMAKE_BINARY_DIR}/lib/vornadelConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vornadel)
# Relocatable: the prefix is found from where the file lies.
file(RELATIVE_PATH pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
set(VORNADEL_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
configure_file(${CMAKE_SOURCE_DIR}/lib/vornadel.pc.in ${CMAKE_BINARY_DIR}/lib/vornadel.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/lib/vornadel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The API page (Doxygen): `cmake --build build --target vornadel_reference`
# writes build/lib/reference/html/index.html.
find_program(VORNADEL_DOXYGEN doxygen)
configure_file(${CMAKE_SOURCE_DIR}/lib/Doxyfile.in ${CMAKE_BINARY_DIR}/lib/Doxyfile @ONLY)
if(VORNADEL_DOXYGEN)
  add_custom_target(vornadel_reference COMMAND ${VORNADEL_DOXYGEN} ${CMAKE_BINARY_DIR}/lib/Doxyfile
                    COMMENT "Writing the API page of libvornadel" VERBATIM)
endif()

# The examples, built against the library in the build tree.
add_executable(vornadel_example_render_wav ${CMAKE_SOURCE_DIR}/examples/render_wav.c)
target_link_libraries(vornadel_example_render_wav PRIVATE vornadel_shared)
add_executable(vornadel_example_play_song ${CMAKE_SOURCE_DIR}/examples/play_song.c)
target_link_libraries(vornadel_example_play_song PRIVATE vornadel_shared PkgConfig::PULSE_SIMPLE)
set_target_properties(vornadel_example_render_wav vornadel_example_play_song PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
