# Memory checks: Yorick test scripts run under valgrind's memcheck, and the
# report is checked by vgcheck, which fails on any invalid access or use
# of uninitialised values and on leaks of the plugin's own allocations.
# The selfcheck tests preload a library that plants one fault each and
# pass only when the checker catches it.  Label: valgrind.

set(_vg_dir ${CMAKE_CURRENT_LIST_DIR})
set(_vg_out ${CMAKE_CURRENT_BINARY_DIR}/valgrind)
file(MAKE_DIRECTORY ${_vg_out})

# The coverage script is a test of its own without valgrind, too.
add_test(NAME reliability.cover
  COMMAND ${YORICK_EXECUTABLE} -batch ${CMAKE_CURRENT_SOURCE_DIR}/harness.i
          $<TARGET_FILE_DIR:morv_fftw3> ${PROJECT_SOURCE_DIR} ${_vg_dir}/cover.i
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

# A test-only plugin that reports the counters of the interpreter's own
# allocator, whose small blocks valgrind cannot see; built beside the
# package library, where the test scripts find it.
add_library(morv_memstat MODULE ${_vg_dir}/memstat.cpp)
target_include_directories(morv_memstat PRIVATE ${YORICK_INCLUDE_DIR})
target_compile_options(morv_memstat PRIVATE -Wall -Wextra)
set_target_properties(morv_memstat PROPERTIES
  PREFIX "" SUFFIX ".so"
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:morv_fftw3>)

find_program(VALGRIND_EXECUTABLE valgrind)
if(NOT VALGRIND_EXECUTABLE)
  # A missing tool must not pass for a clean run.
  add_test(NAME valgrind.missing
    COMMAND ${CMAKE_COMMAND} -E echo "valgrind not found: install it to run the memory checks")
  set_tests_properties(valgrind.missing PROPERTIES WILL_FAIL TRUE LABELS valgrind)
  return()
endif()

add_executable(morv_vgcheck ${_vg_dir}/vgcheck.cpp)
target_compile_options(morv_vgcheck PRIVATE -Wall -Wextra)

set(_vg_common
  -DVALGRIND=${VALGRIND_EXECUTABLE}
  -DYORICK=${YORICK_EXECUTABLE}
  -DCHECKER=$<TARGET_FILE:morv_vgcheck>
  -DHARNESS=${CMAKE_CURRENT_SOURCE_DIR}/harness.i
  -DBUILD_DIR=$<TARGET_FILE_DIR:morv_fftw3>
  -DSOURCE_DIR=${PROJECT_SOURCE_DIR})

# Scripts that together reach every transform path, every builtin and
# every error message, plus the operator life cycle and bad input; the
# numeric and behavioural suites run under memcheck as well.
set(_vg_scripts
  ${_vg_dir}/cover.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_info.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_lifecycle.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_badinput.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_wisdom_faults.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_fpe.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_limits.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_new.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_members.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_wisdom.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_utils.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_transform_c2c.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_transform_r2c.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_inplace.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_sharing.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_alignment.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_along.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_r2r.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_convolve.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_center.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_interrupt.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_threads.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_padded.i
  ${CMAKE_CURRENT_SOURCE_DIR}/yorick/test_nufft.i)
foreach(_script IN LISTS _vg_scripts)
  get_filename_component(_name ${_script} NAME_WE)
  add_test(NAME valgrind.${_name}
    COMMAND ${CMAKE_COMMAND} ${_vg_common}
            -DSCRIPT=${_script}
            -DREPORT=${_vg_out}/${_name}.xml
            -P ${_vg_dir}/memcheck.cmake
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(valgrind.${_name} PROPERTIES
    LABELS valgrind TIMEOUT 900 ENVIRONMENT "MORV_UNDER_VALGRIND=1")
endforeach()

# Interrupted plannings: what FFTW's planner held when the interpreter
# broke out of it is lost, at most 64 kB for each of the three (about
# 16 kB each, measured); any other leak is a fault.
add_test(NAME valgrind.planning_interrupted
  COMMAND ${CMAKE_COMMAND} ${_vg_common}
          -DSCRIPT=${_vg_dir}/planning_interrupted.i
          -DREPORT=${_vg_out}/planning_interrupted.xml
          -DPLANNER_LEAK_LIMIT=196608
          -P ${_vg_dir}/memcheck.cmake
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(valgrind.planning_interrupted PROPERTIES
  LABELS valgrind TIMEOUT 900 ENVIRONMENT "MORV_UNDER_VALGRIND=1")

# Each planted fault must be reported, with the kind of record it makes.
function(_morv_vg_selfcheck fault expect)
  string(TOLOWER ${fault} _lname)
  set(_shim morv_fault_${_lname})
  add_library(${_shim} MODULE ${_vg_dir}/fault_shim.cpp)
  target_compile_definitions(${_shim} PRIVATE MORV_FAULT_${fault})
  target_link_libraries(${_shim} PRIVATE ${CMAKE_DL_LIBS})
  set_target_properties(${_shim} PROPERTIES PREFIX "")
  add_test(NAME valgrind.selfcheck.${_lname}
    COMMAND ${CMAKE_COMMAND} ${_vg_common}
            -DSCRIPT=${_vg_dir}/fault_probe.i
            -DREPORT=${_vg_out}/selfcheck_${_lname}.xml
            -DPRELOAD=$<TARGET_FILE:${_shim}>
            "-DEXPECT=${expect}"
            -P ${_vg_dir}/memcheck.cmake
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(valgrind.selfcheck.${_lname} PROPERTIES
    LABELS valgrind TIMEOUT 600)
endfunction()
_morv_vg_selfcheck(LEAK "leak through morv_fftw3.so: Leak_(Definitely|Indirectly)Lost")
_morv_vg_selfcheck(OVERRUN "memory error: InvalidWrite")
_morv_vg_selfcheck(UNINIT "memory error: Uninit(Condition|Value)")
