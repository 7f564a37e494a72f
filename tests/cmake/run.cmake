# run(DIR OUTPUT COMMAND...): runs the command in DIR, its output in OUTPUT;
# fails the test if it fails. Included by the build tests.
function(run dir output)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${dir}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}")
  endif()
  set(${output} "${out}" PARENT_SCOPE)
endfunction()
