# vornadel-play against a private sound server (tests/e2e/play_e2e.py): what
# --from plays, what a saved preset changes, sources that do not compile,
# loops, the ways the player ends and its terminal.
if(NOT TARGET vornadel-play OR NOT TARGET vornadel-render)
  return()
endif()
find_program(VORNADEL_PLAY_PYTHON NAMES python3)
set(play_e2e_work ${CMAKE_BINARY_DIR}/e2e)
foreach(case from watch bad loop ends keys)
  add_test(NAME e2e.play.${case}
           COMMAND ${VORNADEL_PLAY_PYTHON} ${CMAKE_SOURCE_DIR}/tests/e2e/play_e2e.py play-${case}
                   --work ${play_e2e_work} --artifacts ${play_e2e_work}/artifacts
                   --play $<TARGET_FILE:vornadel-play> --render $<TARGET_FILE:vornadel-render>
                   --music ${CMAKE_SOURCE_DIR}/music)
  set_tests_properties(e2e.play.${case} PROPERTIES LABELS e2e TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()
# The recordings need the processor: alone, as the program's song case.
set_tests_properties(e2e.play.from e2e.play.watch e2e.play.loop PROPERTIES RUN_SERIAL TRUE)
