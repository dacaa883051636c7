# The library's tests: its header as C and C++, its exported symbols against
# the header, the C interface itself (linked statically, so the heap's
# counters are in reach), and the example built against the installed tree.
if(NOT TARGET vornadel_static)
  return()
endif()

add_test(NAME library_header_c
         COMMAND ${CMAKE_C_COMPILER} -std=c99 -Wall -Wextra -pedantic -Werror -fsyntax-only -x c
                 ${CMAKE_SOURCE_DIR}/include/vornadel.h)
add_test(NAME library_header_cxx
         COMMAND ${CMAKE_CXX_COMPILER} -std=c++11 -Wall -Wextra -pedantic -Werror -fsyntax-only -x c++
                 ${CMAKE_SOURCE_DIR}/include/vornadel.h)
add_test(NAME library_exports
         COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/library/check_exports.py
                 ${CMAKE_SOURCE_DIR}/include/vornadel.h $<TARGET_FILE:vornadel_shared>)
set_tests_properties(library_header_c library_header_cxx library_exports PROPERTIES LABELS library)

file(GLOB library_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/library/*_test.cpp)
add_executable(vornadel_library_tests ${library_test_sources})
target_include_directories(vornadel_library_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(vornadel_library_tests PRIVATE vornadel_static GTest::gtest GTest::gtest_main)
target_compile_definitions(vornadel_library_tests PRIVATE VORNADEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
gtest_discover_tests(vornadel_library_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)

# The example against the installed tree, with pkg-config and find_package.
if(TARGET vornadel-render)
  add_test(NAME library_install_example
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/library/install_example.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}
                   $<TARGET_FILE:vornadel-render> ${CMAKE_CURRENT_BINARY_DIR}/library_install)
  set_tests_properties(library_install_example PROPERTIES LABELS library TIMEOUT 900)
endif()

# The Windows build's DLL and the example against it, under Wine.
if(VORNADEL_WINDOWS_DIR AND TARGET vornadel-render)
  add_test(NAME library_windows_example
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/library/windows_example.sh ${CMAKE_SOURCE_DIR}
                   ${VORNADEL_WINDOWS_DIR} $<TARGET_FILE:vornadel-render>)
  set_tests_properties(library_windows_example PROPERTIES LABELS library TIMEOUT 600)
endif()

# Every function of the header documented: Doxygen's warnings fail.
find_program(VORNADEL_DOXYGEN doxygen)
if(VORNADEL_DOXYGEN)
  add_test(NAME library_reference COMMAND ${VORNADEL_DOXYGEN} ${CMAKE_BINARY_DIR}/lib/Doxyfile)
  set_tests_properties(library_reference PROPERTIES LABELS library)
endif()

# The Python binding, with Debian's python3 and numpy.
find_program(VORNADEL_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(VORNADEL_SYSTEM_PYTHON)
  add_test(NAME library_python
           COMMAND ${VORNADEL_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/library/python_test.py ${CMAKE_SOURCE_DIR}
                   $<TARGET_FILE:vornadel_shared>)
  set_tests_properties(library_python PROPERTIES LABELS library TIMEOUT 600)
endif()
