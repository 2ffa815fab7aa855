# An interactive session on a real terminal (tmux): the planning line.
add_test(NAME terminal.planning_line
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_planning_line.sh
          $<TARGET_FILE_DIR:morv_fftw3> ${PROJECT_SOURCE_DIR} ${YORICK_EXECUTABLE})
set_tests_properties(terminal.planning_line PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
# What the planning line costs when it is not written (batch mode, the
# line forced on).
add_test(NAME terminal.watcher_memory
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_watcher_memory.sh
          $<TARGET_FILE_DIR:morv_fftw3> ${PROJECT_SOURCE_DIR} ${YORICK_EXECUTABLE})
set_tests_properties(terminal.watcher_memory PROPERTIES TIMEOUT 300)
