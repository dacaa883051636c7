# Reading inputs and writing outputs the same way in every tool (POSIX file
# calls: native only, like the tools that use it).
if(CMAKE_CROSSCOMPILING OR WIN32)
  return()
endif()

add_library(vornadel_tool_files STATIC ${CMAKE_SOURCE_DIR}/tools/tool_files.cpp ${CMAKE_SOURCE_DIR}/tools/tool_inputs.cpp)
target_include_directories(vornadel_tool_files PUBLIC ${CMAKE_SOURCE_DIR})
