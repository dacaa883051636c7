# The Linux stand-in layer plays through the sound server's simple API. A
# cross build for another processor (or WebAssembly) may have no such
# library: it gets no default device, and renders through a stream's.
find_package(PkgConfig)
if(PkgConfig_FOUND)
  if(CMAKE_CROSSCOMPILING)
    pkg_check_modules(PULSE_SIMPLE IMPORTED_TARGET libpulse-simple)
  else()
    pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
  endif()
endif()
if(PULSE_SIMPLE_FOUND)
  target_link_libraries(vornadel_core PUBLIC PkgConfig::PULSE_SIMPLE)
  target_compile_definitions(vornadel_core PRIVATE VORNADEL_SOUND_SERVER)
endif()
