# Renders the first 20 seconds of the carried song and compares the digest of
# its PCM with the one committed in render_digest.txt.
file(STRINGS ${EXPECTED} expected REGEX "^[0-9a-f]+$")
execute_process(COMMAND ${RENDER} --seconds 20 --digest
  OUTPUT_VARIABLE actual OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "vornadel-render failed (${result}): ${errors}")
endif()
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "the first 20 s of the carried song changed: digest ${actual}, expected ${expected}.\n"
    "If the music, the presets or the synthesis changed on purpose, put the new digest in ${EXPECTED}.")
endif()
