# Runs one distributed test script on 2 ranks of mpy, each under valgrind's
# memcheck, and checks every rank's report with vgcheck for faults of the
# distributed library.  Called as
#   cmake -DVALGRIND=... -DMPIRUN=... -DTIMEOUT=... -DMPY=... \
#         -DCHECKER=... -DHARNESS=... -DBUILD_DIR=... -DSOURCE_DIR=... \
#         -DSCRIPT=... -DREPORT=prefix -DSUPPRESSIONS=... \
#         [-DPRELOAD=lib.so -DEXPECT=regex] -P memcheck.cmake
# Without EXPECT the test passes when the script passes on both ranks and
# no report shows a fault.  With EXPECT (a PRELOAD library planting a
# fault) it passes only when a report shows a fault matching EXPECT.

foreach(_v VALGRIND MPIRUN TIMEOUT MPY CHECKER HARNESS BUILD_DIR SOURCE_DIR
        SCRIPT REPORT SUPPRESSIONS)
  if(NOT DEFINED ${_v})
    message(FATAL_ERROR "memcheck.cmake: ${_v} is not set")
  endif()
endforeach()

set(_preload)
if(PRELOAD)
  # mpirun passes the variable on to both ranks.
  set(_preload -x LD_PRELOAD=${PRELOAD})
endif()

file(GLOB _old "${REPORT}.*.xml")
if(_old)
  file(REMOVE ${_old})
endif()
execute_process(
  COMMAND ${TIMEOUT} -k 10 600
          ${MPIRUN} --allow-run-as-root --oversubscribe
          --mca pml ucx --mca pml_ucx_tls any --mca pml_ucx_devices any
          ${_preload} -np 2
          ${VALGRIND} --tool=memcheck --leak-check=full
          --show-leak-kinds=definite,indirect,possible --track-origins=yes
          --num-callers=40 --suppressions=${SUPPRESSIONS}
          --xml=yes --xml-file=${REPORT}.%q{OMPI_COMM_WORLD_RANK}.xml
          ${MPY} -batch ${HARNESS} ${BUILD_DIR} ${SOURCE_DIR} ${SCRIPT}
  RESULT_VARIABLE _script_rc)

set(_faults 0)
set(_all_out "")
foreach(_rank 0 1)
  execute_process(
    COMMAND ${CHECKER} ${REPORT}.${_rank}.xml morv_fftw3_mpi.so
    RESULT_VARIABLE _check_rc
    OUTPUT_VARIABLE _check_out
    ERROR_VARIABLE _check_err)
  message("rank ${_rank}: ${_check_out}${_check_err}")
  string(APPEND _all_out "${_check_out}")
  if(_check_rc EQUAL 1)
    math(EXPR _faults "${_faults} + 1")
  elseif(NOT _check_rc EQUAL 0)
    message(FATAL_ERROR "no complete valgrind report for rank ${_rank}")
  endif()
endforeach()

if(DEFINED EXPECT)
  if(_faults EQUAL 0)
    message(FATAL_ERROR "the planted fault was not reported")
  endif()
  if(NOT _all_out MATCHES "${EXPECT}")
    message(FATAL_ERROR "faults reported, but none matching: ${EXPECT}")
  endif()
  message("planted fault found, as it must be")
  return()
endif()

if(NOT _script_rc EQUAL 0)
  message(FATAL_ERROR "${SCRIPT} failed under valgrind (exit ${_script_rc})")
endif()
if(_faults GREATER 0)
  message(FATAL_ERROR "memcheck found faults of morv_fftw3_mpi.so (reports: ${REPORT}.*.xml)")
endif()
