# Registers a test program's suites with CTest, one CTest test per suite, found when CTest starts.
#
# A test program under the sanitizers spends a good part of a second starting and ending (loading, shadow
# memory, the leak scan), and many suites load content in their set-up: one process per suite instead of one
# per test case keeps most of the parallelism at a fraction of the cost.

set(KORVANE_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/TestSuitesList.cmake")

# korvane_add_test_suites(<target> <folder> <env...>): tests named "<folder>/<Suite>", run in the build folder
# with the given environment variables.
function(korvane_add_test_suites target folder)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(KORVANE_SUITE_EXE \"$<TARGET_FILE:${target}>\")
set(KORVANE_SUITE_FOLDER \"${folder}\")
set(KORVANE_SUITE_LIST \"${list_file}\")
set(KORVANE_SUITE_WORKDIR \"${CMAKE_CURRENT_BINARY_DIR}\")
set(KORVANE_SUITE_ENV \"${ARGN}\")
set(KORVANE_SUITE_CMAKE \"${CMAKE_COMMAND}\")
set(KORVANE_SUITE_INCLUDE \"${include_file}\")
include(\"${KORVANE_SUITES_SCRIPT}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
