# The instrument as a CLAP plugin: vornadel.clap beside the LV2 bundle, on
# CLAP's C headers as Debian's dpf-source carries them (a folder of their
# own, so the cross build reaches no other header of the build machine).
set(VORNADEL_CLAP_HEADERS /usr/share/dpf/distrho/src/clap)
if(NOT EXISTS ${VORNADEL_CLAP_HEADERS}/entry.h)
  message(STATUS "CLAP plugin skipped: no CLAP headers in ${VORNADEL_CLAP_HEADERS} (package dpf-source)")
  return()
endif()
set(clap_include ${CMAKE_BINARY_DIR}/clap-include)
file(MAKE_DIRECTORY ${clap_include})
file(CREATE_LINK ${VORNADEL_CLAP_HEADERS} ${clap_include}/clap SYMBOLIC)
set(VORNADEL_CLAP_DIR ${CMAKE_BINARY_DIR}/clap)

add_library(vornadel_clap MODULE ${CMAKE_SOURCE_DIR}/plugin/clap_plugin.cpp)
target_include_directories(vornadel_clap SYSTEM PRIVATE ${clap_include})
target_link_libraries(vornadel_clap PRIVATE vornadel_plugin_core)
set_target_properties(vornadel_clap PROPERTIES OUTPUT_NAME vornadel PREFIX "" SUFFIX .clap
                      LIBRARY_OUTPUT_DIRECTORY ${VORNADEL_CLAP_DIR} CXX_VISIBILITY_PRESET hidden)
if(WIN32)
  target_link_options(vornadel_clap PRIVATE -static -static-libgcc -static-libstdc++)
  install(TARGETS vornadel_clap LIBRARY DESTINATION CLAP)
else()
  target_link_options(vornadel_clap PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  include(GNUInstallDirs)
  install(TARGETS vornadel_clap LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/clap)
  install(DIRECTORY ${VORNADEL_LV2_DIR} DESTINATION ${CMAKE_INSTALL_LIBDIR}/lv2)
endif()
