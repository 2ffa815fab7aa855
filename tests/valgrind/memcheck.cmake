# Runs one Yorick test script under valgrind's memcheck and checks the
# report with vgcheck.  Called as
#   cmake -DVALGRIND=... -DYORICK=... -DCHECKER=... -DHARNESS=... \
#         -DBUILD_DIR=... -DSOURCE_DIR=... -DSCRIPT=... -DREPORT=... \
#         [-DSUPPRESSIONS=...] [-DPRELOAD=lib.so -DEXPECT=regex] \
#         [-DPLANNER_LEAK_LIMIT=bytes] \
#         -P memcheck.cmake
# Without EXPECT the test passes when the script passes and the report
# shows no fault of the plugin.  With EXPECT (used with a PRELOAD library
# that plants a fault) it passes only when the checker finds a fault and
# its output matches the regular expression EXPECT: the check can fail.

foreach(_v VALGRIND YORICK CHECKER HARNESS BUILD_DIR SOURCE_DIR SCRIPT REPORT)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "memcheck.cmake: ${_v} is not set")
  endif()
endforeach()

set(_vg_args
  --tool=memcheck
  --leak-check=full
  --show-leak-kinds=definite,indirect,possible
  --track-origins=yes
  --num-callers=40
  --child-silent-after-fork=yes
  --xml=yes
  --xml-file=${REPORT})
if(SUPPRESSIONS)
  list(APPEND _vg_args --suppressions=${SUPPRESSIONS})
endif()

set(_env)
if(PRELOAD)
  set(_env ${CMAKE_COMMAND} -E env LD_PRELOAD=${PRELOAD})
endif()

file(REMOVE ${REPORT})
execute_process(
  COMMAND ${_env} ${VALGRIND} ${_vg_args}
          ${YORICK} -batch ${HARNESS} ${BUILD_DIR} ${SOURCE_DIR} ${SCRIPT}
  RESULT_VARIABLE _script_rc)

set(_check_args)
if(DEFINED PLANNER_LEAK_LIMIT)
  set(_check_args --planner-leak-limit=${PLANNER_LEAK_LIMIT})
endif()
execute_process(
  COMMAND ${CHECKER} ${_check_args} ${REPORT}
  RESULT_VARIABLE _check_rc
  OUTPUT_VARIABLE _check_out
  ERROR_VARIABLE _check_err)
message("${_check_out}${_check_err}")

if(DEFINED EXPECT)
  if(NOT _check_rc EQUAL 1)
    message(FATAL_ERROR "the planted fault was not reported (vgcheck exit ${_check_rc})")
  endif()
  if(NOT _check_out MATCHES "${EXPECT}")
    message(FATAL_ERROR "vgcheck reported faults, but none matching: ${EXPECT}")
  endif()
  message("planted fault found, as it must be")
  return()
endif()

if(NOT _script_rc EQUAL 0)
  message(FATAL_ERROR "${SCRIPT} failed under valgrind (exit ${_script_rc})")
endif()
if(NOT _check_rc EQUAL 0)
  message(FATAL_ERROR "memcheck found faults of the plugin (report: ${REPORT})")
endif()
