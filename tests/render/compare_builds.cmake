# Renders one whole pass of the carried song with this build's renderer and
# with another compiler's build of the same sources, and compares the
# digests of their PCM. The two must agree bit for bit: a difference is a
# miscompile, a dependence on undefined behaviour or a rounding that one
# optimiser keeps and the other drops.
if(NOT EXISTS ${OTHER})
  message(FATAL_ERROR "missing renderer of the second compiler: ${OTHER}\n"
    "Build it (scripts/test.sh does): cmake --build <its build folder> --target vornadel-render")
endif()
set(digests)
foreach(renderer ${RENDER} ${OTHER})
  execute_process(COMMAND ${renderer} --passes 1 --digest
    OUTPUT_VARIABLE digest OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${renderer} failed (${result}): ${errors}")
  endif()
  list(APPEND digests ${digest})
endforeach()
list(GET digests 0 here)
list(GET digests 1 there)
if(NOT here STREQUAL there)
  message(FATAL_ERROR "the two builds render different PCM for one pass: ${here} (${RENDER}) "
    "and ${there} (${OTHER}).\nIf the other build is out of date, rebuild it; otherwise find the "
    "first quantity whose bits differ (vornadel-render --solo narrows it to an instrument).")
endif()
message(STATUS "both builds: ${here}")
