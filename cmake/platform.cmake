# The Linux stand-in layer plays through the sound server's simple API.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
target_link_libraries(vornadel_core PUBLIC PkgConfig::PULSE_SIMPLE)
