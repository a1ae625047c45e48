# Run by CTest when it starts (through a test program's include file): lists the program's suites, once per
# build of the program, and adds one test per suite.

if(NOT EXISTS "${KORVANE_SUITE_EXE}")
  # Not built yet: the test says so instead of the suites vanishing from the run.
  add_test("${KORVANE_SUITE_FOLDER}/NOT_BUILT" "${KORVANE_SUITE_CMAKE}" -E false)
  return()
endif()

# Listed again when the program is rebuilt or its environment changed (a new configure).
if(NOT EXISTS "${KORVANE_SUITE_LIST}" OR "${KORVANE_SUITE_EXE}" IS_NEWER_THAN "${KORVANE_SUITE_LIST}"
   OR "${KORVANE_SUITE_INCLUDE}" IS_NEWER_THAN "${KORVANE_SUITE_LIST}")
  execute_process(COMMAND env ${KORVANE_SUITE_ENV} "${KORVANE_SUITE_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${KORVANE_SUITE_WORKDIR}" OUTPUT_VARIABLE listing ERROR_VARIABLE errors
    RESULT_VARIABLE result TIMEOUT 60)
  if(NOT result EQUAL 0)
    # Not cached, so the next run lists again.
    message(WARNING "${KORVANE_SUITE_EXE} --gtest_list_tests failed (${result}): ${errors}")
    add_test("${KORVANE_SUITE_FOLDER}/NOT_LISTED" "${KORVANE_SUITE_CMAKE}" -E false)
    return()
  endif()
  list(JOIN KORVANE_SUITE_ENV " " env_args)
  set(lines "")
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" listing "${listing}")
  foreach(line IN LISTS listing)
    # Suite lines start in the first column and end with a dot, perhaps followed by a type comment.
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      set(name "${KORVANE_SUITE_FOLDER}/${suite}")
      string(APPEND lines "add_test([=[${name}]=] env ${env_args} [=[${KORVANE_SUITE_EXE}]=] "
                          "[=[--gtest_filter=${suite}.*]=])\n"
                          "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY "
                          "[=[${KORVANE_SUITE_WORKDIR}]=] TIMEOUT 900)\n")
    endif()
  endforeach()
  file(WRITE "${KORVANE_SUITE_LIST}" "${lines}")
endif()
include("${KORVANE_SUITE_LIST}")
