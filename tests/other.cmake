# The same sound on other processors: the build scripts/test.sh makes for
# 64-bit ARM (build/aarch64, run under qemu-aarch64) against this build: the
# known values, the math and lane tests, the golden sounds and a whole pass.
# A WebAssembly build (build/wasm, run under Node.js) given as
# VORNADEL_WASM_DIR renders a whole pass.
set(run_other ${CMAKE_CURRENT_SOURCE_DIR}/other/run_other.sh)
if(VORNADEL_AARCH64_DIR AND TARGET vornadel-render)
  add_test(NAME aarch64_math COMMAND bash ${run_other} aarch64 ${VORNADEL_AARCH64_DIR} tests)
  add_test(NAME aarch64_pass
           COMMAND bash ${run_other} aarch64 ${VORNADEL_AARCH64_DIR} digest $<TARGET_FILE:vornadel-render>)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME aarch64_golden
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/golden/run_golden.py
      --tools $<TARGET_FILE_DIR:vornadel-render> --work ${CMAKE_CURRENT_BINARY_DIR}/golden_aarch64
      --render "qemu-aarch64 -L /usr/aarch64-linux-gnu ${VORNADEL_AARCH64_DIR}/vornadel-render")
  set_tests_properties(aarch64_math aarch64_pass aarch64_golden
                       PROPERTIES LABELS other TIMEOUT 1800)
endif()
if(VORNADEL_WASM_DIR AND TARGET vornadel-render)
  add_test(NAME wasm_pass COMMAND bash ${run_other} wasm ${VORNADEL_WASM_DIR} digest $<TARGET_FILE:vornadel-render>)
  set_tests_properties(wasm_pass PROPERTIES LABELS other TIMEOUT 1800)
endif()
