# Makes the prompt font twice more and compares both with the build's copy.
file(REMOVE_RECURSE ${WORK})
foreach(run IN ITEMS first second)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${EPOCH} ${PYTHON} ${SCRIPT} ${DEJAVU} ${WORK}/${run}.ttf
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${BUILT} ${WORK}/${run}.ttf RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "the ${run} new prompt font differs from ${BUILT}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
