# Moc runs again only when a header it already knows changes. A header added to
# a globbed folder must wake it too: when the list of sources differs from the
# last configure, the target's moc stamp is removed so the next build re-scans.
function(kc_autogen_follows_sources target sources)
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  string(REPLACE ";" "\n" _text "${sources}")
  set(_old "")
  if(EXISTS ${_list})
    file(READ ${_list} _old)
  endif()
  if(NOT _old STREQUAL _text)
    file(WRITE ${_list} "${_text}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# One static library per folder. Sources are picked up by glob so that adding a
# file never means editing a list; CONFIGURE_DEPENDS re-globs on every build.
function(kc_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT _srcs)
    set(_stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${_stub} "// ${name} has no sources yet.\n")
    set(_srcs ${_stub})
  endif()
  add_library(${name} STATIC ${_srcs})
  kc_autogen_follows_sources(${name} "${_srcs}")
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS})
endfunction()

# Most of a test file's compile time goes to the Qt and GoogleTest headers, so
# the test files of a folder are compiled KC_TEST_UNITY_SIZE at a time, each
# group as one unit. A unit includes its files by their path below tests/, so it
# reads the same in every clone and the compiler cache shares it; it is rewritten
# only when the folder's file list changes.
option(KC_TEST_UNITY "Compile the test files of a folder in groups" ON)
set(KC_TEST_UNITY_SIZE 8 CACHE STRING "Test files compiled as one unit")
function(kc_test_units name sources out)
  set(_cpps ${sources})
  list(FILTER _cpps INCLUDE REGEX "\\.cpp$")
  list(SORT _cpps)
  set(_units)
  set(_text "")
  set(_count 0)
  list(LENGTH _cpps _left)
  foreach(_src IN LISTS _cpps)
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/tests ${_src})
    string(APPEND _text "#include \"${_rel}\"\n")
    math(EXPR _count "${_count} + 1")
    math(EXPR _left "${_left} - 1")
    if(_count EQUAL KC_TEST_UNITY_SIZE OR _left EQUAL 0)
      list(LENGTH _units _index)
      set(_unit ${CMAKE_CURRENT_BINARY_DIR}/units/${name}_${_index}.cpp)
      file(CONFIGURE OUTPUT ${_unit} CONTENT "// Generated: test files compiled as one unit.\n${_text}" @ONLY)
      list(APPEND _units ${_unit})
      set(_text "")
      set(_count 0)
    endif()
  endforeach()
  set(${out} ${_units} PARENT_SCOPE)
endfunction()

# One GoogleTest binary per folder under tests/. KC_TEST_APP picks the
# application object the shared test main creates (core, gui or widgets).
function(kc_test name)
  cmake_parse_arguments(ARG "" "APP" "LIBS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT _srcs)
    return()
  endif()
  if(NOT ARG_APP)
    set(ARG_APP widgets)
  endif()
  if(KC_TEST_UNITY)
    kc_test_units(${name} "${_srcs}" _units)
    add_executable(${name} ${_units} ${CMAKE_SOURCE_DIR}/tests/common/TestMain.cpp)
    # Test files declare no Q_OBJECT classes: nothing for moc to do.
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  else()
    add_executable(${name} ${_srcs} ${CMAKE_SOURCE_DIR}/tests/common/TestMain.cpp)
    kc_autogen_follows_sources(${name} "${_srcs}")
  endif()
  target_compile_definitions(${name} PRIVATE KC_TEST_APP_${ARG_APP}=1)
  # The test code itself needs no more than light optimisation; the code under
  # test keeps its libraries' flags.
  if(CMAKE_BUILD_TYPE MATCHES "Rel")
    target_compile_options(${name} PRIVATE -O1)
  endif()
  # A unit's files keep their fixtures in anonymous namespaces: GCC's warning that
  # a test class derives from such a type in an included file says nothing here.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kc_qttest Qt6::Widgets GTest::gtest GTest::gmock)
  add_dependencies(${name} kc_resources)
  kc_test_suites(${name})
endfunction()

# ctest runs each GoogleTest suite of the binary as one test (cmake/TestSuites.cmake),
# and the suites the binary's KC_PLAIN_PATH_SUITES property names once more on
# the plain paths.
set(KC_TEST_SUITE_TIMEOUT 300 CACHE STRING "Seconds one test suite may take")
function(kc_test_suites name)
  set(_include ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  file(GENERATE OUTPUT ${_include} CONTENT
"include(\"${CMAKE_SOURCE_DIR}/cmake/TestSuites.cmake\")
kc_add_test_suites(\"$<TARGET_FILE:${name}>\" \"${CMAKE_CURRENT_BINARY_DIR}\"
    \"${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.txt\" ${KC_TEST_SUITE_TIMEOUT}
    \"$<TARGET_PROPERTY:${name},KC_PLAIN_PATH_SUITES>\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()
