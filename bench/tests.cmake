# Benchmarks: the FFTW-only limit program, and short runs of the whole
# benchmark that check that it completes and writes its report under the
# build directory, not into the source tree (no timing is judged).
add_executable(morv_bench_limit ${PROJECT_SOURCE_DIR}/bench/limit.cpp)
target_compile_options(morv_bench_limit PRIVATE -Wall -Wextra)
target_link_libraries(morv_bench_limit PRIVATE PkgConfig::FFTW3)
set_target_properties(morv_bench_limit PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

add_test(NAME bench.quick
  COMMAND sh ${PROJECT_SOURCE_DIR}/bench/check_run.sh ${CMAKE_BINARY_DIR})
set_tests_properties(bench.quick PROPERTIES TIMEOUT 300)
