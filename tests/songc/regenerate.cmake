# Compiles music/song.txt again and compares the result with the committed
# data/song_data.cpp byte for byte. Run from the source tree so the source
# name in the first line matches.
execute_process(
  COMMAND ${SONGC} music/song.txt --cpp ${OUTPUT}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "vornadel-songc failed on music/song.txt")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${SOURCE_DIR}/data/song_data.cpp
  RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "data/song_data.cpp differs from what music/song.txt compiles to; "
                      "regenerate it with: cmake --build <build> --target song_data")
endif()
