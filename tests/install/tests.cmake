# Install checks: each configures, builds and installs a separate copy of
# the package in a temporary directory.  The nonroot check needs root to
# make its throwaway user and is skipped without it.
foreach(_mode user prefix system nonroot dirs foreign coexist package)
  add_test(NAME install.${_mode}
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_install.sh ${_mode}
            ${PROJECT_SOURCE_DIR} ${YORICK_EXECUTABLE} ${CMAKE_COMMAND})
  set_tests_properties(install.${_mode} PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
endforeach()
