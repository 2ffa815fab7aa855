# Short runs of the benchmarks that check that they complete and write
# their reports under the build directory, not into the source tree (no
# timing is judged).
add_test(NAME bench.quick
  COMMAND sh ${PROJECT_SOURCE_DIR}/bench/common/check_run.sh ${CMAKE_BINARY_DIR})
set_tests_properties(bench.quick PROPERTIES TIMEOUT 300)

# The helpers that keep a report's notes and put a part's section in place.
add_test(NAME bench.report
  COMMAND sh ${PROJECT_SOURCE_DIR}/bench/common/check_report.sh)
set_tests_properties(bench.report PROPERTIES TIMEOUT 60)

# The threads benchmark.
add_test(NAME bench.threads.quick
  COMMAND sh ${PROJECT_SOURCE_DIR}/bench/threads/run ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}
          --quick --out ${CMAKE_BINARY_DIR}/bench/results/threads-quick.md)
set_tests_properties(bench.threads.quick PROPERTIES TIMEOUT 300)
