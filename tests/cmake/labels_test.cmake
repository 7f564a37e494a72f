# The labels the README names select what it says they select:
# `ctest -L LABEL` runs exactly the tests of LABEL's program, and the
# platform's label runs them all. A label lost on the way (a list of labels
# cut to its first) selects nothing, or too little.
#
#   cmake -DCTEST=... -DTEST_DIR=... -DPLATFORM=posix|windows -P labels_test.cmake
cmake_minimum_required(VERSION 3.20)

# Each label, and the program its tests run: one element of a test's
# command, ";" joined and closed. The disk tests are POSIX's alone.
set(kinds unit e2e disk build)
set(program_unit "/unit_tests(\\.exe)?;")
set(program_e2e "/e2e_tests(\\.exe)?;")
set(program_disk "/disk_failure_tests;")
set(program_build "/tests/cmake/[a-z_]+_test\\.cmake;")
set(may_be_empty_windows disk)

# The names `ctest -N` lists with the further arguments, sorted, in `names`.
function(listed names)
  execute_process(COMMAND "${CTEST}" --test-dir "${TEST_DIR}" -N ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest -N ${ARGN} failed (${status}):\n${out}")
  endif()
  string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" lines "${out}")
  set(found "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^Test +#[0-9]+: " "" name "${line}")
    list(APPEND found "${name}")
  endforeach()
  list(SORT found)
  set(${names} "${found}" PARENT_SCOPE)
endfunction()

# Every test's name and command, from ctest's own description of them;
# fixture helpers (set up, clean up) are pulled in by whatever needs them
# and are left out of every selection compared.
execute_process(COMMAND "${CTEST}" --test-dir "${TEST_DIR}" --show-only=json-v1
                RESULT_VARIABLE status OUTPUT_VARIABLE json ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest --show-only=json-v1 failed (${status}): ${error}")
endif()
string(JSON count LENGTH "${json}" tests)
set(all "")
set(helpers "")
foreach(kind IN LISTS kinds)
  set(expected_${kind} "")
endforeach()
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" tests ${i} name)
  string(JSON properties ERROR_VARIABLE none GET "${json}" tests ${i} properties)
  if(properties MATCHES "\"FIXTURES_(SETUP|CLEANUP)\"")
    list(APPEND helpers "${name}")
    continue()
  endif()
  list(APPEND all "${name}")
  string(JSON words LENGTH "${json}" tests ${i} command)
  set(command "")
  math(EXPR last_word "${words} - 1")
  foreach(w RANGE ${last_word})
    string(JSON word GET "${json}" tests ${i} command ${w})
    string(APPEND command "${word};")
  endforeach()
  foreach(kind IN LISTS kinds)
    if(command MATCHES "${program_${kind}}")
      list(APPEND expected_${kind} "${name}")
    endif()
  endforeach()
endforeach()

foreach(label IN LISTS kinds PLATFORM)
  if(label STREQUAL PLATFORM)
    set(expected "${all}")
  else()
    set(expected "${expected_${label}}")
  endif()
  list(SORT expected)
  if(expected STREQUAL "" AND NOT label IN_LIST may_be_empty_${PLATFORM})
    message(FATAL_ERROR "no test runs what the label ${label} stands for: the check itself is out of date")
  endif()
  listed(selected -L "^${label}$")
  if(helpers)
    list(REMOVE_ITEM selected ${helpers})
  endif()
  if(NOT selected STREQUAL expected)
    list(JOIN selected "\n  " selected)
    list(JOIN expected "\n  " expected)
    message(FATAL_ERROR "ctest -L ${label} selects\n  ${selected}\nbut should select\n  ${expected}")
  endif()
  list(LENGTH selected n)
  message(STATUS "ctest -L ${label}: ${n} tests")
endforeach()
