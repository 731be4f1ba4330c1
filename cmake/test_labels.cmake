# Run by ctest after the discovered tests of zelvane_tests are added: gives each test its labels.
# Expects ZELVANE_SOURCE_DIR and ZELVANE_TEST_LIST (the name of the list of discovered tests).
#   unit / blackbox   where the test's suite is defined: src/ or tests/
#   <toolchain>, slow from tests/labels.txt, by suite or by `Suite.Test`
#   untabled          a black-box suite tests/labels.txt lacks (the TestLabels unit test fails too)
# and the resource locks the table names (`lock:<name>`).

cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW)

# Suites defined by the black-box tests.
file(GLOB _zl_blackbox_sources "${ZELVANE_SOURCE_DIR}/tests/*.cpp")
set(_zl_blackbox_suites)
foreach(_zl_source IN LISTS _zl_blackbox_sources)
  file(STRINGS "${_zl_source}" _zl_lines REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
  foreach(_zl_line IN LISTS _zl_lines)
    if(_zl_line MATCHES "^[A-Z_]+\\( *([A-Za-z0-9_]+)")
      list(APPEND _zl_blackbox_suites "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES _zl_blackbox_suites)

# The table: `_zl_labels_<key>` holds the labels of each suite or test named.
file(STRINGS "${ZELVANE_SOURCE_DIR}/tests/labels.txt" _zl_rows)
foreach(_zl_row IN LISTS _zl_rows)
  string(REGEX REPLACE "#.*" "" _zl_row "${_zl_row}")
  string(STRIP "${_zl_row}" _zl_row)
  if(_zl_row STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" _zl_fields "${_zl_row}")
  list(POP_FRONT _zl_fields _zl_key)
  set(_zl_tabled_${_zl_key} TRUE)
  list(APPEND _zl_labels_${_zl_key} ${_zl_fields})
endforeach()

foreach(_zl_test IN LISTS ${ZELVANE_TEST_LIST})
  # `[Prefix/]Suite.Test[/parameter]`
  string(FIND "${_zl_test}" "." _zl_dot)
  string(SUBSTRING "${_zl_test}" 0 ${_zl_dot} _zl_suite)
  math(EXPR _zl_after "${_zl_dot} + 1")
  string(SUBSTRING "${_zl_test}" ${_zl_after} -1 _zl_name)
  string(REGEX REPLACE "^.*/" "" _zl_suite "${_zl_suite}")
  string(REGEX REPLACE "/.*$" "" _zl_name "${_zl_name}")
  if(_zl_suite IN_LIST _zl_blackbox_suites)
    set(_zl_labels blackbox)
    if(NOT _zl_tabled_${_zl_suite})
      list(APPEND _zl_labels untabled)
    endif()
  else()
    set(_zl_labels unit)
  endif()
  list(APPEND _zl_labels ${_zl_labels_${_zl_suite}} ${_zl_labels_${_zl_suite}.${_zl_name}})
  list(REMOVE_DUPLICATES _zl_labels)
  # `lock:<name>` is no label: tests holding the same one never run at the same time.
  set(_zl_locks ${_zl_labels})
  list(FILTER _zl_labels EXCLUDE REGEX "^lock:")
  list(FILTER _zl_locks INCLUDE REGEX "^lock:")
  list(TRANSFORM _zl_locks REPLACE "^lock:" "")
  set_tests_properties("${_zl_test}" PROPERTIES LABELS "${_zl_labels}")
  if(_zl_locks)
    set_tests_properties("${_zl_test}" PROPERTIES RESOURCE_LOCK "${_zl_locks}")
  endif()
endforeach()

cmake_policy(POP)
