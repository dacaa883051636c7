# Determinism check program, built natively and for Windows; tests/determinism.cmake
# compares the two builds' digests.
add_executable(detcheck ${CMAKE_SOURCE_DIR}/tools/detcheck.cpp)
target_link_libraries(detcheck PRIVATE vornadel_core)
