# No include reaches up a floor (support, records, sources and dsp, synth,
# audio and app, tools and plugin): the folder rules live in the script.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME layers_include_floors
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check_layers.py ${CMAKE_SOURCE_DIR})
set_tests_properties(layers_include_floors PROPERTIES LABELS unit)
