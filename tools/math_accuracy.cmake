# Accuracy of the deterministic math against quad-precision references
# (native builds only: the reference library is a development aid).
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  add_executable(math_accuracy ${CMAKE_SOURCE_DIR}/tools/math_accuracy.cpp)
  target_link_libraries(math_accuracy PRIVATE vornadel_core quadmath)
  target_compile_options(math_accuracy PRIVATE -fext-numeric-literals)
endif()
