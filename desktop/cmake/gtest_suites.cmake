# One ctest test per GoogleTest suite of a test program: `Suite` runs the program with
# --gtest_filter=Suite.*, so each suite runs in a process of its own and its tests one after
# another in it. A process per test would start the program some 700 times; under the sanitizers
# that start alone takes about half a second of CPU, which is most of the run on a small machine.
#
#   tessarine_add_gtest_suites(<target> TIMEOUT <seconds>)
#
# The suites are listed after each build of the target (like gtest_discover_tests), so a new
# suite needs no change here. Included in script mode, this file writes the list.

if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND "${PROGRAM}" --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 300)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${rc}):\n${listing}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(script "")
  foreach(line IN LISTS lines)
    # Suite lines start in the first column and end with a dot (a comment may follow).
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND script
        "add_test([=[${suite}]=] [=[${PROGRAM}]=] [=[--gtest_filter=${suite}.*]=])\n"
        "set_tests_properties([=[${suite}]=] PROPERTIES TIMEOUT ${TIMEOUT} WORKING_DIRECTORY [=[${WORKDIR}]=])\n")
    endif()
  endforeach()
  file(WRITE "${OUTPUT}" "${script}")
  return()
endif()

set(TESSARINE_GTEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(tessarine_add_gtest_suites target)
  cmake_parse_arguments(arg "" "TIMEOUT" "" ${ARGN})
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  # What ctest reads: the list once the program is built, else one failing test that says so.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(WRITE "${include_file}"
    "if(EXISTS [=[${list_file}]=])
"
    "  include([=[${list_file}]=])
"
    "else()
"
    "  add_test([=[${target}_NOT_BUILT]=] [=[${target}_NOT_BUILT]=])
"
    "endif()
")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -D "PROGRAM=$<TARGET_FILE:${target}>" -D "OUTPUT=${list_file}"
            -D "TIMEOUT=${arg_TIMEOUT}" -D "WORKDIR=${CMAKE_CURRENT_BINARY_DIR}" -P "${TESSARINE_GTEST_SUITES_SCRIPT}"
    BYPRODUCTS "${list_file}"
    VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
