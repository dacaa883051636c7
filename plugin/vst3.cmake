# The instrument as a VST3 plugin: the bundle vornadel.vst3 beside the LV2
# and CLAP ones, written on the plain C interface headers Debian's dpf-source
# carries (a folder of their own, as for CLAP).
set(VORNADEL_VST3_HEADERS /usr/share/dpf/distrho/src/travesty)
if(NOT EXISTS ${VORNADEL_VST3_HEADERS}/audio_processor.h)
  message(STATUS "VST3 plugin skipped: no VST3 headers in ${VORNADEL_VST3_HEADERS} (package dpf-source)")
  return()
endif()
set(vst3_include ${CMAKE_BINARY_DIR}/vst3-include)
file(MAKE_DIRECTORY ${vst3_include})
file(CREATE_LINK ${VORNADEL_VST3_HEADERS} ${vst3_include}/travesty SYMBOLIC)
set(VORNADEL_VST3_BUNDLE ${CMAKE_BINARY_DIR}/vst3/vornadel.vst3)

add_library(vornadel_vst3 MODULE ${CMAKE_SOURCE_DIR}/plugin/vst3_plugin.cpp)
target_include_directories(vornadel_vst3 SYSTEM PRIVATE ${vst3_include})
target_link_libraries(vornadel_vst3 PRIVATE vornadel_plugin_core)
set_target_properties(vornadel_vst3 PROPERTIES OUTPUT_NAME vornadel PREFIX "" CXX_VISIBILITY_PRESET hidden)
if(WIN32)
  target_link_options(vornadel_vst3 PRIVATE -static -static-libgcc -static-libstdc++)
  set_target_properties(vornadel_vst3 PROPERTIES SUFFIX .vst3
                        LIBRARY_OUTPUT_DIRECTORY ${VORNADEL_VST3_BUNDLE}/Contents/x86_64-win)
  install(DIRECTORY ${VORNADEL_VST3_BUNDLE} DESTINATION VST3)
else()
  target_link_options(vornadel_vst3 PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  set_target_properties(vornadel_vst3 PROPERTIES SUFFIX .so
                        LIBRARY_OUTPUT_DIRECTORY ${VORNADEL_VST3_BUNDLE}/Contents/x86_64-linux)
  include(GNUInstallDirs)
  install(DIRECTORY ${VORNADEL_VST3_BUNDLE} DESTINATION ${CMAKE_INSTALL_LIBDIR}/vst3)
endif()
