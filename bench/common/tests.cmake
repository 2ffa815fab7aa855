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

# The cached helpers' benchmark, where scipy is there to compare with.
add_test(NAME bench.helpers.quick
  COMMAND sh -c "for p in python3 /usr/bin/python3; do $p -c 'import scipy.signal' 2>/dev/null && exec sh '${PROJECT_SOURCE_DIR}/bench/helpers/run' '${CMAKE_BINARY_DIR}' --quick --out '${CMAKE_BINARY_DIR}/bench/results/helpers-quick.md'; done; echo 'no python3 with scipy: skipped'; exit 77")
set_tests_properties(bench.helpers.quick PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

# The padded operators' benchmark: its quick cases complete and write a
# report (scipy's column is left out where scipy is missing).
add_test(NAME bench.padded.quick
  COMMAND sh ${PROJECT_SOURCE_DIR}/bench/padded/run ${CMAKE_BINARY_DIR} --quick
          --out ${CMAKE_BINARY_DIR}/bench/results/padded-quick.md)
set_tests_properties(bench.padded.quick PROPERTIES TIMEOUT 300)

# The zoom transform's and the non-uniform FFT's benchmarks, in short.
add_test(NAME bench.zoom.quick
  COMMAND sh ${PROJECT_SOURCE_DIR}/bench/zoom/run ${CMAKE_BINARY_DIR}
          --quick --out ${CMAKE_BINARY_DIR}/bench/results/zoom-quick.md)
add_test(NAME bench.nufft.quick
  COMMAND sh ${PROJECT_SOURCE_DIR}/bench/nufft/run ${CMAKE_BINARY_DIR}
          --quick --out ${CMAKE_BINARY_DIR}/bench/results/nufft-quick.md)
add_test(NAME bench.resample.quick
  COMMAND sh ${PROJECT_SOURCE_DIR}/bench/resample/run ${CMAKE_BINARY_DIR}
          --quick --out ${CMAKE_BINARY_DIR}/bench/results/resample-quick.md)
set_tests_properties(bench.zoom.quick bench.nufft.quick bench.resample.quick PROPERTIES TIMEOUT 300)
