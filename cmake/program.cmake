# The program: `vornadel` on Linux, `vornadel.exe` when cross-compiling for
# Windows (a GUI program, statically linked, importing only system DLLs).
add_executable(vornadel ${CMAKE_SOURCE_DIR}/app/main.cpp)
target_link_libraries(vornadel PRIVATE vornadel_core)

if(WIN32)
  # The dialog resource, compiled by windres straight to an object: the
  # project's compile options (-O2 among them) mean something else to it.
  if(CMAKE_RC_COMPILER)
    set(VORNADEL_WINDRES ${CMAKE_RC_COMPILER})
  else()
    find_program(VORNADEL_WINDRES NAMES x86_64-w64-mingw32-windres windres REQUIRED)
  endif()
  set(resource_object ${CMAKE_CURRENT_BINARY_DIR}/vornadel_resources.o)
  add_custom_command(
    OUTPUT ${resource_object}
    COMMAND ${VORNADEL_WINDRES} -I ${CMAKE_SOURCE_DIR} -O coff
            -i ${CMAKE_SOURCE_DIR}/app/vornadel.rc -o ${resource_object}
    DEPENDS ${CMAKE_SOURCE_DIR}/app/vornadel.rc ${CMAKE_SOURCE_DIR}/app/dialog.h
    COMMENT "Compiling the dialog resource")
  set_source_files_properties(${resource_object} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  target_sources(vornadel PRIVATE ${resource_object})
  target_link_options(vornadel PRIVATE -mwindows -static -static-libgcc -static-libstdc++)
endif()
