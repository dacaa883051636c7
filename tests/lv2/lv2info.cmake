# lv2info lists the plugin from the build tree's bundles and reports nothing
# wrong: exit status 0, nothing on its error stream, every port present.
cmake_minimum_required(VERSION 3.20)
set(ENV{LV2_PATH} ${LV2_PATH})
execute_process(COMMAND ${LV2INFO} ${URI} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lv2info ${URI} failed (${status}):\n${err}")
endif()
if(NOT err STREQUAL "")
  message(FATAL_ERROR "lv2info reported problems:\n${err}")
endif()
foreach(expected "Name:              Vornadel" "Symbol:      midi_in" "Symbol:      osc1_waveform"
                 "Symbol:      env2_attack" "Symbol:      flt_lp_cutoff" "Has latency:       yes")
  string(FIND "${out}" "${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "lv2info does not show '${expected}':\n${out}")
  endif()
endforeach()
