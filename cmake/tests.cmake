# Run by ctest: adds the tests of zelvane_tests from the names list_tests.cmake wrote, and gives
# each its labels. Expects ZELVANE_SOURCE_DIR, ZELVANE_TEST_BINARY, ZELVANE_TEST_NAMES (that
# list) and ZELVANE_WORK_DIR.
#
# A black-box test (its suite is defined under tests/) is a ctest test of its own. A unit suite
# is one ctest test that runs the whole suite in one process: its tests take milliseconds, and
# starting the sanitizer build's test program costs more than most of them. A unit test with a
# line of its own in tests/labels.txt is kept apart, since its labels differ from its suite's.
#
# Labels:
#   unit / blackbox   where the test's suite is defined: src/ or tests/
#   <toolchain>, slow from tests/labels.txt, by suite or by `Suite.Test`
#   untabled          a black-box suite tests/labels.txt lacks (the TestLabels unit test fails too)
# and the resource locks the table names (`lock:<name>`).

cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW)

if(NOT EXISTS "${ZELVANE_TEST_NAMES}")
  add_test(zelvane_tests_NOT_BUILT "${ZELVANE_TEST_BINARY}_NOT_BUILT")
  cmake_policy(POP)
  return()
endif()

# Suites defined by the black-box tests: `_zl_blackbox_<suite>` is set for each.
file(GLOB _zl_blackbox_sources "${ZELVANE_SOURCE_DIR}/tests/*.cpp")
foreach(_zl_source IN LISTS _zl_blackbox_sources)
  file(STRINGS "${_zl_source}" _zl_lines REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
  foreach(_zl_line IN LISTS _zl_lines)
    if(_zl_line MATCHES "^[A-Z_]+\\( *([A-Za-z0-9_]+)")
      set(_zl_blackbox_${CMAKE_MATCH_1} TRUE)
    endif()
  endforeach()
endforeach()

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
  # A warm-up row: the toolchains it names are fixtures it sets up.
  if(_zl_fields MATCHES "(^|;)warm-up:")
    list(APPEND _zl_warm_ups "${_zl_key}")
    foreach(_zl_field IN LISTS _zl_fields)
      if(NOT _zl_field MATCHES "^(warm-up:|lock:)" AND NOT _zl_field MATCHES "^(cargo|slow)$")
        set(_zl_warmed_${_zl_field} TRUE)
        list(APPEND _zl_sets_up_${_zl_key} "cargo-${_zl_field}")
      endif()
    endforeach()
  endif()
endforeach()

# What every test's environment sets. Crates build as on a CI machine: without incremental state
# or debug information, which no test reads and which cost about a fifth of each debug build.
# PyO3's build script looks the interpreter up on PATH when PYO3_PYTHON is unset, and then runs
# again whenever PATH changes: a test that puts a shim first on PATH would rebuild PyO3 and
# everything above it in the shared target folder, twice (for itself, then for the next test with
# the usual PATH).
# Where `python3` on PATH is a version manager's launcher (a shell script that starts the
# interpreter it picks, at several times the interpreter's own start-up cost), the folder of the
# interpreter it picks comes first on the tests' PATH: the suite starts python3 thousands of
# times.
set(_zl_environment "CARGO_INCREMENTAL=0;CARGO_PROFILE_DEV_DEBUG=0")
set(_zl_environment_changes "")
find_program(_zl_python3 python3)
if(_zl_python3)
  execute_process(COMMAND "${_zl_python3}" -c "import sys; print(sys.executable)"
                  OUTPUT_VARIABLE _zl_interpreter OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _zl_asked ERROR_QUIET)
  if(NOT _zl_asked EQUAL 0 OR NOT IS_ABSOLUTE "${_zl_interpreter}"
     OR NOT EXISTS "${_zl_interpreter}")
    set(_zl_interpreter "${_zl_python3}")
  endif()
  get_filename_component(_zl_found_in "${_zl_python3}" DIRECTORY)
  get_filename_component(_zl_interpreter_in "${_zl_interpreter}" DIRECTORY)
  if(NOT _zl_found_in STREQUAL _zl_interpreter_in)
    list(APPEND _zl_environment_changes "PATH=path_list_prepend:${_zl_interpreter_in}")
  endif()
  list(APPEND _zl_environment "PYO3_PYTHON=${_zl_interpreter}")
endif()

# Adds the ctest test `name` running the tests `filter` selects, labelled with `labels`
# (`lock:<name>` entries become resource locks, `warm-up:<profile>` makes a warm-up test).
#
# A warm-up test (tests/cargo_warm_up_test.cpp) builds the dependencies of one family of
# generated crates into the suite's shared cargo target folder: it sets up the fixture
# `cargo-<toolchain>` of each toolchain its own row of tests/labels.txt names, and every test
# labelled `cargo` and one of those toolchains requires it, so that it starts once they are
# built instead of building them itself while the others wait on cargo's lock of that folder.
# The warm-up tests of one profile run one after another (DEPENDS, which holds even when one
# fails or is skipped), in the order they are defined: cargo locks each profile's folder, and a
# test waiting there would count the wait as its own time. For that reason too, a test labelled
# `cargo` starts only after every warm-up test of the run (DEPENDS, which only orders): every
# cargo command, even one with nothing to build, waits while a warm-up holds the lock. A run of
# a few tests still runs only the warm-ups of their fixtures.
function(_zl_add name filter labels)
  add_test("${name}" "${ZELVANE_TEST_BINARY}" "--gtest_filter=${filter}"
           --gtest_also_run_disabled_tests)
  set(_warm_up ${labels})
  list(FILTER _warm_up INCLUDE REGEX "^warm-up:")
  list(FILTER labels EXCLUDE REGEX "^warm-up:")
  set(_locks ${labels})
  list(FILTER labels EXCLUDE REGEX "^lock:")
  list(FILTER _locks INCLUDE REGEX "^lock:")
  list(TRANSFORM _locks REPLACE "^lock:" "")
  set_tests_properties("${name}" PROPERTIES
    WORKING_DIRECTORY "${ZELVANE_WORK_DIR}"
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
    TIMEOUT 1800
    LABELS "${labels}"
    ENVIRONMENT "${_zl_environment}"
    ENVIRONMENT_MODIFICATION "${_zl_environment_changes}")
  if(_locks)
    set_tests_properties("${name}" PROPERTIES RESOURCE_LOCK "${_locks}")
  endif()
  if(_warm_up)
    list(TRANSFORM _warm_up REPLACE "^warm-up:" "")
    set_tests_properties("${name}" PROPERTIES FIXTURES_SETUP "${_zl_sets_up_${name}}")
    foreach(_chain IN LISTS _warm_up)
      if(_zl_last_warm_up_${_chain})
        set_tests_properties("${name}" PROPERTIES DEPENDS "${_zl_last_warm_up_${_chain}}")
      endif()
      set(_zl_last_warm_up_${_chain} "${name}" PARENT_SCOPE)
    endforeach()
  elseif("cargo" IN_LIST labels)
    set(_fixtures)
    foreach(_label IN LISTS labels)
      if(_zl_warmed_${_label})
        list(APPEND _fixtures "cargo-${_label}")
      endif()
    endforeach()
    if(_fixtures)
      set_tests_properties("${name}" PROPERTIES FIXTURES_REQUIRED "${_fixtures}")
    endif()
    set_tests_properties("${name}" PROPERTIES DEPENDS "${_zl_warm_ups}")
  endif()
  # Without timings of an earlier run (a fresh clone), ctest starts the tests with the highest
  # cost first: the slow ones then run beside the quick ones instead of after them.
  if("slow" IN_LIST labels)
    set_tests_properties("${name}" PROPERTIES COST 100)
  endif()
endfunction()

file(STRINGS "${ZELVANE_TEST_NAMES}" _zl_tests)
set(_zl_unit_suites)
foreach(_zl_test IN LISTS _zl_tests)
  # `[Prefix/]Suite.Test[/parameter]`
  string(FIND "${_zl_test}" "." _zl_dot)
  string(SUBSTRING "${_zl_test}" 0 ${_zl_dot} _zl_group)
  math(EXPR _zl_after "${_zl_dot} + 1")
  string(SUBSTRING "${_zl_test}" ${_zl_after} -1 _zl_name)
  string(REGEX REPLACE "^.*/" "" _zl_suite "${_zl_group}")
  string(REGEX REPLACE "/.*$" "" _zl_name "${_zl_name}")
  if(_zl_blackbox_${_zl_suite})
    set(_zl_labels blackbox)
    if(NOT _zl_tabled_${_zl_suite})
      list(APPEND _zl_labels untabled)
    endif()
  else()
    set(_zl_labels unit)
  endif()
  list(APPEND _zl_labels ${_zl_labels_${_zl_suite}})
  if(_zl_labels MATCHES "^unit(;|$)" AND NOT _zl_tabled_${_zl_suite}.${_zl_name})
    # A unit test labelled as its suite: it runs with the suite.
    if(NOT _zl_seen_${_zl_group})
      set(_zl_seen_${_zl_group} TRUE)
      list(APPEND _zl_unit_suites "${_zl_group}")
      set(_zl_group_labels_${_zl_group} ${_zl_labels})
    endif()
    continue()
  endif()
  list(APPEND _zl_labels ${_zl_labels_${_zl_suite}.${_zl_name}})
  list(REMOVE_DUPLICATES _zl_labels)
  if(_zl_labels MATCHES "^unit(;|$)")
    list(APPEND _zl_apart_${_zl_group} "${_zl_test}")
  endif()
  _zl_add("${_zl_test}" "${_zl_test}" "${_zl_labels}")
endforeach()

foreach(_zl_group IN LISTS _zl_unit_suites)
  set(_zl_filter "${_zl_group}.*")
  if(_zl_apart_${_zl_group})
    list(JOIN _zl_apart_${_zl_group} ":" _zl_apart)
    string(APPEND _zl_filter "-${_zl_apart}")
  endif()
  _zl_add("${_zl_group}" "${_zl_filter}" "${_zl_group_labels_${_zl_group}}")
endforeach()

cmake_policy(POP)
