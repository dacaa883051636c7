# The tests a build for another processor runs under its emulator
# (scripts/test.sh): the known values first, then the math and the lane
# paths against their plain forms. GoogleTest is built from Debian's sources
# (libgtest-dev) with the cross compiler.
set(gtest_root /usr/src/googletest/googletest)
add_library(vornadel_cross_gtest STATIC ${gtest_root}/src/gtest-all.cc ${gtest_root}/src/gtest_main.cc)
target_include_directories(vornadel_cross_gtest SYSTEM PUBLIC ${gtest_root}/include PRIVATE ${gtest_root})
target_compile_options(vornadel_cross_gtest PRIVATE -w)
find_package(Threads REQUIRED)
target_link_libraries(vornadel_cross_gtest PUBLIC Threads::Threads)

set(cross_test_files runtime_test.cpp detmath_test.cpp lanes_test.cpp filter_test.cpp effects_reverb_test.cpp
    effects_delay_test.cpp effects_distortion_test.cpp sources_generators_test.cpp)
list(TRANSFORM cross_test_files PREPEND ${CMAKE_SOURCE_DIR}/tests/unit/)
add_executable(vornadel_cross_tests ${cross_test_files})
target_link_libraries(vornadel_cross_tests PRIVATE vornadel_core vornadel_cross_gtest)
target_compile_definitions(vornadel_cross_tests PRIVATE VORNADEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
