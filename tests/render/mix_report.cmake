# Runs the mix report on the first 32 seconds of music/ (intro and build, so
# the kick and the bass are in) and checks it wrote its summary with every
# figure and the three plots.
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E env VORNADEL_LIBRARY=${LIBRARY} ${PYTHON} ${SCRIPT} --out ${OUT} --tools ${TOOLS} --seconds 32 --check-passes 0
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "mix_report.py failed (${result}):\n${output}\n${errors}")
endif()
foreach(plot loudness.png bands.png instruments.png)
  file(READ ${OUT}/${plot} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "89504e47")
    message(FATAL_ERROR "${OUT}/${plot} is not a PNG")
  endif()
endforeach()
file(READ ${OUT}/summary.md summary)
foreach(figure "integrated loudness" "true peak" "clamped samples" "energy 2-5 kHz" "energy below 60 Hz"
               "tilt 200 Hz-10 kHz" "DC offset" "kick settles at" "bass ducking" "release tails"
               "aliasing images" "| intro | 1-8 |" "| build | 9-")
  string(FIND "${summary}" "${figure}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the summary lacks '${figure}':\n${summary}")
  endif()
endforeach()
string(REGEX MATCH "kick settles at \\| ([0-9.]+) Hz" kick "${summary}")
if(NOT kick)
  message(FATAL_ERROR "no kick pitch measured in the build:\n${summary}")
endif()
