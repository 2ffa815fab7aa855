# Set-up checks: the packages that ./run asks for per job and per user,
# and the configuration of the build with and without its test tools.
add_test(NAME setup.run_packages
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_run.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(setup.run_packages PROPERTIES TIMEOUT 120)
add_test(NAME setup.configure
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_configure.sh ${PROJECT_SOURCE_DIR}
          ${CMAKE_COMMAND} ${CMAKE_CTEST_COMMAND})
set_tests_properties(setup.configure PROPERTIES TIMEOUT 300)
