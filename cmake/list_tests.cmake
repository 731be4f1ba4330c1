# Run after each link of zelvane_tests: writes the names of its tests, one `Suite.Test` a line
# (`Prefix/Suite.Test/parameter` for parameterised ones), which ctest reads through tests.cmake.
# Expects TEST_BINARY and OUTPUT.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env ASAN_OPTIONS=detect_leaks=0 "${TEST_BINARY}" --gtest_list_tests
  OUTPUT_VARIABLE _zl_listing
  RESULT_VARIABLE _zl_result
  TIMEOUT 120)
if(NOT _zl_result EQUAL 0)
  message(FATAL_ERROR "${TEST_BINARY} --gtest_list_tests failed: ${_zl_result}")
endif()
# Drop the listing's comments (a parameter's value can hold any character) and the characters
# a CMake list cannot carry, then join each suite to its tests.
string(REGEX REPLACE "[ \t]*#[^\n]*" "" _zl_listing "${_zl_listing}")
string(REGEX REPLACE "[][;\\\\]" "" _zl_listing "${_zl_listing}")
string(REPLACE "\n" ";" _zl_lines "${_zl_listing}")
set(_zl_names "")
set(_zl_suite "")
foreach(_zl_line IN LISTS _zl_lines)
  if(_zl_line MATCHES "^  +([^ ]+)$")
    string(APPEND _zl_names "${_zl_suite}${CMAKE_MATCH_1}\n")
  elseif(_zl_line MATCHES "^([^ ]+\\.)$")
    set(_zl_suite "${CMAKE_MATCH_1}")
  endif()
endforeach()
file(WRITE "${OUTPUT}.tmp" "${_zl_names}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
