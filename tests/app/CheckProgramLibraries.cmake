# Fails when the program names liblinphone (or its media stack) among the
# libraries it needs. The softphone module, when built, must name liblinphone:
# that shows the pattern below still finds what it looks for.
set(_call_libraries "liblinphone|libmediastreamer|libortp|libbelle-sip")

function(kc_needed file out)
  execute_process(COMMAND ${READELF} -d ${file} OUTPUT_VARIABLE _dynamic RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "readelf could not read ${file}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" _lines "${_dynamic}")
  set(${out} "${_lines}" PARENT_SCOPE)
endfunction()

kc_needed(${PROGRAM} _program)
if(NOT _program)
  message(FATAL_ERROR "readelf listed no needed libraries for ${PROGRAM}")
endif()
string(REGEX MATCHALL "${_call_libraries}" _found "${_program}")
if(_found)
  message(FATAL_ERROR "${PROGRAM} needs call libraries: ${_found}")
endif()
if(MODULE)
  kc_needed(${MODULE} _module)
  if(NOT _module MATCHES "liblinphone")
    message(FATAL_ERROR "the softphone module ${MODULE} does not name liblinphone: the check sees nothing")
  endif()
endif()
message(STATUS "${PROGRAM}: no call library among the needed ones")
