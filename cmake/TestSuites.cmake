# Read by ctest (not by the configure step): registers one CTest test per
# GoogleTest suite of a test binary, so that a suite's tests share one process.
# Starting a test process (loading Qt, making the application object) costs more
# than most tests themselves; one process per suite keeps the start-up cost to a
# few hundred processes while ctest still runs suites in parallel.
#
# The suite list is read from the binary when it is newer than the last list.
#
# The suites named in plain_suites (a suite of a parameterised test by its name
# without the instantiation's prefix) test code with a fast path for some
# processors: each of them runs a second time, as "<Suite>.plain", with
# KESTRUN_PLAIN_PATHS=1, so that the plain path a machine without those
# instructions takes is tested on every machine.

# The environment every suite runs in, and the one that sends a suite down the plain paths.
set(KC_SUITE_ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
set(KC_PLAIN_PATHS_ENVIRONMENT "KESTRUN_PLAIN_PATHS=1")

function(kc_add_test_suites exe workdir list_file timeout plain_suites)
  if(NOT EXISTS "${exe}")
    get_filename_component(_name "${exe}" NAME)
    add_test("${_name}_NOT_BUILT" "${_name}_NOT_BUILT")
    return()
  endif()
  if(NOT EXISTS "${list_file}" OR "${exe}" IS_NEWER_THAN "${list_file}")
    execute_process(
      COMMAND "${exe}" --gtest_list_tests
      WORKING_DIRECTORY "${workdir}"
      TIMEOUT 60
      OUTPUT_VARIABLE _out
      ERROR_VARIABLE _err
      RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
      get_filename_component(_name "${exe}" NAME)
      add_test("${_name}_LIST_FAILED" "${exe}" --gtest_list_tests)
      return()
    endif()
    # Suite lines start in the first column and end with a dot, maybe followed
    # by a "# TypeParam = ..." comment; test lines are indented. A suite of
    # disabled tests only (helpers that other tests start) would run nothing:
    # it gets no entry.
    string(REPLACE "\n" ";" _lines "${_out}")
    set(_suites "")
    set(_suite "")
    foreach(_line IN LISTS _lines)
      if(_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(_suite "${CMAKE_MATCH_1}")
      elseif(_line MATCHES "^  [^ ]" AND NOT _line MATCHES "^  DISABLED_" AND NOT _suite STREQUAL "")
        list(APPEND _suites "${_suite}")
      endif()
    endforeach()
    list(REMOVE_DUPLICATES _suites)
    file(WRITE "${list_file}" "${_suites}")
  endif()
  file(READ "${list_file}" _suites)
  set(_plain_found "")
  foreach(_suite IN LISTS _suites)
    # Disabled tests are not run: they are helpers that other tests start.
    add_test("${_suite}" "${exe}" "--gtest_filter=${_suite}.*")
    set_tests_properties("${_suite}" PROPERTIES
      WORKING_DIRECTORY "${workdir}"
      ENVIRONMENT "${KC_SUITE_ENVIRONMENT}"
      TIMEOUT ${timeout})
    # (IN_LIST is not at hand: ctest reads this file under the oldest policies.)
    string(REGEX REPLACE "^.*/" "" _bare "${_suite}")
    list(FIND plain_suites "${_bare}" _plain)
    if(_plain GREATER -1)
      list(APPEND _plain_found "${_bare}")
      add_test("${_suite}.plain" "${exe}" "--gtest_filter=${_suite}.*")
      set_tests_properties("${_suite}.plain" PROPERTIES
        WORKING_DIRECTORY "${workdir}"
        ENVIRONMENT "${KC_SUITE_ENVIRONMENT};${KC_PLAIN_PATHS_ENVIRONMENT}"
        TIMEOUT ${timeout})
    endif()
  endforeach()
  # A name that matches no suite (renamed, removed) would quietly leave a path
  # untested: it fails instead.
  foreach(_name IN LISTS plain_suites)
    list(FIND _plain_found "${_name}" _found)
    if(_found EQUAL -1)
      add_test("${_name}.plain_NO_SUCH_SUITE" "${_name}.plain_NO_SUCH_SUITE")
    endif()
  endforeach()
endfunction()
