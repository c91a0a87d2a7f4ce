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
  add_executable(${name} ${_srcs} ${CMAKE_SOURCE_DIR}/tests/common/TestMain.cpp)
  kc_autogen_follows_sources(${name} "${_srcs}")
  target_compile_definitions(${name} PRIVATE KC_TEST_APP_${ARG_APP}=1)
  # The test code itself needs no more than light optimisation; the code under
  # test keeps its libraries' flags.
  if(CMAKE_BUILD_TYPE MATCHES "Rel")
    target_compile_options(${name} PRIVATE -O1)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kc_qttest Qt6::Widgets GTest::gtest GTest::gmock)
  add_dependencies(${name} kc_resources)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endfunction()
